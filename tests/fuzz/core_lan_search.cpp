// fuzz-deps: p2p_core
// The LAN search readers on hostile datagrams.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "p2p/core/net/LanSearch.h"

// Gives the same bytes to the search parser and then to the answer parser; an accepted answer's
// id, set against a fixed 20-byte own id, must yield a version class from 1 to 4.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  HASH hash;
  lan::ParseSearch(text, size, hash);
  lan::Answer answer;
  if (lan::ParseAnswer(text, size, answer)) {
    uint8_t own[20] = {};
    std::memcpy(own, "TAMM0121000000000000", 20);
    const int vc = lan::VersionClass(answer.id, own);
    if (vc < 1 || vc > 4) __builtin_trap();
  }
  return 0;
}
