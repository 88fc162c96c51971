/*
 * Exercises the path a piece takes from peer packets or a CDN node into a buffer record and out
 * again, together with the pools, packet parser, record and linked queue beneath it. On the peer
 * path, wire images are parsed into pooled data packets, gathered in a packet piece and handed to
 * the buffer, while CDN pieces arrive as nodes. A record must be added before its piece is stored,
 * and the window slot holds that piece's state. The fixture's callbacks log stored and refetched
 * ids, and comparing free with made counts at the end of a test shows whether pooled objects came
 * back.
 */
#include "p2p/front/jni/utils/pieces/PieceBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/utils/pieces/PieceQueue.h"

namespace front {
namespace {

constexpr size_t kSub = DataPacket::kSubPieceSize;

// The term i / 251 shifts the pattern as the offset grows, so data copied from a wrong offset does
// not easily compare equal. With seed 1, byte 0 is 1, byte 1 is 8, and byte 251 is (1 + 1757 + 1)
// mod 256 = 223.
std::vector<uint8_t> pieceBytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = uint8_t(seed + i * 7 + i / 251);
  return v;
}

// A data packet image written out field by field, little-endian, as a peer would send it.
std::vector<uint8_t> wireImage(uint16_t type, uint16_t index, uint32_t pieceSize, uint16_t payloadLen,
                               const uint8_t* payload, size_t imageLen = DataPacket::kImageSize, bool terminated = true) {
  std::vector<uint8_t> b(imageLen, 0);
  auto put = [&](size_t at, uint64_t v, int n) {
    // The bound on b.size() lets a test build an image shorter than the header. At 73 bytes, the
    // two-byte length at offset 72 is written as its low byte alone.
    for (int i = 0; i < n && at + size_t(i) < b.size(); ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, type, 2);
  put(2, index, 2);
  put(4, pieceSize, 4);
  put(8, 1000, 8);
  put(16, 2000, 8);
  if (imageLen > 24) {
    // The text sits in the 48 bytes from 24 to 71, and the zeroed vector supplies its terminator.
    // Filling those 48 bytes with '7' removes the terminator, which parse must notice.
    const char* text = "4660";
    std::memcpy(b.data() + 24, text, 4);
    if (!terminated) std::memset(b.data() + 24, '7', 48);
  }
  put(72, payloadLen, 2);
  // The copy is clipped to the room after byte 74, so the declared length can exceed what the
  // image carries: 100 declared in a 124-byte image copies 50.
  if (payload) std::memcpy(b.data() + 74, payload, std::min<size_t>(payloadLen, imageLen > 74 ? imageLen - 74 : 0));
  return b;
}

class PieceBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClientHooks::Sinks sinks;
    // The sink captures the fixture, so TearDown has to reset the hooks before the fixture is
    // destroyed. The lock covers calls that arrive from another thread.
    sinks.statAdd = [this](const char* key, long long n) {
      std::lock_guard<std::mutex> g(statLock);
      stats[key] += n;
    };
    ClientHooks::install(sinks);
  }
  void TearDown() override { ClientHooks::reset(); }

  long long stat(const std::string& key) {
    std::lock_guard<std::mutex> g(statLock);
    // Looking before indexing keeps a query from inserting a zero entry for a counter that was not
    // reported.
    return stats.count(key) ? stats[key] : 0;
  }

  // Sub-piece k of `bytes` as a pooled data packet, through the wire parser.
  DataPacket* subPiece(const std::vector<uint8_t>& bytes, size_t k) {
    // The final sub-piece is shorter than the rest: for 3000 bytes, k = 2 gives min(1158, 3000 -
    // 2316) = 684. k must lie inside the piece, because the unsigned subtraction would wrap past
    // the end.
    size_t len = std::min(kSub, bytes.size() - k * kSub);
    auto img = wireImage(DataPacket::kType, uint16_t(k), uint32_t(bytes.size()), uint16_t(len), bytes.data() + k * kSub);
    // The packet belongs to the caller until a packet piece accepts it with result 0. After a
    // refusal, the caller has to return it to dataPool itself.
    DataPacket* p = dataPool.take();
    EXPECT_EQ(p->parse(img.data(), img.size(), nullptr), 0);
    return p;
  }

