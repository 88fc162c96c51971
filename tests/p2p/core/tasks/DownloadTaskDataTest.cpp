// A download task's data on a real disk: pieces checked against the seed and written out of
// order, HTTP ranges aligned to pieces (and the shared playlist kind's saved fragments), reads
// only as far as pieces are held, offsets past 4 GiB and across data files, completion once, a
// full disk, and lengths and indexes from outside checked first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <numeric>
#include <random>

#include "TaskTestSupport.h"
#include "p2p/core/tasks/BuildSeed.h"
#include "p2p/core/tasks/CCacheDataInMem.h"

using namespace tasktest;

namespace {

class DownloadTaskDataTest : public ::testing::Test {
protected:
    void TearDown() override { JoinSeedBuilds(); }

    // A task of `type` for `info`, known to the task manager, with its geometry set and, unless
    // `noFile`, its unfinished content file listed.
    TestTask* Make(int32_t type, const SeedInfo& info, bool noFile = false) {
        HASH hash = (type == 13 || type == 15) ? SharedHashOf(info) : HashOf("plain " + std::to_string(type));
        auto* task = new TestTask(hash, w.ContentPath(hash), type, "", "", "");
        task->Prepare(info);
        if (!noFile) task->AddFile(w.ContentPath(hash), int64_t(info.length));
        w.manager.Put(task);
        return task;
    }
    static int Write(CTask* task, uint32_t index, const SeedInfo& info, uint32_t seed = 7) {
        uint64_t n = TaskLimits::PieceLengthOf(info.length, info.pieceSize, index);
        std::vector<uint8_t> bytes = Content(uint64_t(index) * info.pieceSize, n, seed);
        return task->WriteData(bytes.data(), uint32_t(n), index, 0);
    }
    static int WriteHttp(CTask* task, uint64_t start, uint64_t length) {
        std::vector<uint8_t> bytes = Content(start, length);
        return task->WriteHttpData(bytes.data(), start, uint32_t(length));
    }
    static std::vector<uint8_t> Read(CTask* task, uint32_t index, uint32_t offset, uint32_t length, bool peer,
                                     int* result) {
        std::vector<uint8_t> buffer(length);
        *result = task->ReadData(buffer.data(), length, index, offset, peer);
        buffer.resize(*result > 0 ? size_t(*result) : 0);
        return buffer;
    }
    static std::vector<uint32_t> Held(CTask* task, uint64_t count) {
        std::vector<uint32_t> held;
        for (uint32_t i = 0; i < count; ++i)
            if (task->GetMem()->HasPiece(i)) held.push_back(i);
        return held;
    }

