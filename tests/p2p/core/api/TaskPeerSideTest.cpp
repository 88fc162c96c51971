// The task side with its peer tables over a real task manager and tasks in a temporary folder:
// metainfo taken from a peer, and the request slots of each peer through requests, answers,
// departures and silence.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "p2p/core/api/TaskPeerSide.h"
#include "p2p/core/tasks/BuildSeed.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskFileFactory.h"
#include "tests/p2p/core/tasks/TaskTestSupport.h"

using namespace tasktest;

namespace {

constexpr uint32_t kBlock = 8192;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

class TaskPeerSideTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The task's real metainfo, progress and data files.
        TaskLinks::SetFiles(CTaskFileFactory::Instance());
        TaskLinks::SetManager(&mgr);
        info = SeedOfContent(L, 5);
        hash = SharedHashOf(info);
        ASSERT_GE(mgr.CreateHttpTask(hash, w.ContentPath(hash), 13, "http://127.0.0.1/f", "key:f", "", false, nullptr), 0);
    }
    void TearDown() override {
        mgr.RemoveTask(hash);
        TaskLinks::SetManager(&w.manager);
        TaskLinks::SetFiles(&w.files);
    }

    std::string Metainfo(std::vector<uint8_t> digests) {
        return FormatSeedFile(L, "f", info.pieceSize, digests, "http://127.0.0.1:8090/", "0", nullptr);
    }
    bool Save(const std::string& bytes) {
        return side.SaveTorrentFile(hash, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    }
    // The task running in a mode that asks peers, and one peer holding every piece.
    void RunWithPeer(const KEY& key, const char* id) {
        ASSERT_TRUE(Save(Metainfo(info.digests)));
        ASSERT_EQ(0, mgr.SetTaskDownload(hash, w.root + "/copy.bin"));
        mgr.SetTaskState(hash, 1);
        mgr.UpdateDownloadMode(hash);
        ASSERT_GE(mgr.GetDownloadMode(hash), 1);
        AddPeer(key, id);
    }
    void AddPeer(const KEY& key, const char* id) {
        ASSERT_EQ(0, side.AddOnePeer(hash, key, key.ip, key.port, false, 0, 1, reinterpret_cast<const uint8_t*>(id), 1));
        std::vector<uint8_t> all((info.digests.size() / 20 + 7) / 8, 0xFF);
        side.SetPeerBitField(hash, key, all.data(), uint32_t(all.size()));
        side.SetPeerStatus(hash, key, 2);
    }
    std::vector<uint8_t> Block(uint32_t index, uint32_t begin, uint32_t length) {
        return Content(uint64_t(index) * info.pieceSize + begin, length, 5);
    }

    static constexpr uint64_t L = 3 * 65536 + 5000;
    TaskWorld w;
    CTaskMgr mgr;
    uint64_t now = 1000;
    CTaskPeerSide side{&mgr, [this] { return now; }};
    SeedInfo info;
    HASH hash;
};

TEST_F(TaskPeerSideTest, MetainfoFromAPeerIsKeptOnlyWhenItProvesTheTaskAndAgreesWithItsLength) {
    EXPECT_FALSE(side.LoadSeedFile(hash));
    std::vector<uint8_t> wrong = info.digests;
    wrong[7] ^= 1;
    EXPECT_FALSE(Save(Metainfo(wrong)));
    EXPECT_FALSE(Save("d4:infod6:lengthi5eee"));
    EXPECT_FALSE(Save(Metainfo(info.digests).substr(0, 40)));
    // Digests that prove the task with a length one byte short of the one the task learnt from
    // its URL: the last piece would never pass its check.
    mgr.ResetFileLength(hash, L);
    EXPECT_FALSE(Save(FormatSeedFile(L - 1, "f", info.pieceSize, info.digests, "http://127.0.0.1:8090/", "0", nullptr)));
    EXPECT_FALSE(side.LoadSeedFile(hash));

    const std::string good = Metainfo(info.digests);
    ASSERT_TRUE(Save(good));
    EXPECT_TRUE(side.LoadSeedFile(hash));
    uint32_t count = 0, piece = 0;
    uint64_t size = 0;
    ASSERT_TRUE(side.GetTaskShape(hash, count, piece, size));
    EXPECT_EQ(info.digests.size() / 20, count);
    EXPECT_EQ(info.pieceSize, piece);
    EXPECT_EQ(L, size);
    // The geometry came with it: an empty bitfield of the task's size.
    std::vector<uint8_t> bits;
    ASSERT_TRUE(side.GetTaskBitField(hash, bits));
    EXPECT_EQ((count + 7) / 8, bits.size());
    EXPECT_EQ(std::vector<uint8_t>(bits.size(), 0), bits);
    // And it is handed on as received.
    std::vector<uint8_t> out;
    ASSERT_TRUE(side.GetSeedData(hash, out));
    EXPECT_EQ(good, std::string(out.begin(), out.end()));
}