  // The indices may leave gaps, which is how the tests imitate lost packets. The result comes from
  // packetPool and goes on to the buffer, or back to the pool by hand.
  PacketPiece* peerPiece(uint32_t id, const std::vector<uint8_t>& bytes, const std::vector<size_t>& indices) {
    PacketPiece* pp = packetPool.take();
    pp->setId(id);
    for (size_t k : indices) EXPECT_EQ(pp->addSubPiece(subPiece(bytes, k), 0), 0);
    return pp;
  }

  // The node borrows the vector's memory, so the vector must stay alive and unresized until the
  // node has been stored. Offset is the position in the full piece where these bytes begin.
  PieceNode cdnNode(uint32_t id, std::vector<uint8_t>& bytes, int32_t offset = 0) {
    PieceNode n{};
    n.id = id;
    n.offset = offset;
    n.length = int32_t(bytes.size());
    n.data = bytes.data();
    return n;
  }

  std::mutex statLock;
  std::map<std::string, long long> stats;
  // Members are built in declaration order and destroyed in reverse. The pools, window and logs
  // must therefore stay above the buffer, which is constructed from them and whose callbacks write
  // to held and fetched.
  ObjectPool<PacketPiece> packetPool{200, true, 400};
  ObjectPool<DataPacket> dataPool{2000, true, 8000};
  ObjectPool<PieceRecord> recordPool{200, true, 400};
  PieceWindow window;
  std::vector<std::pair<size_t, uint32_t>> held;
  std::vector<uint32_t> fetched;
  PieceBuffer buffer{packetPool, dataPool, window,
                     [this](size_t pos, uint32_t id) { held.emplace_back(pos, id); },
                     [this](uint32_t id) { fetched.push_back(id); }, recordPool};
};

TEST_F(PieceBufferTest, PeerPiecesAssembleToTheExactBytesInAnyArrivalOrder) {
  struct Case {
    const char* name;
    size_t size;
    std::vector<size_t> order;
    std::vector<int> results;  // of addSubPiece, per arrival
  };
  std::vector<size_t> all400(400);
  // Filling through reverse iterators puts 0 in the last element and 399 in the first, so the
  // sub-pieces arrive from highest to lowest.
  std::iota(all400.rbegin(), all400.rend(), 0);
  // Order and results run in parallel. In the duplicate case, the second arrival of index 1 gives
  // -2 and the piece still completes from 1, 0 and 2.
  const std::vector<Case> cases = {
      {"in order, short last", 3000, {0, 1, 2}, {0, 0, 0}},
      {"out of order", 3000, {2, 0, 1}, {0, 0, 0}},
      {"duplicate keeps the first", 3000, {1, 1, 0, 2}, {0, -2, 0, 0}},
      {"exact multiple", 2 * kSub, {1, 0}, {0, 0}},
      {"one byte", 1, {0}, {0}},
      {"largest piece, reversed", DataPacket::kMaxPieceSize, all400, std::vector<int>(400, 0)},
  };
  // The id rises by one per case because addRecord accepts consecutive ids. It also seeds the
  // bytes, so content left from an earlier case would not match.
  uint32_t id = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(buffer.addRecord(id), 0);
    auto bytes = pieceBytes(c.size, uint8_t(id));
    PacketPiece* pp = packetPool.take();
    pp->setId(id);
    for (size_t i = 0; i < c.order.size(); ++i) {
      DataPacket* sp = subPiece(bytes, c.order[i]);
      int rc = pp->addSubPiece(sp, 0);
      EXPECT_EQ(rc, c.results[i]);
      // A refused packet was not taken over by the packet piece. Without this return, the
      // duplicate case would leave dataPool one short in the final count.
      if (rc != 0) dataPool.giveBack(sp);
    }
    EXPECT_TRUE(pp->isWhole());
    EXPECT_EQ(pp->length(), int(c.size));
    // Storing also hands the packet piece and its sub-pieces back to their pools, so pp must not
    // be used after this call.
    EXPECT_EQ(buffer.storePeerPiece(pp), 0);
    std::vector<uint8_t> out;
    EXPECT_EQ(buffer.readById(id, &out), int(c.size));
    EXPECT_EQ(out, bytes);
    // back() is the slot of the record added in this round, since records are appended at the
    // newest end.
    EXPECT_EQ(window.back()->state.load(), WindowSlot::kHeldPeers);
    EXPECT_EQ(window.back()->length.load(), c.size);
    ++id;
  }
  // Everything went back to the pools.
  EXPECT_EQ(dataPool.freeCount(), dataPool.made());
  EXPECT_EQ(packetPool.freeCount(), packetPool.made());
}

