// fuzz-deps: p2p_core
// HTTP tracker answers on hostile texts, whole and cut at every tenth byte.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "p2p/core/peers/BtTrackDispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  for (size_t cut = 0;; cut += 10) {
    if (cut > size) cut = size;
    uint32_t offset = 0, length = 0;
    if (bttrack::ParseHttpReply(copy.data(), uint32_t(cut), offset, length) == bttrack::kDone) {
      if (length % 6 != 0 || uint64_t(offset) + length > cut) __builtin_trap();
    }
    if (cut == size) break;
  }
  static CDataPool pool;
  CBtHttpTrackDispatch http(&pool, [] { return uint16_t(7001); });
  ConnRecord record;
  record.transport = 1;
  record.Append(copy.data(), uint32_t(copy.size()));
  http.OnRecv(KEY(0x0100007f, 0x5000, 6), record);
  DataMsg out;
  int32_t length = 0;
  while (pool.PopMsg(&out, &length)) {
    // A min-interval note (four bytes of seconds) may come before the peer list.
    const bool note = out.length == 9 && out.data[4] == bttrack::kMsgMinInterval;
    if (!note && (out.length < 5 || (out.length - 5) % 6 != 0)) __builtin_trap();
    delete[] out.data;
  }
  return 0;
}
