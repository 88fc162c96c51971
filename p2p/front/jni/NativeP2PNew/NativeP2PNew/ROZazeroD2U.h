#pragma once
// The app's entry to the front client: class methods only, one play at a time. The app's P2P
// tool opens a stream URL as a named pipe, tells the client the player's position, reads play
// times back and closes it. Answers come later, on front-client threads, through the blocks
// given to creatP2PWithContentPath and the notification hook (see CCommunicatOC.h):
//   ready            available block with {"RVP2PStreamPathKey": pipe path} (then both blocks are
//                    forgotten), and "RVP2PRequestSuccessNatification" (object "123456", the same
//                    dictionary as user info)
//   failure          unavailable block with null (the blocks stay, a later failure calls it
//                    again); without blocks "RVP2PRequestFailNatification"
//   buffering        "RVP2PStartCachingNatification", "RVP2PCachingDidFinishNatification"
// closeP2P and the next open end the running play first; once they return no block of the old
// play runs again. Blocks must not call back into this class synchronously.

#include <mutex>
#include <string>

#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/CCommunicatOC.h"
#include "p2p/front/jni/global/P2PSession.h"
#include "p2p/front/jni/utils/sources/FlvLiveSource.h"

namespace front {

class ROZazeroD2U {
 public:
  static constexpr const char* kSimulatorModel = "iPhone Simulator";
  static constexpr const char* kPlayerName = "Korvel";

  // --- the play ---
  // Ends the running play, keeps the blocks and starts a play of `url`; the unavailable block is
  // called with null at once when no pipe can be made (or on the simulator model).
  static void creatP2PWithContentPath(const std::string& url, P2PResultBlock available, P2PResultBlock unavailable);
  // Makes the pipe and the session; the pipe path, or "" when no pipe could be made.
  static std::string creatP2PWithContentPath(const std::string& url);
  // Removes whatever is at `path`, makes a FIFO (0644), opens it read-write and non-blocking.
  // The descriptor, or -1 on failure.
  static int createFifo(const std::string& path);
  // A play whose session makes the pipe at `pipePath` itself, with the fake configuration URL.
  // Ends the running play first. Always 0.
  static int creatFifoWithFifoPath(const std::string& pipePath, const std::string& url);
  // Ends the play and forgets all four blocks.
  static void closeP2P();
  static bool isPlaying();

  // --- the player ---
  // Seconds written into the pipe by the FLV source, and that minus 2 s; 0.0 without one.
  static double getPlaytime();
  static double getCurrentPlayTime();
  static void setPlayerCurrentPositionCB(P2PTimeBlock block);
  static void setPlayerCacheDurationCB(P2PTimeBlock block);
  static void playerPlayCard();
  static void playerVideoOut();
  // The "rtmpurl" of the current play information; "" without one.
  static std::string getRtmpUrl();

  // --- settings ---
  static void setClientId(const std::string& clientId);
  static void setPlatform(const std::string& platform);
  // Copies each non-empty text, then runs the statistics' one-time set-up.
  static void setClientInfo(const std::string& platform, const std::string& clientId, const std::string& model,
                            const std::string& device, const std::string& partnerId);
  static void playerSetDebug(bool debug);
  static void setWifiState(bool wifi);
  static std::string getP2PVersion();
  static void setNotificationHook(P2PNotificationHook hook);
  // The device model set as the model of every play (default: the machine's architecture).
  static std::string deviceModel();
  static void setDeviceModel(const std::string& model);

  // --- helpers ---
  // Escapes every byte but letters, digits and "-._~" as %XX (so "!*'();:@&=+$,/?%#[]" too).
  static std::string encodeToPercentEscapeString(const std::string& text);
  // "VideoDownloadStatus" for 0, "" otherwise.
  static std::string getDispatchNotificationNameWithDispatchStatus(int status);
  static void startP2PManagerWithUrl(const char* url, const char* cid);

  // --- tuning, for tests and tools ---
  // Session options for the next plays; a null `sources` means the FLV source with `flv`.
  static void setSessionOptions(P2PSessionOptions options, FlvLiveSourceOptions flv = {});
  static void resetForTesting();

 private:
  static void endPlayLocked();
};

}  // namespace front
