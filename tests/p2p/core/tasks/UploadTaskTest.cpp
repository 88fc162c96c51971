// The upload task over real files: its names, when a seed is trusted, rebuilt or given up, its
// hash for the engine's own and for foreign seeds, multi-file layouts (names checked against
// the save folder), reads of only what it holds, and no writes.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"
#include "p2p/core/tasks/CUpLoadTask.h"

using namespace tasktest;

namespace {

class UploadTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        share = w.root + "/share/";
        mkdir(share.c_str(), 0700);
        path = share + "movie.mp4";
        WriteContentFile(path, L);
        own = SeedOfContent(L);
        own.announce = "http://127.0.0.1:8090/";
        w.files.builtSeed = own;
        name = CUpLoadTask::SeedNameOf(path);
    }
    AutoPtr<CUpLoadTask> Make() { return AutoPtr<CUpLoadTask>(new CUpLoadTask(path, "http://127.0.0.1/ad")); }
    int Read(CTask* task, uint32_t index, uint32_t offset, uint32_t length, std::vector<uint8_t>& out) {
        out.assign(length, 0);
        int r = task->ReadData(out.data(), length, index, offset, true);
        out.resize(r > 0 ? size_t(r) : 0);
        return r;
    }

    static constexpr uint64_t L = 100000;
    TaskWorld w;
    std::string share, path, name;
    SeedInfo own;
};

TEST_F(UploadTaskTest, NamesFollowTheSharedPath) {
    EXPECT_EQ(CUpLoadTask::SeedNameOf("/a/b/movie.mp4"), "_a_b_movie.mp4");
    EXPECT_EQ(CUpLoadTask::SeedNameOf("C:/x"), "C__x");
    AutoPtr<CUpLoadTask> task = Make();
    EXPECT_EQ(task->GetType(), 3);
    EXPECT_EQ(task->GetSavePath(), share);
    EXPECT_EQ(task->GetFileName(), "movie.mp4");
    EXPECT_EQ(task->GetSeed()->GetSeedName(), name);
    EXPECT_EQ(static_cast<TestProgress*>(task->GetMem())->Path(), w.data + name + ".mem");
}

TEST_F(UploadTaskTest, MissingFileRemovesTheSeedAndProgress) {
    w.files.PutSeed(name, own);
    WriteFile(w.MemPath(name), "x");
    unlink(path.c_str());
    EXPECT_EQ(Make()->Init(false), -1);
    EXPECT_FALSE(Exists(w.SeedPath(name)));
    EXPECT_FALSE(Exists(w.MemPath(name)));
}

TEST_F(UploadTaskTest, AMatchingSeedIsSharedWithoutRebuilding) {
    w.files.PutSeed(name, own);
    AutoPtr<CUpLoadTask> task = Make();
    ASSERT_EQ(task->Init(true), 0);
    EXPECT_TRUE(w.files.builds.empty());
    EXPECT_EQ(task->GetType(), 3);
    EXPECT_EQ(task->GetStatus(), CTask::RUNNING);
    EXPECT_EQ(task->GetHash(), SharedHashOf(own));
    ASSERT_EQ(task->DataFiles().size(), 1u);
    EXPECT_EQ(task->DataFiles()[0]->GetPath(), path);
    EXPECT_TRUE(task->IsFinished());
    EXPECT_FALSE(Exists(w.MemPath(name)));  // the complete progress stays in memory
    // Asked for its metainfo (as the peer wire does), it keeps the complete record it has.
    EXPECT_TRUE(task->LoadSeedFile());
    EXPECT_TRUE(task->IsFinished());
    EXPECT_TRUE(task->GetMem()->HasPiece(0));
}

TEST_F(UploadTaskTest, SeedIsBuiltRebuiltOrGivenUp) {
    {
        // No seed and the no-build flag: nothing left behind.
        EXPECT_EQ(Make()->Init(true), -1);
        EXPECT_FALSE(Exists(w.SeedPath(name)));
        EXPECT_FALSE(Exists(w.MemPath(name)));
        EXPECT_TRUE(w.files.builds.empty());
    }
    {
        // No seed: one is built from the file, with the task's names and URLs.
        AutoPtr<CUpLoadTask> task = Make();
        ASSERT_EQ(task->Init(false), 0);
        ASSERT_EQ(w.files.builds.size(), 1u);
        EXPECT_EQ(w.files.builds[0].dataPath, path);
        EXPECT_EQ(w.files.builds[0].fileName, "movie.mp4");
        EXPECT_EQ(w.files.builds[0].seedPath, w.data + name);
        EXPECT_EQ(w.files.builds[0].adUrl, "http://127.0.0.1/ad");
        EXPECT_EQ(w.files.builds[0].trackerUrl, "http://127.0.0.1:8090");
    }
    {
        // The file changed size since: rebuilt even with the no-build flag.
        WriteContentFile(path, L + 10);
        w.files.builtSeed = SeedOfContent(L + 10);
        w.files.builtSeed.announce = own.announce;
        AutoPtr<CUpLoadTask> task = Make();
        ASSERT_EQ(task->Init(true), 0);
        EXPECT_EQ(w.files.builds.size(), 2u);
        EXPECT_EQ(task->GetSeed()->GetFileLength(), L + 10);
    }
    {
        // A build that fails gives up and leaves no seed.
        unlink(w.SeedPath(name).c_str());
        w.files.buildResult = -1;
        EXPECT_EQ(Make()->Init(false), -1);
        EXPECT_FALSE(Exists(w.SeedPath(name)));
    }
}

