#include "p2p/front/jni/utils/UdpPeerTransport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "p2p/front/jni/utils/LibEventTaskScheduler.h"
#include "p2p/front/jni/utils/Md5.h"
#include "p2p/front/jni/utils/PieceBuffer.h"
#include "p2p/front/jni/utils/RealTimeStats.h"

namespace front {
namespace {

using namespace peerwire;

// Peers live on other hosts (their window starts at 16); this client is 127.0.0.1.
sockaddr_in address(uint16_t port, const char* ip = "10.0.0.2") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

std::vector<uint8_t> pieceBytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = uint8_t(seed + i * 31 + i / 97);
  return v;
}

// Resident memory of this process, in bytes.
int64_t residentBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return int64_t(std::stoll(line.substr(6))) * 1024;
  return 0;
}

struct Sent {
  std::vector<uint8_t> bytes;
  sockaddr_in to;
  uint16_t type() const { return getLe16(bytes.data()); }
};

// The transport with its loop standing still: tests run the tick and the timers' steps
// themselves, read what it sends and feed it datagrams.
class UdpPeerTransportTest : public ::testing::Test {
 protected:
  static constexpr uint16_t kOwnPort = 5000;
  static constexpr uint16_t kRelayPort = 7000;

  void SetUp() override {
    StatResetForTesting();
    make();
  }
  void TearDown() override {
    transport.reset();
    for (PacketPiece* p : finished) buffer.releasePacketPiece(p);
  }

  // With sizes, the transport takes from small pools of its own (the buffer keeps the big one).
  void make(size_t packetPieces = 0, size_t requestRecords = 200) {
    transport.reset();
    records = std::make_unique<ObjectPool<RequestRecord>>(requestRecords, false, requestRecords);
    if (packetPieces) smallPackets = std::make_unique<ObjectPool<PacketPiece>>(packetPieces, false, packetPieces);
    UdpPeerTransport::Parts parts;
    parts.scheduler = &scheduler;
    parts.requestRecords = records.get();
    parts.packetPieces = packetPieces ? smallPackets.get() : &packetPool;
    parts.dataPackets = &dataPool;
    parts.pieceHandler = [this](PacketPiece* p) { finished.push_back(p); };
    parts.pieces = &buffer;
    parts.haveMap = have;
    parts.window = &window;
    parts.windowLock = &windowLock;
    parts.candidatesWanted = [this] { ++wanted; };
    parts.send = [this](const uint8_t* b, size_t n, const sockaddr_in& to) { sent.push_back({{b, b + n}, to}); };
    parts.clockMs = [this] { return nowMs; };
    transport = std::make_unique<UdpPeerTransport>(std::move(parts));
  }

  void start() { transport->start(own(), address(kRelayPort, "10.0.0.1")); }
  static sockaddr_in own() { return address(kOwnPort, "127.0.0.1"); }
  static sockaddr_in relayAddress() { return address(kRelayPort, "10.0.0.1"); }

  std::vector<Sent> take() {
    std::vector<Sent> out;
    out.swap(sent);
    return out;
  }
  std::vector<Sent> sentOfType(const std::vector<Sent>& all, uint16_t type) {
    std::vector<Sent> out;
    for (const Sent& s : all)
      if (s.type() == type) out.push_back(s);
    return out;
  }

