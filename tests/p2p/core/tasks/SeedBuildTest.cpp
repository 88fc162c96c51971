// Seed building after a shared HTTP download: the seed's bytes, the piece geometry, a download
// of a stand-in HTTP file by ranges ending in a built and shared seed, and the ways a build ends
// without one.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"
#include "p2p/core/tasks/BuildSeed.h"
#include "support/RawHttp.h"
#include "support/StandinFixture.h"
#include "tools/standin/Files.h"

using namespace tasktest;

namespace {

// Runs a task from its last stored byte to a built seed, or to one of the outcomes where no seed
// remains. Completing an HTTP download through WriteHttpData starts a build, so the tests write
// content, call JoinSeedBuilds and only then look at the seed path, the task type and the calls
// recorded by the pool and store. Without that join the checks would race the build. TearDown
// joins again so that no build outlives the world its task refers to. Two plain tests pin the
// piece arithmetic and the seed's byte layout that the build tests rely on.
class SeedBuildTest : public ::testing::Test {
protected:
    void TearDown() override { JoinSeedBuilds(); }

    // A type-13 (or 15) task without a seed, its geometry known, its content written in full.
    TestTask* Downloaded(const SeedInfo& content, const HASH& hash, int32_t type = 13) {
        auto* task = new TestTask(hash, w.ContentPath(hash), type, "", "", "");
        // Only length and piece size are handed over. The digests stay out, so the task has no
        // seed to start with and has to build one.
        SeedInfo geometry;
        geometry.length = content.length;
        geometry.pieceSize = content.pieceSize;
        task->Prepare(geometry);
        w.manager.Put(task);
        std::vector<uint8_t> bytes = Content(0, content.length);
        // A result of 2 means this write completed the content, which is also what sets the build
        // going. The task therefore has to be prepared and in the manager beforehand.
        EXPECT_EQ(task->WriteHttpData(bytes.data(), 0, uint32_t(bytes.size())), 2);
        return task;
    }

    TaskWorld w;
};

TEST_F(SeedBuildTest, PieceGeometry) {
    struct Case {
        uint64_t length;
        uint32_t pieceSize;
    } cases[] = {{2097152, 16384}, {3145728, 16384}, {104857600, 131072}, {1073741824, 524288}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetPieceSize(int64_t(c.length)), c.pieceSize) << c.length;
    }
    EXPECT_EQ(TaskLimits::PieceCountOf(104857600, 131072), 800u);
    // 61 full pieces cover 999424 bytes, so 1000000 bytes need a 62nd piece holding the remaining
    // 576.
    EXPECT_EQ(TaskLimits::PieceCountOf(1000000, 16384), 62u);
    EXPECT_EQ(TaskLimits::PieceLengthOf(1000000, 16384, 61), 576u);
}

TEST_F(SeedBuildTest, SeedBytes) {
    // 20000 bytes at 16384 make two pieces, and two 20-byte SHA-1 digests give the 40 bytes
    // announced by "6:pieces40:".
    std::vector<uint8_t> digests(40, 0xAB);
    std::string seed = FormatSeedFile(20000, "a.vdata", 16384, digests, "http://t.example/", "1700000000");
    std::string head = "d8:encoding3:GBK4:infod6:lengthi20000e4:name7:a.vdata12:piece lengthi16384e6:pieces40:";
    ASSERT_EQ(seed.compare(0, head.size(), head), 0);
    EXPECT_EQ(seed.substr(head.size(), 40), std::string(40, char(0xAB)));
    // The first "e" closes the info dictionary and the last one the whole file. The date is
    // written as a string with its length in front, not as a bencoded integer.
    EXPECT_EQ(seed.substr(head.size() + 40), "e8:announce17:http://t.example/13:creation date10:1700000000e");
    // 62 pieces of 20 bytes each: the length prefix has to grow to four digits.
    std::vector<uint8_t> table(1240, 0);
    std::string big = FormatSeedFile(1000000, "b", 16384, table, "", "1");
    EXPECT_NE(big.find("6:pieces1240:"), std::string::npos);
}