TEST_F(UploadTaskTest, SharingTheSameContentTwiceFails) {
    w.files.PutSeed(name, own);
    AutoPtr<CUpLoadTask> first = Make();
    ASSERT_EQ(first->Init(true), 0);
    first->AddRef();
    w.manager.Put(first.Get());
    EXPECT_EQ(Make()->Init(true), -1);
    EXPECT_TRUE(Exists(w.SeedPath(name)));  // the first task's seed stays
    EXPECT_TRUE(w.manager.IsTaskExist(first->GetHash()));
}

TEST_F(UploadTaskTest, ForeignSeedListsItsFilesInsideTheSaveFolder) {
    WriteContentFile(share + "part1", 30000);
    mkdir((share + "sub").c_str(), 0700);
    std::vector<uint8_t> second = Content(0, 70000, 11);
    WriteFile(share + "sub/part2", std::string(second.begin(), second.end()));
    SeedInfo foreign = SeedOfContent(L);
    foreign.announce = "http://tracker.elsewhere/announce";
    foreign.info = {'d', '4', ':', 'n', 'a', 'm', 'e', 'e'};
    foreign.files = {{"part1", 30000}, {"sub/part2", 70000}};
    w.files.PutSeed(name, foreign);
    AutoPtr<CUpLoadTask> task = Make();
    ASSERT_EQ(task->Init(true), 0);
    EXPECT_EQ(task->GetType(), 4);
    EXPECT_EQ(task->GetHash(), HashOf(foreign.info.data(), foreign.info.size()));
    ASSERT_EQ(task->DataFiles().size(), 2u);
    // A read spanning the two files returns bytes of both, in order.
    std::vector<uint8_t> got;
    ASSERT_EQ(Read(task.Get(), 1, 29000 - 16384, 2000, got), 2000);
    std::vector<uint8_t> expect = Content(29000, 1000);
    std::vector<uint8_t> tail = Content(0, 1000, 11);
    expect.insert(expect.end(), tail.begin(), tail.end());
    EXPECT_EQ(got, expect);
    EXPECT_EQ(task->GetUploadedBytes(), 2000u);
}

TEST_F(UploadTaskTest, ForeignFileNamesThatLeaveTheFolderAreRefused) {
    ASSERT_EQ(symlink("/tmp", (share + "link").c_str()), 0);
    const std::vector<std::vector<std::pair<std::string, int64_t>>> layouts = {
        {{"../escape", 50000}, {"b", 50000}},
        {{"/etc/passwd", 50000}, {"b", 50000}},
        {{"a//b", 50000}, {"b", 50000}},
        {{"a\\..\\b", 50000}, {"b", 50000}},
        {{"link/x", 50000}, {"b", 50000}},
        {{"a", 50000}, {"b", 40000}},   // sizes do not add up to the length
        {{"a", 60000}, {"b", -10000}},  // a negative size
        {{"a", 1ll << 62}, {"b", 50000}},
    };
    for (const auto& files : layouts) {
        SeedInfo foreign = SeedOfContent(L);
        foreign.announce = "http://tracker.elsewhere/";
        foreign.info = {'x'};
        foreign.files = files;
        w.files.PutSeed(name, foreign);
        EXPECT_EQ(Make()->Init(true), -1) << files[0].first;
        EXPECT_FALSE(Exists(w.SeedPath(name)));
    }
}

TEST_F(UploadTaskTest, ReadsOnlyWhatTheFileHoldsAndTakesNoData) {
    w.files.PutSeed(name, own);
    AutoPtr<CUpLoadTask> task = Make();
    ASSERT_EQ(task->Init(true), 0);
    std::vector<uint8_t> got;
    // Inside the last piece, asking for more than is left.
    EXPECT_EQ(Read(task.Get(), 6, 100, 5000, got), 1596);
    EXPECT_EQ(got, Content(6 * 16384 + 100, 1596));
    EXPECT_EQ(Read(task.Get(), 6, 1696, 10, got), -2);  // exactly at the end
    EXPECT_EQ(Read(task.Get(), 0xFFFFFFFFu, 0, 10, got), -2);
    EXPECT_EQ(Read(task.Get(), 0, 0, 0, got), -2);
    uint8_t byte = 0;
    EXPECT_EQ(task->WriteData(&byte, 1, 0, 0), -1);
    EXPECT_EQ(task->WriteHttpData(&byte, 0, 1), -1);
    task->RemoveTaskFiles();
    EXPECT_FALSE(Exists(w.SeedPath(name)));
    EXPECT_TRUE(Exists(path));
}

}  // namespace