    TaskWorld w;
};

TEST_F(DownloadTaskDataTest, PiecesOutOfOrderCompleteOnce) {
    SeedInfo info = SeedOfContent(100000);  // 7 pieces
    TestTask* task = Make(13, info);
    const std::string path = w.ContentPath(task->GetHash());
    std::vector<uint32_t> order = {5, 0, 6, 2, 1, 4};
    for (uint32_t i : order) ASSERT_EQ(Write(task, i, info), int(TaskLimits::PieceLengthOf(info.length, info.pieceSize, i)));
    // A piece whose bytes are not the seed's: refused, not written, its request bit cleared.
    task->SetPieceRequested(3);
    const std::string before = ReadFile(w.MemPath(HashToHex(task->GetHash())));
    EXPECT_EQ(Write(task, 3, info, 99), -101);
    EXPECT_FALSE(task->IsPieceRequested(3));
    EXPECT_FALSE(task->GetMem()->HasPiece(3));
    EXPECT_EQ(ReadFile(w.MemPath(HashToHex(task->GetHash()))), before);
    EXPECT_EQ(w.events.Count(), 0u);
    // The right bytes complete the task: renamed, paused, shared, reported.
    EXPECT_EQ(Write(task, 3, info), 16384);
    EXPECT_TRUE(Exists(path));
    EXPECT_FALSE(Exists(path + ".!mv"));
    EXPECT_EQ(task->GetStatus(), CTask::PAUSE);
    EXPECT_EQ(w.pool.Count("ShareTask " + HashToHex(task->GetHash())), 1);
    ASSERT_EQ(w.events.Count(), 1u);
    EXPECT_EQ(w.events.events[0], std::make_pair(0, HashToHex(task->GetHash())));
    EXPECT_EQ(task->GetDownloadedBytes(), info.length);
    std::vector<uint8_t> content = Content(0, info.length);
    EXPECT_EQ(ReadFile(path), std::string(content.begin(), content.end()));
    // The same piece again: bytes rewritten, nothing counted, no second completion.
    EXPECT_EQ(Write(task, 3, info), 16384);
    EXPECT_EQ(task->GetDownloadedBytes(), info.length);
    EXPECT_EQ(w.events.Count(), 1u);
}

TEST_F(DownloadTaskDataTest, PieceIndexesAndLengthsFromOutsideAreCheckedFirst) {
    SeedInfo info = SeedOfContent(100000);
    TestTask* task = Make(13, info);
    std::vector<uint8_t> big(20000, 1);
    EXPECT_EQ(task->WriteData(big.data(), 16384, 7, 0), -1);            // past the last piece
    EXPECT_EQ(task->WriteData(big.data(), 16384, 0xFFFFFFFFu, 0), -1);  // far past it
    EXPECT_EQ(task->WriteData(big.data(), 1697, 6, 0), -1);             // longer than the last piece
    EXPECT_EQ(task->WriteData(big.data(), 16384, 0, 0xFFFFF000u), -1);  // an offset that wraps
    EXPECT_EQ(task->WriteData(nullptr, 16384, 0, 0), -1);
    EXPECT_TRUE(Held(task, 7).empty());
    EXPECT_FALSE(Exists(w.ContentPath(task->GetHash()) + ".!mv"));
    task->SetStatus(CTask::STOP);
    EXPECT_EQ(Write(task, 0, info), -1);
}

TEST_F(DownloadTaskDataTest, HttpRangeWritesWholePiecesAndTheShortLastOne) {
    SeedInfo info = SeedOfContent(1000000, 7, 262144);  // 4 pieces, the last of 213568
    TestTask* task = Make(13, info, true);
    w.files.PutSeed(HashToHex(task->GetHash()), info);
    const std::string hex = HashToHex(task->GetHash());
    EXPECT_EQ(WriteHttp(task, 200000, 800000), 1);
    EXPECT_EQ(Held(task, 4), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(w.pool.Count("SendHave " + hex), 3);
    int r = 0;
    EXPECT_TRUE(Read(task, 0, 200000, 100, false, &r).empty());  // the head was dropped
    EXPECT_EQ(r, 0);
    // A short range in the middle writes nothing.
    EXPECT_EQ(WriteHttp(task, 300000, 100), 0);
    // Piece 0 completes it; with a seed file it is shared, without a seed build.
    EXPECT_EQ(WriteHttp(task, 0, 262144), 2);
    EXPECT_EQ(w.pool.Count("ShareTask " + hex), 1);
    EXPECT_EQ(w.pool.Count("UnShareTask"), 0);
    std::vector<uint8_t> content = Content(0, info.length);
    EXPECT_EQ(ReadFile(w.ContentPath(task->GetHash())), std::string(content.begin(), content.end()));
    // Data past the content's end never reaches the disk.
    EXPECT_EQ(WriteHttp(task, 1000000, 5000), 0);
    EXPECT_EQ(FileSize(w.ContentPath(task->GetHash())), info.length);
}

TEST_F(DownloadTaskDataTest, SharedPlaylistSavesFragmentsAndMergesThem) {
    SeedInfo info = SeedOfContent(1000000, 7, 262144);
    TestTask* task = Make(15, info, true);
    M3u8SavedRanges& saved = task->GetPlaylist()->SavedRanges();
    EXPECT_EQ(WriteHttp(task, 200000, 800000), 1);
    EXPECT_EQ(Held(task, 4), (std::vector<uint32_t>{1, 2}));
    std::vector<M3u8Data> ranges = saved.Snapshot();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].start, 786432u);  // the tail
    EXPECT_EQ(ranges[0].data.size(), 213568u);
    EXPECT_EQ(ranges[1].start, 200000u);  // the head
    EXPECT_EQ(ranges[1].data.size(), 62144u);
    EXPECT_EQ(ranges[1].data, Content(200000, 62144));
    // A read runs from the held pieces into the saved tail, never past what is saved.
    int r = 0;
    std::vector<uint8_t> got = Read(task, 2, 0, 400000, false, &r);
    EXPECT_EQ(r, 400000);
    EXPECT_EQ(got, Content(524288, 400000));
    // Already saved: nothing to write.
    EXPECT_EQ(WriteHttp(task, 210000, 1000), 0);
    EXPECT_EQ(saved.Count(), 2u);
}