TEST_F(TaskPeerSideTest, RequestSlotsFollowRequestsAnswersDeparturesAndSilence) {
    const KEY a(inet_addr("127.0.0.1"), htons(7000), 5), b(inet_addr("127.0.0.1"), htons(7001), 6);
    RunWithPeer(a, "TAMM0057AAAAAAAAAAAA");
    EXPECT_EQ(2, side.GetFreeRequestSlots(hash, a));
    uint8_t r1[17], r2[17], r3[17];
    ASSERT_EQ(0, side.DownNextPiece(hash, a, r1));
    ASSERT_EQ(0, side.DownNextPiece(hash, a, r2));
    EXPECT_EQ(0, side.GetFreeRequestSlots(hash, a));
    EXPECT_EQ(3, side.GetPeerStatus(hash, a));  // both slots in use
    EXPECT_EQ(kBlock, be32(r1 + 13));
    EXPECT_NE(be32(r1 + 9), be32(r2 + 9));

    // An answer frees its slot.
    std::vector<uint8_t> first = Block(be32(r1 + 5), be32(r1 + 9), kBlock);
    EXPECT_EQ(0, side.WritePieceData(hash, a, first.data(), kBlock, be32(r1 + 5), be32(r1 + 9)));
    EXPECT_EQ(1, side.GetFreeRequestSlots(hash, a));
    EXPECT_EQ(2, side.GetPeerStatus(hash, a));
    EXPECT_EQ(kBlock, side.BytesFromPeers(hash));

    // A peer that leaves gives its outstanding block back: the next peer is asked for it.
    AddPeer(b, "TAMM0057BBBBBBBBBBBB");
    EXPECT_EQ(0, side.DelOnePeer(hash, a));
    EXPECT_EQ(-1, side.GetPeerStatus(hash, a));
    ASSERT_EQ(0, side.DownNextPiece(hash, b, r3));
    EXPECT_EQ(be32(r2 + 5), be32(r3 + 5));
    EXPECT_EQ(be32(r2 + 9), be32(r3 + 9));

    // A peer that stays silent gets its slots back after the time-out, not before.
    now += CTaskPeerSide::kSlotTimeoutMs - 1;
    side.OnTimer();
    EXPECT_EQ(1, side.GetFreeRequestSlots(hash, b));
    now += 2;
    side.OnTimer();
    EXPECT_EQ(2, side.GetFreeRequestSlots(hash, b));

    // A block nobody asked for is not written, even one that is right.
    const uint32_t index = be32(r3 + 5);
    std::vector<uint8_t> unasked = Block(index ^ 1, 0, kBlock);
    EXPECT_EQ(0, side.WritePieceData(hash, b, unasked.data(), kBlock, index ^ 1, 0));
    EXPECT_EQ(kBlock, side.BytesFromPeers(hash));
    // Every block of a piece, each answered as asked, completes and verifies it.
    int result = 0;
    for (int i = 0; i < 64 && !side.HasVerifiedPiece(hash, index); ++i) {
        uint8_t r[17];
        ASSERT_EQ(0, side.DownNextPiece(hash, b, r));
        std::vector<uint8_t> block = Block(be32(r + 5), be32(r + 9), be32(r + 13));
        result = side.WritePieceData(hash, b, block.data(), be32(r + 13), be32(r + 5), be32(r + 9));
        ASSERT_GE(result, 0);
    }
    EXPECT_TRUE(side.HasVerifiedPiece(hash, index));
    // A piece whose bytes are wrong fails its check.
    uint32_t other = 0;
    for (int i = 0; i < 64 && result != -101; ++i) {
        uint8_t r[17];
        ASSERT_EQ(0, side.DownNextPiece(hash, b, r));
        other = be32(r + 5);
        std::vector<uint8_t> block(be32(r + 13), 0x55);
        result = side.WritePieceData(hash, b, block.data(), uint32_t(block.size()), other, be32(r + 9));
    }
    EXPECT_EQ(-101, result);
    EXPECT_FALSE(side.HasVerifiedPiece(hash, other));
}