  void feed(const std::vector<uint8_t>& d, const sockaddr_in& from) { transport->handleDatagram(d.data(), d.size(), from); }
  std::vector<uint8_t> hello(uint16_t flag) {
    std::vector<uint8_t> d(kHelloSize);
    buildHello(d.data(), flag);
    return d;
  }
  std::vector<uint8_t> introduction(uint16_t type, const sockaddr_in& requester, const sockaddr_in& target) {
    std::vector<uint8_t> d(kIntroductionSize);
    buildIntroduction(d.data(), type, {requester, target});
    return d;
  }
  // A peer the legitimate way: the relay introduces it, and it echoes this client's hello.
  void addPeer(const sockaddr_in& peer) {
    if (!transport->started()) start();
    feed(introduction(kIntroduction, peer, own()), relayAddress());
    ASSERT_TRUE(transport->peers().contains(peer));
    feed(hello(1), peer);
    ASSERT_TRUE(transport->peers().verified(peer));
  }
  static size_t bytesTo(const std::vector<Sent>& all, const sockaddr_in& to) {
    size_t n = 0;
    for (const Sent& s : all)
      if (sameAddress(s.to, to)) n += s.bytes.size();
    return n;
  }
  void status(const sockaddr_in& from, uint32_t base, std::initializer_list<size_t> held) {
    uint8_t map[kHaveMapSize] = {};
    for (size_t k : held) map[k] = 1;
    std::vector<uint8_t> d(kStatusSize);
    buildStatus(d.data(), base, map);
    feed(d, from);
  }
  std::vector<uint8_t> request(uint32_t id, std::vector<uint16_t> indices, uint64_t sendTime = 1, uint64_t deadline = 2) {
    Request r;
    r.pieceId = id;
    r.count = uint32_t(indices.size());
    r.sendTime = sendTime;
    r.deadline = deadline;
    for (size_t i = 0; i < indices.size(); ++i) r.indices[i] = indices[i];
    std::vector<uint8_t> d(kRequestSize);
    EXPECT_EQ(buildRequest(d.data(), r), 0);
    return d;
  }
  std::vector<uint8_t> data(uint32_t id, const std::vector<uint8_t>& piece, uint16_t index, uint64_t sendTime,
                            uint64_t deadline, bool goodDigest = true) {
    size_t at = size_t(index) * DataPacket::kSubPieceSize;
    size_t len = std::min(DataPacket::kSubPieceSize, piece.size() - at);
    DataPacket p;
    EXPECT_EQ(p.fill(piece.data() + at, len, std::to_string(id).c_str(), uint32_t(piece.size()), index, sendTime, deadline), 0);
    std::vector<uint8_t> d(kDataSize);
    EXPECT_EQ(p.image(d.data()), 1232);
    Md5::Digest digest = Md5::of(d.data(), DataPacket::kImageSize);
    if (!goodDigest) digest[0] ^= 0xFF;
    std::memcpy(d.data() + DataPacket::kImageSize, digest.data(), kDigestSize);
    return d;
  }
  // The window holds `bytes` for piece `id` (ids must follow each other).
  void hold(uint32_t id, std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(windowLock);
    ASSERT_EQ(buffer.addRecord(id), 0);
    PieceNode n{};
    n.id = id;
    n.length = int32_t(bytes.size());
    n.data = bytes.data();
    ASSERT_EQ(buffer.storeCdnPiece(&n, WindowSlot::kHeldCdn), 0);
  }
  Request requestIn(const Sent& s) {
    Request r;
    EXPECT_EQ(readRequest(s.bytes.data(), s.bytes.size(), &r), 0);
    return r;
  }
  std::vector<uint16_t> indicesOf(const Request& r) { return std::vector<uint16_t>(r.indices, r.indices + r.count); }

  uint64_t nowMs = 1700000000000ull;
  ObjectPool<DataPacket> dataPool{2000, true, 8000};
  ObjectPool<PieceRecord> pieceRecords{200, true, 400};
  std::unique_ptr<ObjectPool<RequestRecord>> records;
  ObjectPool<PacketPiece> packetPool{200, true, 400};
  std::unique_ptr<ObjectPool<PacketPiece>> smallPackets;
  PieceWindow window;
  std::mutex windowLock;
  uint8_t have[kHaveMapSize] = {};
  PieceBuffer buffer{packetPool, dataPool, window, [this](size_t pos, uint32_t) { have[pos] = 1; }, nullptr,
                     pieceRecords};
  LibEventTaskScheduler scheduler;
  std::vector<Sent> sent;
  std::vector<PacketPiece*> finished;
  int wanted = 0;
  std::unique_ptr<UdpPeerTransport> transport;
};

