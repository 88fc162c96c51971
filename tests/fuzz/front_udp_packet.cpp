// fuzz-deps: p2p_front
// The UDP peer transport's receive path on hostile datagrams from its relay, two peers and a
// stranger, with ticks in between. Input: records of a selector byte (the sender; bit 7 gives a
// data packet a matching MD5, so the checks behind it run too) and a 2-byte little-endian
// length, then that many bytes.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"
#include "p2p/front/jni/utils/peers/Md5.h"
#include "p2p/front/jni/utils/pieces/PieceBuffer.h"
#include "p2p/front/jni/utils/peers/UdpPeerTransport.h"

namespace {

sockaddr_in address(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(0x0A000002);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace front;
  static LibEventTaskScheduler scheduler;
  ObjectPool<RequestRecord> records(4, true, 8);
  ObjectPool<PacketPiece> packets(4, true, 8);
  ObjectPool<DataPacket> subPieces(16, true, 64);
  ObjectPool<PieceRecord> pieceRecords(4, true, 8);
  PieceWindow window;
  std::mutex windowLock;
  uint8_t have[peerwire::kHaveMapSize] = {};
  std::vector<PacketPiece*> finished;
  std::vector<uint8_t> held(3000, 0x42);
  {
    PieceBuffer buffer(packets, subPieces, window, [&](size_t pos, uint32_t) { have[pos] = 1; }, nullptr, pieceRecords);
    for (uint32_t id = 0; id < 3; ++id) buffer.addRecord(100 + id);
    PieceNode node{};
    node.id = 101;
    node.length = int32_t(held.size());
    node.data = held.data();
    buffer.storeCdnPiece(&node, WindowSlot::kHeldCdn);

    size_t sentBytes = 0;
    uint64_t now = 1700000000000ull;
    UdpPeerTransport::Parts parts;
    parts.scheduler = &scheduler;
    parts.requestRecords = &records;
    parts.packetPieces = &packets;
    parts.dataPackets = &subPieces;
    parts.pieceHandler = [&](PacketPiece* p) { finished.push_back(p); };
    parts.pieces = &buffer;
    parts.haveMap = have;
    parts.window = &window;
    parts.windowLock = &windowLock;
    parts.send = [&](const uint8_t* bytes, size_t n, const sockaddr_in&) {
      // Everything that goes out is a whole datagram of its type.
      if (peerwire::classify(bytes, n) == 0) __builtin_trap();
      sentBytes += n;
    };
    parts.clockMs = [&] { return now; };
    {
      UdpPeerTransport transport(std::move(parts));
      const sockaddr_in own = address(5000), relay = address(7000);
      transport.addCandidates({address(6003)});
      transport.start(own, relay);
      // Two peers the way the relay brings them.
      for (uint16_t port : {6001, 6002}) {
        uint8_t intro[peerwire::kIntroductionSize];
        peerwire::buildIntroduction(intro, peerwire::kIntroduction, {address(port), own});
        transport.handleDatagram(intro, sizeof intro, relay);
      }
      transport.requestPiece(102);
      transport.requestPiece(103);
      const sockaddr_in senders[4] = {relay, address(6001), address(6002), address(6999)};
      size_t pos = 0;
      std::vector<uint8_t> datagram;
      while (pos + 3 <= size) {
        uint8_t selector = data[pos];
        size_t n = data[pos + 1] | (size_t(data[pos + 2]) << 8);
        pos += 3;
        if (n > size - pos) n = size - pos;
        datagram.assign(data + pos, data + pos + n);
        pos += n;
        if ((selector & 0x80) && datagram.size() == peerwire::kDataSize) {
          Md5::Digest d = Md5::of(datagram.data(), DataPacket::kImageSize);
          std::memcpy(datagram.data() + DataPacket::kImageSize, d.data(), d.size());
        }
        transport.handleDatagram(datagram.data(), datagram.size(), senders[selector & 3]);
        if (selector & 0x40) {
          now += 50;
          transport.tick();
        }
        if (selector & 0x20) transport.expireUpTo(103);
      }
      transport.sendStatus();
      transport.candidatePass();
      for (int i = 0; i < 3; ++i) transport.tick();
    }
    // Served data is budgeted: never more than the burst per peer (plus the small packets).
    if (sentBytes > 3 * size_t(UdpPeerList::kServeBurst) * peerwire::kDataSize + 64 * 1024 + size * 2) __builtin_trap();
    for (PacketPiece* p : finished) buffer.releasePacketPiece(p);
  }
  return 0;
}