TEST_F(PieceBufferTest, HostileDataPacketsAreRefusedBeforeUse) {
  auto payload = pieceBytes(kSub, 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    int parse;
  };
  // Result -1 covers the image size, -2 the packet type and -3 fields that contradict each other.
  // A 3000-byte piece has sub-pieces 0 to 2, so index 3 is refused even with a fitting length.
  // Sub-pieces 0 and 1 must carry 1158 bytes and sub-piece 2 must carry 684.
  const std::vector<Case> cases = {
      {"valid middle sub-piece", wireImage(0x08FF, 1, 3000, kSub, payload.data()), 0},
      {"valid last sub-piece", wireImage(0x08FF, 2, 3000, 3000 - 2 * kSub, payload.data()), 0},
      {"size 0 is a no-such-piece answer", wireImage(0x08FF, 0, 0, 0, nullptr), 0},
      {"longer than an image", wireImage(0x08FF, 0, 10, 10, payload.data(), DataPacket::kImageSize + 1), -1},
      {"shorter than the header", wireImage(0x08FF, 0, 10, 10, payload.data(), 73), -1},
      {"not a data packet", wireImage(0x07FF, 0, 10, 10, payload.data()), -2},
      {"payload above 1158", wireImage(0x08FF, 0, 3000, 1159, payload.data()), -3},
      {"payload beyond the datagram", wireImage(0x08FF, 0, 100, 100, payload.data(), 74 + 50), -3},
      {"index at the sub-piece count", wireImage(0x08FF, 3, 3000, 3000 - 2 * kSub, payload.data()), -3},
      {"index 65535", wireImage(0x08FF, 65535, 3000, 10, payload.data()), -3},
      {"short middle sub-piece", wireImage(0x08FF, 0, 3000, 1000, payload.data()), -3},
      {"last sub-piece of the wrong length", wireImage(0x08FF, 2, 3000, 100, payload.data()), -3},
      {"piece above 400 sub-pieces", wireImage(0x08FF, 0, DataPacket::kMaxPieceSize + 1, kSub, payload.data()), -3},
      {"id text without its end", wireImage(0x08FF, 0, 10, 10, payload.data(), DataPacket::kImageSize, false), -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataPacket p;
    EXPECT_EQ(p.parse(c.image.data(), c.image.size(), nullptr), c.parse);
  }
  DataPacket p;
  // The length of 100 is in the accepted range, so the null pointer alone causes the refusal.
  EXPECT_EQ(p.parse(nullptr, 100, nullptr), -1);

  // A packet piece never takes a sub-piece that disagrees with the piece it belongs to.
  PacketPiece pp;
  pp.setId(9);
  auto a = wireImage(0x08FF, 0, 3000, kSub, payload.data());
  // This image is valid by itself but announces 5000 bytes where the first one announced 3000. The
  // disagreement is caught by addSubPiece and not by parse.
  auto b = wireImage(0x08FF, 1, 5000, kSub, payload.data());
  DataPacket first, other, empty;
  ASSERT_EQ(first.parse(a.data(), a.size(), nullptr), 0);
  ASSERT_EQ(other.parse(b.data(), b.size(), nullptr), 0);
  // A size of 0 parses as an answer but carries no piece data, so adding it to a packet piece
  // fails with -3.
  auto z = wireImage(0x08FF, 0, 0, 0, nullptr);
  ASSERT_EQ(empty.parse(z.data(), z.size(), nullptr), 0);
  EXPECT_EQ(pp.addSubPiece(&first, 0), 0);
  EXPECT_EQ(pp.addSubPiece(&other, 0), -3);
  EXPECT_EQ(pp.addSubPiece(&empty, 0), -3);
  EXPECT_EQ(pp.addSubPiece(nullptr, 0), -1);
  // Index 0 is already filled, hence -2. The refused call still leaves the piece with 400 slots,
  // so the minimum is applied regardless of the duplicate.
  EXPECT_EQ(pp.addSubPiece(&first, 100000), -2);  // minimum slots are capped at 400
  EXPECT_EQ(pp.slotCount(), 400u);
}

TEST_F(PieceBufferTest, LoneLateSubPieceAndCutToContiguous) {
  auto bytes = pieceBytes(5 * kSub + 321, 3);
  PacketPiece* pp = packetPool.take();
  pp->setId(1);
  size_t freeBefore = dataPool.freeCount();
  // The piece is 5 * 1158 + 321 = 6111 bytes long and its sixth sub-piece arrives alone. length()
  // counts the five holes before it and gives 6111, while total() counts the 321 bytes present.
  ASSERT_EQ(pp->addSubPiece(subPiece(bytes, 5), 6), 0);
  EXPECT_EQ(pp->slotCount(), 6u);
  EXPECT_EQ(pp->length(), int(5 * kSub + 321));
  EXPECT_EQ(pp->total(), 321);
  EXPECT_EQ(pp->pieceLength(), int(bytes.size()));
  // A hole inside the slots and an index past them give the same -2, so a caller cannot tell the
  // two apart by the result.
  EXPECT_EQ(pp->subPieceData(0, nullptr, nullptr), -2);
  EXPECT_EQ(pp->subPieceData(6, nullptr, nullptr), -2);
  EXPECT_FALSE(pp->isWhole());
  // Slot 0 is empty, so the contiguous prefix has length zero. The cut removes the six slots and
  // returns the lone packet to the pool passed in.
  EXPECT_EQ(pp->cutToContiguous(dataPool), 0);
  EXPECT_EQ(pp->slotCount(), 0u);
  EXPECT_EQ(dataPool.freeCount(), freeBefore);
  // This piece was not handed to the buffer, so the test has to return it.
  packetPool.giveBack(pp);
}

TEST_F(PieceBufferTest, CdnPiecesStoreOnlyIntoTheirRecordAndDuplicatesAreCounted) {
  auto bytes = pieceBytes(900, 5);
  PieceNode node = cdnNode(7, bytes);
  // Storing does not create a record: the call fails and the held callback stays silent.
  EXPECT_EQ(buffer.storeCdnPiece(&node, WindowSlot::kHeldCdn), -1);  // no record yet
  EXPECT_TRUE(held.empty());

  for (uint32_t id = 5; id < 10; ++id) ASSERT_EQ(buffer.addRecord(id), 0);
  EXPECT_EQ(buffer.addRecord(11), -2);  // ids stay consecutive
  EXPECT_EQ(buffer.storeCdnPiece(&node, WindowSlot::kHeldCdn), 0);
  ASSERT_EQ(held.size(), 1u);
  // The callback receives the window position as well as the id. Ids 5 to 9 occupy positions 0 to
  // 4, so id 7 is at position 2.
  EXPECT_EQ(held[0], std::make_pair(size_t(2), uint32_t(7)));
  EXPECT_EQ(window[2]->state.load(), WindowSlot::kHeldCdn);
  EXPECT_EQ(buffer.lengthById(7), 900);
  // Id 6 has an empty record and id 99 has none, yet both report -1.
  EXPECT_EQ(buffer.lengthById(6), -1);
  EXPECT_EQ(buffer.lengthById(99), -1);

  // Kind over held state: which counter, and the record stays as it was.
  struct Dup {
    uint8_t heldBy;
    uint8_t kind;
    const char* key;
  };
  const std::vector<Dup> dups = {
      {WindowSlot::kHeldPeers, WindowSlot::kHeldCdn, "cdnP2pDup"},
      {WindowSlot::kHeldSecondCdn, WindowSlot::kHeldCdn, "cdn3rdDup"},
      {WindowSlot::kHeldPeers, WindowSlot::kHeldSecondCdn, "3rdP2pDup"},
      {WindowSlot::kHeldCdn, WindowSlot::kHeldSecondCdn, "3rdCdnDup"},
  };
  for (const Dup& d : dups) {
    SCOPED_TRACE(d.key);
    // The state is set directly so that one stored piece can stand in for each earlier source
    // without being stored again.
    window[2]->state.store(d.heldBy);
    auto other = pieceBytes(400, 77);
    PieceNode dup = cdnNode(7, other);
    held.clear();
    // A duplicate returns 0 like a success. It shows in the counter, which grows by the
    // duplicate's 400 bytes and not by one, and in the missing held callback.
    EXPECT_EQ(buffer.storeCdnPiece(&dup, d.kind), 0);
    EXPECT_EQ(stat(d.key), 400);
    EXPECT_TRUE(held.empty());
    std::vector<uint8_t> out;
    EXPECT_EQ(buffer.readById(7, &out), 900);
    EXPECT_EQ(out, bytes);
  }

  // A peer piece over a CDN piece is counted and its packet piece still goes back.
  window[2]->state.store(WindowSlot::kHeldCdn);
  size_t freePackets = packetPool.freeCount();
  auto peer = pieceBytes(900, 9);
  // 900 bytes fit in one sub-piece, so index 0 alone makes the peer piece whole.
  EXPECT_EQ(buffer.storePeerPiece(peerPiece(7, peer, {0})), 0);
  EXPECT_EQ(stat("p2pCdnDup"), 900);
  EXPECT_EQ(packetPool.freeCount(), freePackets);
  std::vector<uint8_t> out;
  buffer.readById(7, &out);
  EXPECT_EQ(out, bytes);

  // A negative length empties the record and asks for the piece again.
  PieceNode bad = cdnNode(8, bytes);
  bad.length = -1;
  // The result is 0 although nothing was stored. The request for the piece goes out through the
  // fetch callback.
  EXPECT_EQ(buffer.storeCdnPiece(&bad, WindowSlot::kHeldCdn), 0);
  EXPECT_EQ(fetched, std::vector<uint32_t>{8});
  EXPECT_EQ(buffer.lengthById(8), -1);
  EXPECT_EQ(buffer.storeCdnPiece(nullptr, WindowSlot::kHeldCdn), 0);
}

TEST_F(PieceBufferTest, KeptPeerPrefixIsCompletedByTheCdnRest) {
  for (uint32_t id = 20; id < 24; ++id) ASSERT_EQ(buffer.addRecord(id), 0);
  auto bytes = pieceBytes(4 * kSub + 10, 11);

  // Sub-pieces 0 and 1 from peers (2 was lost, 3 arrived): the CDN sends from byte 2 * 1158.
  PacketPiece* pp = peerPiece(21, bytes, {0, 1, 3});
  // The buffer takes the packet piece over, so the test does not return it. Sub-piece 3 lies
  // beyond the hole at 2 and does not count towards the usable prefix.
  buffer.keepPacketPiece(pp);
  EXPECT_EQ(buffer.keptCount(), 1u);
  std::vector<uint8_t> rest(bytes.begin() + 2 * kSub, bytes.end());
  // The kept prefix ends at 2 * 1158 = 2316, exactly where this node starts. Its 2326 bytes bring
  // the record to 4642, the full piece.
  PieceNode node = cdnNode(21, rest, int32_t(2 * kSub));
  EXPECT_EQ(buffer.storeCdnPiece(&node, WindowSlot::kHeldCdn), 0);
  std::vector<uint8_t> out;
  EXPECT_EQ(buffer.readById(21, &out), int(bytes.size()));
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(buffer.keptCount(), 0u);
  EXPECT_TRUE(fetched.empty());

  // A rest with nothing kept, or one that does not start where the kept bytes end: whole refetch.
  PieceNode orphan = cdnNode(22, rest, int32_t(2 * kSub));
  EXPECT_EQ(buffer.storeCdnPiece(&orphan, WindowSlot::kHeldCdn), 0);
  buffer.keepPacketPiece(peerPiece(23, bytes, {0}));
  // The kept prefix of piece 23 ends at 1158 but the rest starts at 2316. Joining them would leave
  // a gap of 1158 bytes, so the piece is requested again.
  PieceNode misplaced = cdnNode(23, rest, int32_t(2 * kSub));
  EXPECT_EQ(buffer.storeCdnPiece(&misplaced, WindowSlot::kHeldCdn), 0);
  EXPECT_EQ(fetched, (std::vector<uint32_t>{22, 23}));
  EXPECT_EQ(buffer.lengthById(23), -1);

  // A whole CDN piece replaces a kept one.
  buffer.keepPacketPiece(peerPiece(20, bytes, {0}));
  // An offset of 0 marks a node that needs no prefix, so the kept packet piece is dropped and
  // returned to its pool.
  PieceNode whole = cdnNode(20, bytes);
  EXPECT_EQ(buffer.storeCdnPiece(&whole, WindowSlot::kHeldCdn), 0);
  EXPECT_EQ(buffer.keptCount(), 0u);
  EXPECT_EQ(dataPool.freeCount(), dataPool.made());
  EXPECT_EQ(packetPool.freeCount(), packetPool.made());
}

TEST_F(PieceBufferTest, WindowReadsCopiesAndDrops) {
  for (uint32_t id = 100; id < 104; ++id) ASSERT_EQ(buffer.addRecord(id), 0);
  auto bytes = pieceBytes(3 * kSub, 2);
  PieceNode node = cdnNode(102, bytes);
  ASSERT_EQ(buffer.storeCdnPiece(&node, WindowSlot::kHeldCdn), 0);

  uint32_t found = 0;
  std::vector<uint8_t> out;
  // The search passes over the empty records 100 and 101 and reports the id it stopped at.
  // Starting at 103 finds nothing held and gives -1.
  EXPECT_EQ(buffer.readFirstFrom(100, &found, &out), int(bytes.size()));
  EXPECT_EQ(found, 102u);
  EXPECT_EQ(buffer.readFirstFrom(103, &found, &out), -1);
  // An unknown id reads as 0 here, whereas lengthById gives -1 for one.
  EXPECT_EQ(buffer.readById(999, &out), 0);

  // The copy has its own data and belongs to the caller, who must release node and data together.
  PieceNode* copy = buffer.copyNodeById(102);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->length, int32_t(bytes.size()));
  EXPECT_EQ(0, std::memcmp(copy->data, bytes.data(), bytes.size()));
  PieceNode::destroyWithData(copy);
  EXPECT_EQ(buffer.copyNodeById(101), nullptr);

  uint8_t sub[kSub];
  EXPECT_EQ(buffer.copySubPiece(102, 2, sub, kSub), 0);
  EXPECT_EQ(0, std::memcmp(sub, bytes.data() + 2 * kSub, kSub));
  // Sub-piece 3 would start at 3 * 1158 = 3474, which is the piece's length, so even one byte is
  // out of range.
  EXPECT_EQ(buffer.copySubPiece(102, 3, sub, 1), -3);    // beyond the piece
  EXPECT_EQ(buffer.copySubPiece(102, 2, sub, kSub + 1), -3);
  EXPECT_EQ(buffer.copySubPiece(101, 0, sub, 1), -1);    // not held
  EXPECT_EQ(buffer.copySubPiece(99, 0, sub, 1), -2);     // older than the window
  EXPECT_EQ(buffer.copySubPiece(104, 0, sub, 1), -2);    // beyond the newest record

  // Dropping the oldest slot also lets go of a kept piece that can no longer be completed.
  buffer.keepPacketPiece(peerPiece(100, bytes, {0}));
  // Later pieces move one position towards the front: 102 goes from position 2 to 1 and must still
  // be found by its id.
  buffer.dropOldest();
  EXPECT_EQ(window.size(), 3u);
  EXPECT_EQ(window.front()->id, 101u);
  EXPECT_EQ(buffer.recordCount(), 3u);
  EXPECT_EQ(buffer.keptCount(), 0u);
  EXPECT_EQ(buffer.copySubPiece(100, 0, sub, 1), -2);
  EXPECT_EQ(buffer.copySubPiece(102, 0, sub, 1), 0);
  EXPECT_EQ(packetPool.freeCount(), packetPool.made());
}