TEST_F(DownloadTaskDataTest, SharedPlaylistJoinsTouchingRangesIntoAPiece) {
    SeedInfo info = SeedOfContent(2000000, 7, 262144);
    TestTask* task = Make(15, info, true);
    M3u8SavedRanges& saved = task->GetPlaylist()->SavedRanges();
    EXPECT_EQ(WriteHttp(task, 0, 100000), 0);
    EXPECT_EQ(saved.Count(), 1u);
    EXPECT_EQ(WriteHttp(task, 100000, 200000), 1);
    EXPECT_EQ(Held(task, 8), (std::vector<uint32_t>{0}));
    std::vector<M3u8Data> ranges = saved.Snapshot();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].start, 262144u);
    EXPECT_EQ(ranges[0].data, Content(262144, 37856));
    // Ranges that overlap an old one from before merge the other way round.
    EXPECT_EQ(WriteHttp(task, 600000, 10000), 0);
    EXPECT_EQ(WriteHttp(task, 590000, 15000), 0);
    ranges = saved.Snapshot();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1].start, 590000u);
    EXPECT_EQ(ranges[1].data, Content(590000, 20000));
    // At most ten are kept, the oldest going first.
    for (int i = 0; i < 12; ++i) WriteHttp(task, 1000000 + uint64_t(i) * 1000, 10);
    EXPECT_EQ(saved.Count(), 10u);
    EXPECT_EQ(saved.Snapshot().front().start, 1002000u);
}

TEST_F(DownloadTaskDataTest, ReadsGoOnlyAsFarAsPiecesAreHeld) {
    SeedInfo info = SeedOfContent(4 * 65536, 7, 65536);
    TestTask* task = Make(13, info);
    ASSERT_EQ(Write(task, 0, info), 65536);
    ASSERT_EQ(Write(task, 2, info), 65536);
    int r = 0;
    EXPECT_EQ(Read(task, 0, 0, 200000, false, &r), Content(0, 65536));
    EXPECT_TRUE(Read(task, 0, 0, 200000, true, &r).empty());  // a peer gets nothing then
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Read(task, 2, 100, 1000, true, &r), Content(2 * 65536 + 100, 1000));
    EXPECT_EQ(task->GetUploadedBytes(), 1000u);
    EXPECT_TRUE(Read(task, 1, 0, 10, false, &r).empty());
    EXPECT_EQ(r, 0);
    Read(task, 4, 0, 10, false, &r);
    EXPECT_EQ(r, -2);  // at the end
    Read(task, 0xFFFFFFFFu, 0, 10, false, &r);
    EXPECT_EQ(r, -2);
    task->SetStatus(CTask::STOP);
    Read(task, 0, 0, 10, false, &r);
    EXPECT_EQ(r, -2);
}

TEST_F(DownloadTaskDataTest, OffsetsPastFourGiB) {
    // 5 GiB in pieces of 1 MiB; digests only for the pieces written.
    SeedInfo info;
    info.length = uint64_t(5) << 30;
    info.pieceSize = GetPieceSize(int64_t(info.length));
    ASSERT_EQ(info.pieceSize, 1u << 20);
    info.digests.assign(TaskLimits::PieceCountOf(info.length, info.pieceSize) * 20, 0);
    const uint32_t far = 4096 + 512;  // 4.5 GiB
    for (uint32_t i : {far, far + 1, far + 2}) {
        std::vector<uint8_t> piece = Content(uint64_t(i) << 20, 1u << 20);
        CSHA1::HashBuffer(piece.data(), piece.size(), &info.digests[i * 20]);
    }
    TestTask* task = Make(13, info);
    ASSERT_EQ(Write(task, far + 1, info), 1 << 20);
    ASSERT_EQ(WriteHttp(task, uint64_t(far) << 20, 1u << 20), 1);
    ASSERT_EQ(WriteHttp(task, uint64_t(far + 2) << 20, 1u << 20), 1);
    EXPECT_EQ(Held(task, far + 3), (std::vector<uint32_t>{far, far + 1, far + 2}));
    int r = 0;
    // A read across two piece boundaries, starting inside the first piece.
    std::vector<uint8_t> got = Read(task, far, 1000, 2u << 20, false, &r);
    EXPECT_EQ(got, Content((uint64_t(far) << 20) + 1000, 2u << 20));
    // The sparse file holds only what was written.
    EXPECT_LT(task->GetDiskUsage(), int64_t(8) << 20);
}

