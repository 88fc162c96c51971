#pragma once
// What the pieces and the pipe writer tell the rest of the front client, and what they ask of
// it: status events (the entry class's cDispatchStatusEvent), stall counting, the player's
// position, the current stream type, the statistics counters and source switches (the entry
// class's ReportSourceSwitch). The entry class and the
// statistics install the real sinks; until then every call is a harmless default. Sinks are
// copied under a lock and called outside it, so a sink can be swapped while threads call it.

#include <functional>

namespace front {

class ClientHooks {
 public:
  struct Sinks {
    std::function<int(int code)> statusEvent;   // 108 ran dry, 109 flowing again, ...
    std::function<void()> countStall;           // the pipe writer ran dry once more
    std::function<double()> playerPosition;     // seconds; -1.0 when the app gave no position
    std::function<int()> streamType;            // 1 FLV, 2 TS, 3 outside playlist; 0 none
    std::function<void(const char* key, long long amount)> statAdd;  // report counters by key
    std::function<void(int reason)> sourceSwitch;  // a source gives up on its current source
  };

  // Replaces every sink (missing ones fall back to the defaults).
  static void install(Sinks sinks);
  static void reset();

  // 0 without a sink.
  static int dispatchStatusEvent(int code);
  static void countStall();
  // -1.0 without a sink.
  static double playerPosition();
  // 0 without a sink.
  static int streamType();
  static void statAdd(const char* key, long long amount);
  static void statInc(const char* key) { statAdd(key, 1); }
  static void reportSourceSwitch(int reason);
};

}  // namespace front