TEST_F(UdpPeerTransportTest, PathsOpenOnlyToAddressesBeingOpened) {
  const sockaddr_in candidate = address(6001), stranger = address(6002), relay = relayAddress();
  // Before anything is being opened, a stranger's invitation gets no answer at all.
  feed(hello(0), stranger);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(transport->peers().count(), 0u);

  transport->addCandidates({candidate, candidate});
  EXPECT_EQ(transport->candidateCount(), 1u);
  start();
  transport->addCandidates({own()});  // known once started
  EXPECT_EQ(transport->candidateCount(), 1u);
  std::vector<Sent> out = take();
  // The invitation, the introduction twice to the relay, the keep-alive; no peers, no status.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].type(), kHello);
  EXPECT_TRUE(sameAddress(out[0].to, candidate));
  EXPECT_EQ(out[0].bytes, hello(0));
  for (int i : {1, 2}) {
    EXPECT_TRUE(sameAddress(out[size_t(i)].to, relay));
    EXPECT_EQ(out[size_t(i)].bytes, introduction(kIntroduction, own(), candidate));
  }
  EXPECT_EQ(out[3].type(), kKeepAlive);
  EXPECT_TRUE(sameAddress(out[3].to, relay));

  // The candidate's invitation is answered once with an echo, and this client's own hello asks
  // it to prove its address; echoes are never echoed.
  feed(hello(0), candidate);
  out = take();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].bytes, hello(1));
  EXPECT_EQ(out[1].bytes, hello(0));
  EXPECT_EQ(transport->peers().peer(candidate)->direction, 1);
  EXPECT_FALSE(transport->peers().verified(candidate));
  feed(hello(1), candidate);
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(transport->peers().verified(candidate));

  // An echo or an accept counts only from an address this client invited, naming itself.
  feed(hello(1), stranger);
  feed(introduction(kAccept, own(), stranger), stranger);
  EXPECT_FALSE(transport->peers().contains(stranger));
  const sockaddr_in second = address(6003);
  transport->addCandidates({second});
  transport->candidatePass();
  take();
  feed(introduction(kAccept, own(), stranger), second);  // names someone else
  EXPECT_FALSE(transport->peers().contains(stranger));
  feed(introduction(kAccept, own(), second), second);
  EXPECT_EQ(transport->peers().peer(second)->direction, 0);
  out = take();
  ASSERT_EQ(out.size(), 1u);  // an accept is no answer to the hello: it is asked again
  EXPECT_EQ(out[0].bytes, hello(0));

  // Introductions count only from the relay; the accept goes back as the same bytes.
  const sockaddr_in requester = address(6004);
  feed(introduction(kIntroduction, requester, own()), stranger);
  EXPECT_FALSE(transport->peers().contains(requester));
  feed(introduction(kIntroduction, requester, own()), relay);
  out = take();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(sameAddress(out[0].to, requester));
  EXPECT_EQ(out[0].bytes, introduction(kAccept, requester, own()));
  EXPECT_TRUE(sameAddress(out[1].to, requester));
  EXPECT_EQ(out[1].bytes, hello(0));
  EXPECT_EQ(transport->peers().peer(requester)->direction, 1);
  // Once the relay introduced it, its own invitation is welcome too.
  feed(hello(0), requester);
  EXPECT_EQ(take().size(), 1u);
}

