// fuzz-deps: p2p_core
// The NAT test's STUN reader on hostile datagrams.
#include <cstddef>
#include <cstdint>

#include "p2p/core/net/StunNatTest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  stun::Message m;
  if (stun::StunDecode(data, size, m)) {
    if (m.username.size() > 255 || m.password.size() > 255 || m.serverName.size() > 255) __builtin_trap();
    if (m.unknownCount > 8 || m.errorReason.size() > 257) __builtin_trap();
  }
  return 0;
}