TEST_F(DownloadTaskDataTest, DataFilesTakeOnlyTheirOwnPart) {
    SeedInfo info = SeedOfContent(100000);  // pieces of 16384
    auto* task = new TestTask(HashOf("multi"), w.down + "multi", 1, "", "", "");
    w.manager.Put(task);
    task->Prepare(info);
    task->AddFile(w.down + "one", 40000);
    task->AddFile(w.down + "two", 60000);
    for (uint32_t i = 0; i < 7; ++i) ASSERT_GT(Write(task, i, info), 0) << i;  // piece 2 spans both
    EXPECT_EQ(FileSize(w.down + "one"), 40000u);
    EXPECT_EQ(FileSize(w.down + "two"), 60000u);
    std::vector<uint8_t> content = Content(0, 100000);
    EXPECT_EQ(ReadFile(w.down + "two"), std::string(content.begin() + 40000, content.end()));
    int r = 0;
    EXPECT_EQ(Read(task, 2, 0, 16384, false, &r), Content(32768, 16384));
}

TEST_F(DownloadTaskDataTest, FullDiskLeavesThePieceUnheldAndTheBytesInMemory) {
    SeedInfo info = SeedOfContent(100000);
    TestTask* task = Make(13, info, true);
    const std::string path = w.ContentPath(task->GetHash());
    ASSERT_EQ(symlink("/dev/full", (path + ".!mv").c_str()), 0);
    // The HTTP writer makes the data file, which cannot take the bytes.
    EXPECT_EQ(WriteHttp(task, 0, 3 * 16384), -3);
    EXPECT_TRUE(Held(task, 7).empty());
    std::vector<uint8_t> buffer(16384);
    EXPECT_EQ(CCacheDataInMem::Instance()->ReadCacheData(task->GetHash(), buffer.data(), 16384, 16384), 16384);
    EXPECT_EQ(buffer, Content(16384, 16384));
    // A piece from a peer: the same, and the piece is asked for again.
    task->SetPieceRequested(4);
    EXPECT_EQ(Write(task, 4, info), -3);
    EXPECT_FALSE(task->GetMem()->HasPiece(4));
    EXPECT_FALSE(task->IsPieceRequested(4));
    EXPECT_TRUE(CCacheDataInMem::Instance()->HasCachePiece(task->GetHash(), 4));
    EXPECT_EQ(w.events.Count(), 0u);
    CCacheDataInMem::Instance()->DeleteCacheByHash(task->GetHash());
}

TEST_F(DownloadTaskDataTest, FailedProgressWriteIsReportedAndRetried) {
    SeedInfo info = SeedOfContent(3 * 16384);
    TestTask* task = Make(13, info);
    ASSERT_EQ(Write(task, 0, info), 16384);
    ASSERT_EQ(Write(task, 1, info), 16384);
    w.files.flushResult = -3;
    // The last piece is on disk but its progress cannot be stored: no completion yet.
    EXPECT_EQ(Write(task, 2, info), -3);
    EXPECT_EQ(w.events.Count(), 0u);
    EXPECT_TRUE(Exists(w.ContentPath(task->GetHash()) + ".!mv"));
    w.files.flushResult = 0;
    EXPECT_EQ(Write(task, 2, info), 16384);
    EXPECT_EQ(w.events.Count(), 1u);
    EXPECT_TRUE(Exists(w.ContentPath(task->GetHash())));
}

TEST_F(DownloadTaskDataTest, HttpCompletionWithoutSeedBuildsOne) {
    SeedInfo info = SeedOfContent(50000);
    TestTask* task = Make(13, info, true);
    const std::string hex = HashToHex(task->GetHash());
    EXPECT_EQ(WriteHttp(task, 0, 50000), 2);
    EXPECT_EQ(w.pool.Count("UnShareTask " + hex), 1);
    JoinSeedBuilds();
    EXPECT_TRUE(Exists(w.SeedPath(hex)));
    EXPECT_EQ(w.pool.Count("ShareTask " + hex), 1);
    EXPECT_TRUE(task->IsSeedBuilding());
}

}  // namespace