// A stranger connected to the task sends its own bytes for a block another peer was asked for
// while the piece fills: they are dropped, the asked peer's bytes complete the piece byte for
// byte, and the asked peer is not blamed.
TEST_F(TaskPeerSideTest, BlocksNobodyAskedForNeverSpoilAPieceInProgress) {
    const KEY honest(inet_addr("127.0.0.1"), htons(7100), 5), liar(inet_addr("127.0.0.1"), htons(7101), 6);
    RunWithPeer(honest, "TAMM0057HHHHHHHHHHHH");
    AddPeer(liar, "TAMM0057LLLLLLLLLLLL");
    uint8_t r[17];
    ASSERT_EQ(0, side.DownNextPiece(hash, honest, r));
    const uint32_t index = be32(r + 5);
    std::vector<uint8_t> poison(kBlock, 0x5A);
    for (uint32_t begin = 0; begin < info.pieceSize; begin += kBlock)
        EXPECT_EQ(0, side.WritePieceData(hash, liar, poison.data(), kBlock, index, begin));
    EXPECT_EQ(0u, side.BytesFromPeers(hash));
    std::vector<uint8_t> block = Block(index, be32(r + 9), be32(r + 13));
    int result = side.WritePieceData(hash, honest, block.data(), be32(r + 13), index, be32(r + 9));
    for (int i = 0; i < 64 && result == 0 && !side.HasVerifiedPiece(hash, index); ++i) {
        ASSERT_EQ(0, side.DownNextPiece(hash, honest, r));
        block = Block(be32(r + 5), be32(r + 9), be32(r + 13));
        result = side.WritePieceData(hash, honest, block.data(), be32(r + 13), be32(r + 5), be32(r + 9));
    }
    ASSERT_TRUE(side.HasVerifiedPiece(hash, index)) << result;
    EXPECT_GE(side.GetPeerStatus(hash, honest), 0);  // still a peer of the task
    std::vector<uint8_t> stored(info.pieceSize);
    ASSERT_EQ(int(stored.size()),
              mgr.ReadData(hash, stored.data(), int(stored.size()), uint64_t(index) * info.pieceSize, false));
    EXPECT_TRUE(stored == Block(index, 0, info.pieceSize));
}

}  // namespace

TEST_F(TaskPeerSideTest, BytesCountAsSentToPeersOnlyOnceTheyAreSent) {
    const KEY a(inet_addr("127.0.0.1"), htons(7000), 5);
    RunWithPeer(a, "TAMM0057AAAAAAAAAAAA");
    uint8_t r[17];
    ASSERT_EQ(0, side.DownNextPiece(hash, a, r));
    const uint32_t index = be32(r + 5);
    for (int i = 0; i < 64 && !side.HasVerifiedPiece(hash, index); ++i) {
        if (i > 0) {
            ASSERT_EQ(0, side.DownNextPiece(hash, a, r));
        }
        std::vector<uint8_t> block = Block(be32(r + 5), be32(r + 9), be32(r + 13));
        ASSERT_GE(side.WritePieceData(hash, a, block.data(), be32(r + 13), be32(r + 5), be32(r + 9)), 0);
    }
    ASSERT_TRUE(side.HasVerifiedPiece(hash, index));
    AutoPtr<CTask> task;
    ASSERT_TRUE(mgr.FindTask(hash, task));

    // Read for a peer, then the send fails: nothing left, nothing is counted.
    const uint64_t at = uint64_t(index) * info.pieceSize;
    std::vector<uint8_t> out(kBlock);
    ASSERT_EQ(int32_t(kBlock), side.ReadPiece(hash, at + 4096, out.data(), kBlock));
    EXPECT_EQ(Block(index, 4096, kBlock), out);
    EXPECT_EQ(0u, task->GetUploadedBytes());
    const uint64_t notHeld = index == 0 ? info.pieceSize : 0;
    EXPECT_EQ(0, side.ReadPiece(hash, notHeld, out.data(), kBlock));

    // What went out counts, for the task and its peer table.
    side.AddUploadBytes(hash, a, int32_t(kBlock + 13));
    EXPECT_EQ(uint64_t(kBlock + 13), task->GetUploadedBytes());
    EXPECT_EQ(uint64_t(kBlock + 13), side.BytesToPeers(hash));
}