TEST(ObjectPool, InitialElementsCountFromTheStartAndAFixedPoolStopsAtThem) {
  // With growth off, the maximum of 10 has no effect and the pool stays at its 3 initial elements.
  ObjectPool<PieceRecord> fixed(3, false, 10);
  EXPECT_EQ(fixed.made(), 3u);
  EXPECT_EQ(fixed.freeCount(), 3u);
  std::vector<PieceRecord*> out;
  for (int i = 0; i < 3; ++i) out.push_back(fixed.take());
  for (PieceRecord* r : out) {
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->length(), -1);  // built cleared at its first take
  }
  EXPECT_EQ(fixed.take(), nullptr);
  EXPECT_EQ(fixed.made(), 3u);
  EXPECT_EQ(fixed.freeCount(), 0u);
  for (PieceRecord* r : out) fixed.giveBack(r);
  EXPECT_EQ(fixed.freeCount(), 3u);
}

TEST(ObjectPool, GrowsToItsMaximumAndHandsOutTheLastReturnedFirst) {
  ObjectPool<PieceRecord> pool(200, true, 400);
  EXPECT_EQ(pool.made(), 200u);
  std::vector<PieceRecord*> out;
  for (int i = 0; i < 400; ++i) {
    PieceRecord* r = pool.take();
    ASSERT_NE(r, nullptr) << i;
    out.push_back(r);
  }
  EXPECT_EQ(pool.take(), nullptr);
  EXPECT_EQ(pool.made(), 400u);
  // Element 17 goes back first and 3 second, so 3 comes out first. The null return adds no free
  // element, which the third take confirms by failing.
  pool.giveBack(out[17]);
  pool.giveBack(out[3]);
  pool.giveBack(nullptr);
  EXPECT_EQ(pool.take(), out[3]);
  EXPECT_EQ(pool.take(), out[17]);
  EXPECT_EQ(pool.take(), nullptr);
  // Elements 3 and 17 were taken out again above, so this loop returns each element once.
  for (PieceRecord* r : out) pool.giveBack(r);

  ObjectPool<PieceRecord> fixed(2, false, 100);
  PieceRecord* a = fixed.take();
  PieceRecord* b = fixed.take();
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(fixed.take(), nullptr);
  fixed.giveBack(a);
  fixed.giveBack(b);
}