TEST_F(SeedBuildTest, DownloadOfAStandinFileEndsInASharedSeed) {
    const uint64_t L = 3000000;
    std::vector<uint8_t> content = Content(0, L);
    // Piece-aligned ranges of the stand-in's file, the last one reaching its end; the service is
    // stopped before the task writes, so its thread is done with every connection.
    std::vector<std::pair<uint64_t, std::string>> ranges;
    {
        standin::Service::Options options;
        options.features = {"files"};
        testsupport::StandinFixture standin(options);
        auto files = standin.service().feature<standin::Files>("files");
        files->put("movie.bin", std::string(content.begin(), content.end()));
        // 64 pieces are 1048576 bytes, so the 3000000 bytes take three requests, the last one for
        // 902848 bytes.
        const uint64_t chunk = 64 * 16384;
        for (uint64_t start = 0; start < L; start += chunk) {
            // HTTP range ends are inclusive, hence the minus one here and the plus one in the body
            // size check.
            uint64_t end = std::min(L, start + chunk) - 1;
            testsupport::RawHttpReply reply = testsupport::rawHttp(
                standin.port("http"), "GET", "/files/movie.bin", "",
                {{"Range", "bytes=" + std::to_string(start) + "-" + std::to_string(end)}});
            ASSERT_EQ(reply.status, 206);
            ASSERT_EQ(reply.headers["content-range"],
                      "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(L));
            ASSERT_EQ(reply.body.size(), end - start + 1);
            ranges.emplace_back(start, reply.body);
        }
        EXPECT_EQ(files->requestCount("movie.bin"), 3);
    }
    SeedInfo seed = SeedOfContent(L);
    // The chunk size above and the expected seed below both assume this piece size, so the test
    // stops here if it differs.
    ASSERT_EQ(seed.pieceSize, 16384u);
    const HASH hash = SharedHashOf(seed);

    auto* task = new TestTask(hash, w.ContentPath(hash), 13, "", "", "");
    SeedInfo geometry;
    geometry.length = L;
    geometry.pieceSize = seed.pieceSize;
    task->Prepare(geometry);
    w.manager.Put(task);
    int last = 0;
    for (const auto& range : ranges) {
        last = task->WriteHttpData(reinterpret_cast<const uint8_t*>(range.second.data()), range.first,
                                   uint32_t(range.second.size()));
        // Writes before the last may return 1, stored but not complete. Completion is checked
        // after the loop.
        ASSERT_GE(last, 1);
    }
    EXPECT_EQ(last, 2);
    JoinSeedBuilds();

    const std::string hex = HashToHex(hash);
    std::string bytes = ReadFile(w.SeedPath(hex));
    std::string expected = FormatSeedFile(L, hex + ".vdata", 16384, seed.digests, "http://127.0.0.1:8090/", "");
    // Everything up to the creation date, which is the time of the build.
    std::string stem = expected.substr(0, expected.size() - std::string("0:e").size());
    ASSERT_EQ(bytes.compare(0, stem.size(), stem), 0);
    std::string date = bytes.substr(stem.size());
    // The shortest filled date is four characters: a length digit, the colon, one character and
    // the closing "e".
    ASSERT_GE(date.size(), 4u);
    EXPECT_EQ(date.back(), 'e');
    EXPECT_NE(date.find(':'), std::string::npos);
    std::vector<std::string> calls = w.pool.Calls();
    ASSERT_EQ(calls.size(), 2u);
    // The order matters: the finished task is first withdrawn from sharing, then shared again once
    // its seed exists.
    EXPECT_EQ(calls[0], "UnShareTask " + hex);
    EXPECT_EQ(calls[1], "ShareTask " + hex);
    EXPECT_EQ(ReadFile(w.ContentPath(hash)), std::string(content.begin(), content.end()));
}

TEST_F(SeedBuildTest, ContentOfAnotherHashDowngradesTheSharedHttpKind) {
    SeedInfo content = SeedOfContent(70000);
    // The bytes are complete, but their piece digests do not hash to the task's HASH, so no seed
    // may be kept under that name.
    TestTask* task = Downloaded(content, HashOf("not the content's hash"));
    JoinSeedBuilds();
    EXPECT_FALSE(Exists(w.SeedPath(HashToHex(task->GetHash()))));
    EXPECT_EQ(task->GetType(), 12);
    ASSERT_EQ(w.store.updated.size(), 1u);
    EXPECT_EQ(w.store.updated[0], HashToHex(task->GetHash()) + " 12");
    EXPECT_EQ(w.pool.Count("UnShareTask"), 2);  // at completion and at the downgrade
    // The playlist kind keeps its type.
    TestTask* playlist = Downloaded(content, HashOf("another"), 15);
    JoinSeedBuilds();
    EXPECT_EQ(playlist->GetType(), 15);
}

TEST_F(SeedBuildTest, ASeedThatDoesNotLoadIsRemoved) {
    SeedInfo content = SeedOfContent(70000);
    const HASH hash = SharedHashOf(content);
    // Here the hash does match the content. The load failure alone has to cause the removal and
    // the change to type 12.
    w.files.unloadable.insert(HashToHex(hash));
    TestTask* task = Downloaded(content, hash);
    JoinSeedBuilds();
    EXPECT_FALSE(Exists(w.SeedPath(HashToHex(hash))));
    EXPECT_EQ(task->GetType(), 12);
    EXPECT_EQ(w.pool.Count("ShareTask"), 0);
}

TEST_F(SeedBuildTest, BuildsAtMostOnceAndStopsWithTheTaskOrTheEngine) {
    SeedInfo content = SeedOfContent(70000);
    const HASH hash = SharedHashOf(content);
    TestTask* task = Downloaded(content, hash);
    JoinSeedBuilds();
    ASSERT_TRUE(Exists(w.SeedPath(HashToHex(hash))));
    // With the first seed deleted, a second build would show itself by bringing the file back.
    unlink(w.SeedPath(HashToHex(hash)).c_str());
    // True does not mean that a seed gets written: this call returns it and the file stays absent.
    ASSERT_TRUE(StartBuildSeed(task));
    JoinSeedBuilds();
    EXPECT_FALSE(Exists(w.SeedPath(HashToHex(hash))));

    // A stopped task builds nothing (completed by peers' pieces, which starts no build).
    SeedInfo other = SeedOfContent(70000, 3);
    auto* stopped = new TestTask(SharedHashOf(other), w.ContentPath(SharedHashOf(other)), 13, "", "", "");
    w.manager.Put(stopped);
    // Unlike in Downloaded, the digests are passed too, and the data file is added by hand.
    stopped->Prepare(other);
    stopped->AddFile(w.ContentPath(stopped->GetHash()), int64_t(other.length));
    // 70000 bytes are five pieces: four of 16384 bytes and a last one of 4464.
    for (uint32_t i = 0; i < 5; ++i) {
        std::vector<uint8_t> piece = Content(i * 16384ull, TaskLimits::PieceLengthOf(other.length, 16384, i), 3);
        ASSERT_GT(stopped->WriteData(piece.data(), uint32_t(piece.size()), i, 0), 0);
    }
    ASSERT_FALSE(stopped->IsUnfinished());
    // The content is already complete at this point, so the stopped state is what keeps the build
    // from producing a seed.
    stopped->SetStatus(CTask::STOP);
    ASSERT_TRUE(StartBuildSeed(stopped));
    JoinSeedBuilds();
    EXPECT_FALSE(Exists(w.SeedPath(HashToHex(stopped->GetHash()))));
    // Nor does one while the engine goes down.
    TaskLinks::SetRunningProbe([] { return false; });
    TestTask* down = Downloaded(SeedOfContent(70000, 5), SharedHashOf(SeedOfContent(70000, 5)));
    JoinSeedBuilds();
    EXPECT_FALSE(Exists(w.SeedPath(HashToHex(down->GetHash()))));
}

}  // namespace
