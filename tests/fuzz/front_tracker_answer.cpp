// fuzz-deps: p2p_front
// The tracker's join, peer-request and heartbeat answers, and Base64 peer entries, on hostile bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "p2p/front/jni/utils/peers/TrackerAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace front::tracker;
  for (bool join : {true, false}) {
    PeerAnswer answer;
    if (parsePeerAnswer(data, size, join, "127.0.0.1", &answer)) {
      if (answer.srcidx == -1 || answer.uidx == -1) __builtin_trap();
      // Every entry costs at least its length field and one character.
      if (answer.peers.size() > size / 3) __builtin_trap();
      for (const sockaddr_in& a : answer.peers)
        if (a.sin_port == 0 || a.sin_addr.s_addr == 0) __builtin_trap();
    }
  }
  HeartbeatAnswer h = parseHeartbeat(data, size);
  if (h.cdnShare && (*h.cdnShare < 0 || *h.cdnShare > 100)) __builtin_trap();
  PeerEntry e;
  splitEntry(std::string_view(reinterpret_cast<const char*>(data), size), &e);
  keyOf(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
