#pragma once
// The front client's only way back to the app. Numeric status events from the client's own
// threads become calls of the blocks of the current request and notifications; sources that give
// up on a source report the switch here. Blocks and the notification hook run on the thread that
// sent the event (a front-client thread): the app moves them to its main queue itself and must not
// open or close a play from inside them.

#include <any>
#include <functional>
#include <string>

#include <json/value.h>

namespace front {

// A block taking one object: the available block gets {"RVP2PStreamPathKey": pipe path}, the
// unavailable block a null value.
using P2PResultBlock = std::function<void(const Json::Value& object)>;
// The player's position or buffered duration in seconds.
using P2PTimeBlock = std::function<double()>;
// Posts one notification: its name, user-info dictionary (null when none) and object (empty when
// nil). The app installs one that forwards to its notification centre.
using P2PNotificationHook =
    std::function<void(const std::string& name, const Json::Value& userInfo, const std::any& object)>;

// Delivers status event `code` to the app; nothing while the stop flag is set. Returns 0 for the
// codes it acts on, the code itself otherwise.
int cDispatchStatusEvent(int code);

// A source abandons its current source (reason 0..7); counted at most once per 3 s.
void ReportSourceSwitch(int reason);

// The stored blocks' values, -1.0 without a block.
double getPlayerCurrentPosition();
double getPlayerCacheDuration();

// What the event bridge holds: the blocks of the current request, the player blocks, the pipe
// path of the current play and the notification hook. Every member is safe from any thread.
class CCommunicatOC {
 public:
  static constexpr const char* kRequestSuccessNotification = "RVP2PRequestSuccessNatification";
  static constexpr const char* kRequestFailNotification = "RVP2PRequestFailNatification";
  static constexpr const char* kStartCachingNotification = "RVP2PStartCachingNatification";
  static constexpr const char* kCachingDidFinishNotification = "RVP2PCachingDidFinishNatification";
  static constexpr const char* kStreamPathKey = "RVP2PStreamPathKey";
  static constexpr const char* kSuccessObject = "123456";
  static constexpr double kSwitchDebounceSeconds = 3.0;

  static void setRequestBlocks(P2PResultBlock available, P2PResultBlock unavailable);
  // Calls the stored unavailable block with a null object; false when none is stored.
  static bool callUnavailable();
  static void setPositionBlock(P2PTimeBlock block);
  static void setCacheDurationBlock(P2PTimeBlock block);
  // Forgets all four blocks.
  static void clearBlocks();
  static bool hasRequestBlocks();

  static void setNotificationHook(P2PNotificationHook hook);
  static void post(const std::string& name, const Json::Value& userInfo, const std::any& object);

  // The pipe the ready event names.
  static void setPipePath(const std::string& path);
  static std::string pipePath();

  // The clock of the switch debounce (seconds; default: the front client's monotonic clock).
  static void setSwitchClock(std::function<double()> clock);

  // Back to the program-start state (tests).
  static void resetForTesting();
};

}  // namespace front