TEST_F(PieceBufferTest, RecordPoolExhaustionAddsNeitherSlotNorRecord) {
  ObjectPool<PieceRecord> small(1, false, 1);
  PieceWindow w;
  PieceBuffer b(packetPool, dataPool, w, nullptr, nullptr, small);
  EXPECT_EQ(b.addRecord(1), 0);
  // The failed call must leave window and records the same length, because a slot without a record
  // would break the match between them.
  EXPECT_EQ(b.addRecord(2), -1);
  EXPECT_EQ(w.size(), 1u);
  EXPECT_EQ(b.recordCount(), 1u);
}

TEST(PieceRecord, AppendsNeverPassTheirAllocation) {
  PieceRecord r;
  uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The first append allocates 10 bytes and fills 6. Five more would make 11 and are refused with
  // the fill unchanged, so the following four land exactly on 10.
  EXPECT_EQ(r.append(bytes, 6, true, 10), 0);
  EXPECT_EQ(r.append(bytes, 5, false, 10), -1);
  EXPECT_EQ(r.append(bytes, 4, false, 10), 0);
  EXPECT_EQ(r.fill(), 10u);
  PieceNode n{};
  n.id = 4;
  n.length = -5;
  // A negative length also clears what the record held before, so length() falls back to -1.
  EXPECT_EQ(r.fillFromNode(&n), -2);
  EXPECT_EQ(r.length(), -1);
  EXPECT_EQ(r.fillFromNode(nullptr), -1);
}