// However an address got onto the list, it is served, asked and sent status only once it has
// echoed this client's hello: an introduction forged with the relay's address, or a forged
// invitation or accept, cannot turn this client into a reflector towards a third address.
TEST_F(UdpPeerTransportTest, NewPeersAreServedOnlyOnceTheyEchoTheHello) {
  std::vector<uint8_t> big = pieceBytes(400 * DataPacket::kSubPieceSize, 3);
  hold(100, big);
  std::vector<uint16_t> all(400);
  for (uint16_t i = 0; i < 400; ++i) all[i] = i;
  enum Way { kIntroduced, kInvitedUs, kAccepted };
  struct Case {
    const char* name;
    Way way;
  };
  const Case cases[] = {{"introduced by the relay's address", kIntroduced},
                        {"its own invitation", kInvitedUs},
                        {"its accept", kAccepted}};
  for (const Case& c : cases) {
    make();
    const sockaddr_in victim = address(6001, "10.9.0.5");
    if (c.way != kIntroduced) transport->addCandidates({victim});
    start();
    take();
    size_t in = 0;
    auto attack = [&](const std::vector<uint8_t>& d, const sockaddr_in& from) {
      in += d.size();
      feed(d, from);
    };
    if (c.way == kIntroduced) attack(introduction(kIntroduction, victim, own()), relayAddress());
    if (c.way == kInvitedUs) attack(hello(0), victim);
    if (c.way == kAccepted) attack(introduction(kAccept, own(), victim), victim);
    ASSERT_TRUE(transport->peers().contains(victim)) << c.name;
    // Requests and status for a second, then a status broadcast and a piece it claims.
    for (int i = 0; i < 20; ++i) {
      attack(request(100, all), victim);
      nowMs += 50;
    }
    uint8_t map[kHaveMapSize];
    std::memset(map, 1, sizeof map);
    std::vector<uint8_t> st(kStatusSize);
    buildStatus(st.data(), 500, map);
    attack(st, victim);
    transport->sendStatus();
    ASSERT_EQ(transport->requestPiece(500), 0);
    transport->tick();
    std::vector<Sent> out = take();
    EXPECT_TRUE(sentOfType(out, kData).empty()) << c.name;
    EXPECT_TRUE(sentOfType(out, kStatus).empty()) << c.name;
    EXPECT_TRUE(sentOfType(out, kRequest).empty()) << c.name;
    // The invitation the attacker cannot answer went out (besides the wire's own answer).
    ASSERT_FALSE(sentOfType(out, kHello).empty()) << c.name;
    EXPECT_LE(bytesTo(out, victim), 2 * in) << c.name;
    // Once it echoes, it is a peer like any other.
    feed(hello(1), victim);
    EXPECT_TRUE(transport->peers().verified(victim)) << c.name;
    feed(request(100, {0, 1}), victim);
    EXPECT_EQ(sentOfType(take(), kData).size(), 2u) << c.name;
    transport->sendStatus();
    EXPECT_EQ(sentOfType(take(), kStatus).size(), 1u) << c.name;
  }
  // An echo nobody asked for verifies nothing.
  make();
  start();
  const sockaddr_in stranger = address(6002, "10.9.0.6");
  feed(introduction(kIntroduction, stranger, own()), relayAddress());
  take();
  nowMs += (UdpPeerTransport::kExpectSeconds + 1) * 1000;
  feed(hello(1), stranger);
  EXPECT_FALSE(transport->peers().verified(stranger));
}

// Introductions in the relay's name are cheap to forge by the hundred thousand: those the full
// list refuses leave nothing behind.
TEST_F(UdpPeerTransportTest, IntroductionFloodsLeaveMemoryBounded) {
  start();
  take();
  const int64_t before = residentBytes();
  std::vector<uint8_t> d(kIntroductionSize);
  for (uint32_t i = 0; i < 500000; ++i) {
    sockaddr_in requester = ipv4(htonl(0x0A000000u + i), htons(uint16_t(1000 + i % 50000)));
    buildIntroduction(d.data(), kIntroduction, {requester, own()});
    feed(d, relayAddress());
  }
  EXPECT_EQ(transport->peers().count(), UdpPeerList::kCapacity + 1);
  EXPECT_EQ(take().size(), 2 * (UdpPeerList::kCapacity + 1));  // an accept and a hello each
  EXPECT_LE(residentBytes() - before, int64_t(16) << 20);
}

