// fuzz-deps: p2p_core
// UDP tracker answers on hostile datagrams: the parser and the dispatcher that queues them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "p2p/core/peers/BtTrackDispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  bttrack::UdpReply reply;
  if (bttrack::ParseUdpReply(copy.data(), uint32_t(copy.size()), reply) == bttrack::kDone) {
    if (reply.action == 1 &&
        (reply.peersLength % 6 != 0 || uint64_t(reply.peersOffset) + reply.peersLength != size))
      __builtin_trap();
    if (reply.action == 0 && size < 16) __builtin_trap();
  }
  // The dispatcher, awaiting a connect then an announce with the datagram's own transaction id.
  static CDataPool pool;
  CBtUdpTrackDispatch udp(&pool);
  const KEY key(0x0100007f, 0x391b, 5);
  uint8_t connect[bttrack::kUdpConnectSize];
  uint32_t tid = 0;
  if (size >= 8) std::memcpy(&tid, data + 4, 4);
  bttrack::BuildUdpConnect(tid, connect);
  DataMsg msg;
  msg.key = key;
  msg.length = sizeof connect;
  msg.data = connect;
  udp.Send(msg);
  for (int round = 0; round < 2; ++round) {
    ConnRecord record;
    record.transport = 2;
    record.Append(copy.data(), uint32_t(copy.size()));
    udp.OnRecv(key, record);
    if (record.length != 0) __builtin_trap();
  }
  DataMsg out;
  int32_t length = 0;
  while (pool.PopMsg(&out, &length)) {
    if (out.length < 5 || ReadBe32(out.data) != uint32_t(out.length - 4)) __builtin_trap();
    delete[] out.data;
  }
  return 0;
}
