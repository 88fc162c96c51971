/*
 * Carries events from the client's threads to the app, as a call of a stored block or as a
 * notification, and answers the client's questions about the player. All state sits in one Bridge
 * behind one mutex. Blocks and the hook are copied or moved out under the lock and run after its
 * release, so they may call back into this class. A status event enters through
 * cDispatchStatusEvent, which drops it once the stop flag is set and otherwise picks ready(),
 * failure() or a plain post().
 */
#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/CCommunicatOC.h"

#include <mutex>
#include <utility>

#include <json/writer.h>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/global/ChannelPlayInfoManager.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"

namespace front {
namespace {

struct Bridge {
  std::mutex lock;  // guards everything below; never held while a block or the hook runs
  P2PResultBlock available;
  P2PResultBlock unavailable;
  P2PTimeBlock position;
  P2PTimeBlock cacheDuration;
  P2PNotificationHook hook;
  std::string pipePath;
  std::function<double()> switchClock;
  bool switched = false;  // a switch was counted in this process
  double lastSwitch = -1.0;
};

// Built on first use, which C++ makes thread-safe, so start-up order does not matter.
Bridge& bridge() {
  static Bridge b;
  return b;
}

bool stopping() { return ClientSettings::stopFlag().load() != 0; }

Json::Value pathDictionary(const std::string& path) {
  Json::Value dict(Json::objectValue);
  dict[CCommunicatOC::kStreamPathKey] = path;
  return dict;
}

// Uses up the pair: the unavailable block is dropped uncalled, so a later failure finds no blocks
// and posts the fail notification instead. The success notification goes out with or without
// blocks.
void ready() {
  P2PResultBlock available, unavailable;
  std::string path;
  {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> g(b.lock);
    path = b.pipePath;
    // Taken out together, so a repeated ready event can never call the block twice.
    if (b.available && b.unavailable) {
      available = std::move(b.available);
      unavailable = std::move(b.unavailable);
      // A moved-from std::function is left in an unspecified state, so the slots are emptied
      // explicitly.
      b.available = nullptr;
      b.unavailable = nullptr;
    }
  }
  Json::Value dict = pathDictionary(path);
  if (available) {
    P2PLOG("p2pAvailableCB dict = %s", Json::FastWriter().write(dict).c_str());
    available(dict);
  }
  // Wrapped as std::string, which is the type the hook has to name in its any_cast.
  CCommunicatOC::post(CCommunicatOC::kRequestSuccessNotification, dict, std::string(CCommunicatOC::kSuccessObject));
}

// Tells the app one way only: through the block while the pair is stored, by notification
// otherwise.
void failure(int code) {
  P2PResultBlock unavailable;
  {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> g(b.lock);
    if (b.available && b.unavailable) unavailable = b.unavailable;  // stays stored for later failures
  }
  if (unavailable) {
    P2PLOG("cDispatchStatusEvent %d", code);
    unavailable(Json::Value());
  } else {
    CCommunicatOC::post(CCommunicatOC::kRequestFailNotification, Json::Value(), std::any());
  }
}

double valueOf(P2PTimeBlock Bridge::*field) {
  P2PTimeBlock block;
  {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> g(b.lock);
    block = b.*field;
  }
  return block ? block() : -1.0;
}

}  // namespace

int cDispatchStatusEvent(int code) {
  // Gives 0 even for codes that would otherwise be handed back.
  if (stopping()) return 0;
  switch (code) {
    case 1:
      ready();
      return 0;
    case 100:
    case 103:
    case 104:
    case 105:
    case 106:
    case 107:
      failure(code);
      return 0;
    case 108:
      CCommunicatOC::post(CCommunicatOC::kStartCachingNotification, Json::Value(), std::any());
      return 0;
    case 109:
      CCommunicatOC::post(CCommunicatOC::kCachingDidFinishNotification, Json::Value(), std::any());
      return 0;
    default:
      return code;
  }
}

void ReportSourceSwitch(int reason) {
  Bridge& b = bridge();
  double t;
  {
    std::lock_guard<std::mutex> g(b.lock);
    // Runs with the lock held, so a clock given to setSwitchClock must not call into
    // CCommunicatOC.
    t = b.switchClock ? b.switchClock() : monotonicNow();
    // `switched` is needed because a clock reading of 1.0 lies within 3 s of the initial -1.0 and
    // would hide the first switch.
    if (b.switched && t - b.lastSwitch <= CCommunicatOC::kSwitchDebounceSeconds) return;
    b.switched = true;
    b.lastSwitch = t;
  }
  ChannelPlayInfoManager::recordCurrentStreamFailure(now());
  cDispatchStatusEvent(110);
  StatCountSourceSwitch(reason);
}

double getPlayerCurrentPosition() { return valueOf(&Bridge::position); }
double getPlayerCacheDuration() { return valueOf(&Bridge::cacheDuration); }

// Replaces both blocks. With either one empty, ready() and failure() act as if no pair were
// stored, though callUnavailable() still finds a lone unavailable block.
void CCommunicatOC::setRequestBlocks(P2PResultBlock available, P2PResultBlock unavailable) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  b.available = std::move(available);
  b.unavailable = std::move(unavailable);
}

bool CCommunicatOC::callUnavailable() {
  P2PResultBlock unavailable;
  {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> g(b.lock);
    unavailable = b.unavailable;
  }
  if (!unavailable) return false;
  unavailable(Json::Value());
  return true;
}

void CCommunicatOC::setPositionBlock(P2PTimeBlock block) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  b.position = std::move(block);
}

void CCommunicatOC::setCacheDurationBlock(P2PTimeBlock block) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  b.cacheDuration = std::move(block);
}

void CCommunicatOC::clearBlocks() {
  P2PResultBlock available, unavailable;
  P2PTimeBlock position, cacheDuration;
  {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> g(b.lock);
    available = std::exchange(b.available, nullptr);
    unavailable = std::exchange(b.unavailable, nullptr);
    position = std::exchange(b.position, nullptr);
    cacheDuration = std::exchange(b.cacheDuration, nullptr);
  }
  // Released here, outside the lock: a block's captures may do anything when destroyed.
}

bool CCommunicatOC::hasRequestBlocks() {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  return b.available && b.unavailable;
}

void CCommunicatOC::setNotificationHook(P2PNotificationHook hook) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  b.hook = std::move(hook);
}

// Without a hook the notification is lost, not queued.
void CCommunicatOC::post(const std::string& name, const Json::Value& userInfo, const std::any& object) {
  P2PNotificationHook hook;
  {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> g(b.lock);
    hook = b.hook;
  }
  if (hook) hook(name, userInfo, object);
}

void CCommunicatOC::setPipePath(const std::string& path) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  b.pipePath = path;
}

// Returns a copy, since a reference would be read outside the lock.
std::string CCommunicatOC::pipePath() {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  return b.pipePath;
}

void CCommunicatOC::setSwitchClock(std::function<double()> clock) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  b.switchClock = std::move(clock);
}

void CCommunicatOC::resetForTesting() {
  // Comes before the guard below because clearBlocks locks the same mutex, which is not recursive.
  clearBlocks();
  Bridge& b = bridge();
  std::lock_guard<std::mutex> g(b.lock);
  b.hook = nullptr;
  b.pipePath.clear();
  b.switchClock = nullptr;
  b.switched = false;
  b.lastSwitch = -1.0;
}

}  // namespace front