TEST_F(UdpPeerTransportTest, CandidatePasses) {
  start();
  const sockaddr_in dead = address(6100);
  transport->addCandidates({dead});
  transport->candidatePass();  // the first attempt
  transport->candidatePass();  // the second
  EXPECT_EQ(sentOfType(take(), kHello).size(), 2u);
  transport->candidatePass();  // two attempts without an answer: gone
  EXPECT_EQ(transport->candidateCount(), 0u);
  EXPECT_TRUE(sentOfType(take(), kHello).empty());

  // Ten passes short of candidates ask nine times, then never again.
  make();
  start();
  wanted = 0;
  for (int i = 0; i < 14; ++i) transport->candidatePass();
  EXPECT_EQ(wanted, 9);

  // With 40 peers nobody is invited; an introduction still brings a 41st, not a 42nd.
  make();
  start();
  for (uint16_t i = 0; i < 40; ++i) addPeer(address(uint16_t(8000 + i)));
  transport->addCandidates({address(6200)});
  take();
  transport->candidatePass();
  EXPECT_TRUE(sentOfType(take(), kHello).empty());
  addPeer(address(8100));
  take();
  feed(introduction(kIntroduction, address(8101), own()), relayAddress());
  EXPECT_FALSE(transport->peers().contains(address(8101)));
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(transport->peers().count(), 41u);
}

TEST_F(UdpPeerTransportTest, ServesRequestsFromTheWindowOnlyToPeers) {
  std::vector<uint8_t> a = pieceBytes(2316, 1), b = pieceBytes(2317, 2);
  hold(100, a);
  hold(101, b);
  const sockaddr_in peer = address(6001);
  feed(request(100, {0, 1}), peer);  // not a peer yet
  EXPECT_TRUE(take().empty());
  addPeer(peer);
  take();
  struct Case {
    uint32_t id;
    std::vector<uint16_t> indices;
    std::vector<size_t> lengths;
  };
  const Case cases[] = {
      {100, {0, 1, 2}, {1158, 1158}},         // exactly two sub-pieces; index 2 is not there
      {101, {2, 0, 1}, {1, 1158, 1158}},      // a third of one byte, in the order asked
      {99, {0}, {}},                          // outside the window
      {102, {0}, {}},
  };
  for (const Case& c : cases) {
    feed(request(c.id, c.indices, 111, 222), peer);
    std::vector<Sent> out = take();
    ASSERT_EQ(out.size(), c.lengths.size()) << c.id;
    const std::vector<uint8_t>& piece = c.id == 100 ? a : b;
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out[i].bytes.size(), kDataSize);
      EXPECT_TRUE(sameAddress(out[i].to, peer));
      Md5::Digest digest = Md5::of(out[i].bytes.data(), DataPacket::kImageSize);
      EXPECT_EQ(std::memcmp(digest.data(), out[i].bytes.data() + DataPacket::kImageSize, 16), 0);
      DataPacket d;
      ASSERT_EQ(d.parse(out[i].bytes.data(), DataPacket::kImageSize, nullptr), 0);
      EXPECT_EQ(d.payloadLength(), c.lengths[i]);
      EXPECT_EQ(d.pieceSize(), piece.size());
      EXPECT_EQ(d.sendTime(), 111u);
      EXPECT_EQ(d.deadline(), 222u);
      EXPECT_EQ(std::string(d.idText()), std::to_string(c.id));
      const uint8_t* payload = nullptr;
      d.payload(&payload);
      EXPECT_EQ(std::memcmp(payload, piece.data() + d.index() * DataPacket::kSubPieceSize, d.payloadLength()), 0);
    }
  }
  EXPECT_EQ(StatCurrent().ub.load(), 1158 * 4 + 1);
}

TEST_F(UdpPeerTransportTest, RequestFloodsAreBudgeted) {
  std::vector<uint8_t> big = pieceBytes(400 * DataPacket::kSubPieceSize, 3);
  hold(100, big);
  const sockaddr_in peer = address(6001);
  addPeer(peer);
  take();
  std::vector<uint16_t> all(400);
  for (uint16_t i = 0; i < 400; ++i) all[i] = i;
  size_t sentBytes = 0, receivedBytes = 0;
  for (int i = 0; i < 20; ++i) {
    std::vector<uint8_t> r = request(100, all);
    receivedBytes += r.size();
    feed(r, peer);
    for (const Sent& s : take()) sentBytes += s.bytes.size();
  }
  EXPECT_EQ(sentBytes, size_t(UdpPeerList::kServeBurst) * kDataSize);
  // A quarter of a second later the budget has grown back by a quarter of the rate.
  nowMs += 250;
  feed(request(100, all), peer);
  EXPECT_EQ(take().size(), size_t(UdpPeerList::kServeRate / 4));
  (void)receivedBytes;
}