TEST(PieceQueue, UnlinkReportsNodesThatAreNotThere) {
  PieceQueue q;
  PieceNode* a = PieceNode::create();
  PieceNode* b = PieceNode::create();
  PieceNode* c = PieceNode::create();
  a->id = 1;
  b->id = 2;
  c->id = 3;
  q.append(a);
  q.append(c);
  q.insertAfter(a, b);
  EXPECT_EQ(q.count(), 3u);
  EXPECT_EQ(q.first()->next->id, 2u);
  EXPECT_EQ(q.unlink(b), 1);
  EXPECT_EQ(q.unlink(b), 0);
  // Null and the head both report 1 without removing anything. The count stays at 2, so a result
  // of 1 does not prove that a node was taken out.
  EXPECT_EQ(q.unlink(nullptr), 1);
  EXPECT_EQ(q.unlink(q.head()), 1);
  EXPECT_EQ(q.unlinkAfter(c, a), 0);  // a lies before c
  EXPECT_EQ(q.count(), 2u);
  // An unlinked node belongs to the caller again, so b is destroyed here while a and c are left to
  // the queue.
  PieceNode::destroy(b);
  c->data = static_cast<uint8_t*>(std::malloc(8));
  q.clearWithData();
  EXPECT_EQ(q.first(), nullptr);
}

}  // namespace
}  // namespace front