TEST_F(UdpPeerTransportTest, FetchesSubPiecesAndDeliversTheWholePiece) {
  const sockaddr_in peer = address(6001);
  addPeer(peer);
  status(peer, 500, {0});
  take();
  ASSERT_EQ(transport->requestPiece(500), 0);
  EXPECT_EQ(transport->requestPiece(500), -2);
  EXPECT_TRUE(transport->hasPendingPiece(500));
  transport->tick();
  std::vector<Sent> out = sentOfType(take(), kRequest);
  ASSERT_EQ(out.size(), 1u);
  Request r = requestIn(out[0]);
  EXPECT_EQ(indicesOf(r), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));  // a new piece: 0-5 first
  EXPECT_EQ(r.sendTime, nowMs);
  EXPECT_EQ(r.deadline, nowMs + 3500);  // the initial 3.5-s time-out
  EXPECT_EQ(transport->peers().peer(peer)->inFlight, 6);

  // The first answer shows 3000 bytes: three sub-pieces; only the missing ones are asked again
  // when their requests run out.
  std::vector<uint8_t> piece = pieceBytes(3000, 9);
  nowMs += 40;
  feed(data(500, piece, 0, r.sendTime, r.deadline), peer);
  EXPECT_DOUBLE_EQ(transport->peers().peer(peer)->srttMs, 40);
  // Asked with the initial 3.5-s time-out: 70 ticks of 50 ms.
  for (int i = 0; i < 69; ++i) transport->tick();
  EXPECT_TRUE(sentOfType(take(), kRequest).empty());
  transport->peers().resetInFlight();  // as the 15-s timer does
  transport->tick();  // the 70th: the requests of 1 and 2 ran out
  out = sentOfType(take(), kRequest);
  ASSERT_EQ(out.size(), 1u);
  r = requestIn(out[0]);
  EXPECT_EQ(indicesOf(r), (std::vector<uint16_t>{1, 2}));
  EXPECT_EQ(transport->peers().peer(peer)->window, 4.25);  // one answer, then two time-outs: 17 / 2 / 2
  // Since the first answer the time-out is (40 + 4 * 20) ms: the countdown is the minimum 20 ticks.
  EXPECT_EQ(r.deadline - r.sendTime, 120u);

  feed(data(500, piece, 2, r.sendTime, r.deadline), peer);
  feed(data(500, piece, 1, r.sendTime, r.deadline), peer);
  feed(data(500, piece, 1, r.sendTime, r.deadline), peer);  // a duplicate changes nothing
  EXPECT_TRUE(finished.empty());
  transport->tick();
  ASSERT_EQ(finished.size(), 1u);
  PacketPiece* p = finished[0];
  EXPECT_TRUE(p->complete());
  EXPECT_TRUE(p->isWhole());
  EXPECT_EQ(p->length(), 3000);
  std::vector<uint8_t> assembled;
  for (size_t k = 0; k < p->slotCount(); ++k) {
    const uint8_t* bytes = nullptr;
    int len = 0;
    ASSERT_EQ(p->subPieceData(k, &bytes, &len), 0);
    assembled.insert(assembled.end(), bytes, bytes + len);
  }
  EXPECT_EQ(assembled, piece);
  EXPECT_FALSE(transport->hasPendingPiece(500));
  EXPECT_EQ(StatCurrent().pdb.load(), 3000);
}

TEST_F(UdpPeerTransportTest, RequestsSplitAcrossPeersByTheirFreeWindow) {
  const sockaddr_in p = address(6001), q = address(6002);
  addPeer(p);
  addPeer(q);
  status(p, 500, {0});
  transport->peers().addInFlight(p, 13, false);  // 16 - 13: room for 3
  ASSERT_EQ(transport->requestPiece(500), 0);
  take();
  transport->tick();
  std::vector<Sent> out = sentOfType(take(), kRequest);
  ASSERT_EQ(out.size(), 1u);  // q has not said it holds the piece
  EXPECT_EQ(indicesOf(requestIn(out[0])), (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(transport->peers().peer(p)->inFlight, 16);
  // Nobody had room for 3-5: they are wanted again and go to q once it holds the piece.
  status(q, 500, {0});
  transport->tick();
  out = sentOfType(take(), kRequest);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(sameAddress(out[0].to, q));
  EXPECT_EQ(indicesOf(requestIn(out[0])), (std::vector<uint16_t>{3, 4, 5}));
}

TEST_F(UdpPeerTransportTest, ExpiredPiecesAreGivenUpWithTheirGapFreePrefix) {
  const sockaddr_in peer = address(6001);
  addPeer(peer);
  status(peer, 500, {0});
  ASSERT_EQ(transport->requestPiece(500), 0);
  transport->tick();
  Request r = requestIn(sentOfType(take(), kRequest).at(0));
  std::vector<uint8_t> piece = pieceBytes(5000, 4);  // five sub-pieces
  for (uint16_t k : {0, 1, 3}) feed(data(500, piece, k, r.sendTime, r.deadline), peer);
  transport->expireUpTo(499);
  for (int i = 0; i < 100; ++i) transport->tick();
  EXPECT_TRUE(finished.empty());  // not this one
  take();
  // Finished while 2 and 4 are still out: it is given up once they would be asked again.
  transport->expireUpTo(500);
  int ticks = 0;
  while (finished.empty() && ticks < 100) {
    transport->tick();
    ++ticks;
  }
  EXPECT_TRUE(sentOfType(take(), kRequest).empty());
  ASSERT_EQ(finished.size(), 1u);
  PacketPiece* p = finished[0];
  EXPECT_FALSE(p->complete());
  EXPECT_EQ(p->slotCount(), 2u);  // 0 and 1; 3 is past the gap and went back to its pool
  EXPECT_EQ(p->length(), 2 * 1158);
  EXPECT_EQ(StatCurrent().incompleteP2P.load(), 3 * 1158);
  EXPECT_EQ(StatCurrent().incompleteP2PBeginContinuous.load(), 2 * 1158);
  EXPECT_FALSE(transport->hasPendingPiece(500));
}

TEST_F(UdpPeerTransportTest, BadPacketsAreDroppedAndTheirSenderToo) {
  const sockaddr_in peer = address(6001), other = address(6002);
  addPeer(peer);
  addPeer(other);
  status(peer, 500, {0});
  ASSERT_EQ(transport->requestPiece(500), 0);
  transport->tick();
  Request r = requestIn(sentOfType(take(), kRequest).at(0));
  std::vector<uint8_t> piece = pieceBytes(3000, 5);

  // Data from somebody who is not a peer, or with a digest that does not match, is not taken.
  feed(data(500, piece, 0, r.sendTime, r.deadline), address(6999));
  feed(data(500, piece, 0, r.sendTime, r.deadline, false), peer);
  EXPECT_EQ(StatCurrent().pdb.load(), 0);
  // Nor a size other than the one the piece already showed.
  feed(data(500, piece, 0, r.sendTime, r.deadline), peer);
  std::vector<uint8_t> other5000 = pieceBytes(5000, 5);
  feed(data(500, other5000, 1, r.sendTime, r.deadline), other);
  EXPECT_EQ(StatCurrent().pdb.load(), 1158);

  // A peer that keeps sending such packets is dropped and not heard again for a while.
  for (int i = 0; i < 10; ++i) feed(data(500, piece, 1, r.sendTime, r.deadline, false), peer);
  EXPECT_FALSE(transport->peers().contains(peer));
  EXPECT_TRUE(transport->isBanned(peer));
  // What was out at it is asked of somebody else at once, not when its time-out would end.
  status(other, 500, {0});
  take();
  transport->tick();
  std::vector<Sent> again = sentOfType(take(), kRequest);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(sameAddress(again[0].to, other));
  EXPECT_EQ(indicesOf(requestIn(again[0])), (std::vector<uint16_t>{1, 2}));
  feed(introduction(kIntroduction, peer, own()), relayAddress());
  feed(hello(0), peer);
  EXPECT_FALSE(transport->peers().contains(peer));
  transport->addCandidates({peer});
  EXPECT_EQ(transport->candidateCount(), 0u);
  nowMs += (UdpPeerTransport::kBanSeconds + 1) * 1000;
  EXPECT_FALSE(transport->isBanned(peer));

  // Wrong sizes and malformed requests count against a peer the same way.
  for (int i = 0; i < 10; ++i) {
    std::vector<uint8_t> shortStatus(kStatusSize - 1);
    putLe16(shortStatus.data(), kStatus);
    feed(shortStatus, other);
  }
  EXPECT_FALSE(transport->peers().contains(other));
}

// Forged introductions cycle address after address through the list, each dropped for bad
// packets: the bans remembered stay bounded.
TEST_F(UdpPeerTransportTest, BansOfCycledAddressesStayBounded) {
  start();
  std::vector<uint8_t> bad(kHelloSize + 1);
  putLe16(bad.data(), kHello);
  auto nth = [](uint32_t i) { return ipv4(htonl(0x0A100000u + i), htons(4000)); };
  const uint32_t n = 5000;
  for (uint32_t i = 0; i < n; ++i) {
    feed(introduction(kIntroduction, nth(i), own()), relayAddress());
    ASSERT_TRUE(transport->peers().contains(nth(i)));
    for (int k = 0; k < 8; ++k) feed(bad, nth(i));
    ASSERT_FALSE(transport->peers().contains(nth(i)));
  }
  take();
  uint32_t banned = 0;
  for (uint32_t i = 0; i < n; ++i) banned += transport->isBanned(nth(i)) ? 1 : 0;
  EXPECT_GT(banned, 0u);
  EXPECT_LE(banned, 1024u);
}

TEST_F(UdpPeerTransportTest, StatusCarriesTheWindowBaseAndHaveMap) {
  std::vector<uint8_t> a = pieceBytes(100, 1), b = pieceBytes(100, 2);
  hold(300, a);
  hold(301, b);
  const sockaddr_in p = address(6001), q = address(6002);
  addPeer(p);
  addPeer(q);
  take();
  transport->sendStatus();
  std::vector<Sent> out = take();
  ASSERT_EQ(out.size(), 2u);
  for (const Sent& s : out) {
    Status st;
    ASSERT_TRUE(readStatus(s.bytes.data(), s.bytes.size(), &st));
    EXPECT_EQ(st.base, 300u);
    EXPECT_EQ(st.have[0], 1);
    EXPECT_EQ(st.have[1], 1);
    EXPECT_EQ(st.have[2], 0);
  }
  // The first status ever received is counted once.
  status(p, 1, {0});
  status(q, 1, {0});
  EXPECT_EQ(StatCurrent().recvAnnoun.load(), 1);
}

TEST_F(UdpPeerTransportTest, RequestPieceNeedsBothPools) {
  make(1, 1);
  EXPECT_EQ(transport->requestPiece(1), 0);
  EXPECT_EQ(transport->requestPiece(2), -3);  // no packet piece left
  transport->cancelPiece(1);
  EXPECT_FALSE(transport->hasPendingPiece(1));
  make(2, 1);
  EXPECT_EQ(transport->requestPiece(1), 0);
  EXPECT_EQ(transport->requestPiece(2), -5);  // no request record left; the piece went back
  EXPECT_EQ(smallPackets->freeCount(), 1u);
}

}  // namespace
}  // namespace front
