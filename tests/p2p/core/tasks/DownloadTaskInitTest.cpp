// A download task's kinds, names and initialisation from what lies on disk, per kind: resumed,
// complete, started afresh or refused, with what each case removes; and what its destruction
// leaves.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"

using namespace tasktest;

namespace {

// Plants content, progress, seed and playlist files on disk, builds a download task over them,
// calls Init and checks its result together with the files that survive. Init answers 1 for a
// complete task, 0 for one that resumes or starts afresh, and -1 for a refused one; its flag says
// whether resuming is wanted. The kind number given to the constructor decides what is consulted:
// 12 works from content and progress, 13 also weighs a seed, 14 and 15 depend on a playlist. Files
// have to be planted under the task's own hash before Init, or the task finds nothing.
constexpr uint64_t L = 100000;  // 7 pieces of 16384, the last of 1696
constexpr uint32_t P = 16384;

class DownloadTaskInitTest : public ::testing::Test {
protected:
    // The save path comes from the same hash as the paths in PutFiles, so a task made here meets
    // the files planted there.
    AutoPtr<CDownLoadTask> Http(int32_t type, const HASH& hash) {
        return AutoPtr<CDownLoadTask>(new CDownLoadTask(hash, w.ContentPath(hash), type, "http://127.0.0.1/o",
                                                        "http://127.0.0.1/k", "http://127.0.0.1/r"));
    }
    std::string Hex(const HASH& h) { return HashToHex(h); }
    // Sets up the fixture's own world; the table tests build a new world per row instead. The temp
    // file is shorter than L on purpose, and the partial progress marks pieces 0 and 1, which end
    // at byte 32767 and so lie inside its 50000 bytes.
    void PutFiles(const HASH& h, bool content, bool temp, bool mem, bool memComplete, bool seed) {
        const std::string path = w.ContentPath(h);
        if (content) WriteContentFile(path, L);
        if (temp) WriteContentFile(path + ".!mv", 50000);
        if (mem) WriteProgressFile(w.MemPath(Hex(h)), L, P, memComplete ? AllPieces(L, P) : std::vector<uint32_t>{0, 1});
        if (seed) w.files.PutSeed(Hex(h), info);
    }

    // Outlives the tasks a test makes: locals of the test body are destroyed before the fixture's
    // members, so a task's destructor still finds its folders.
    TaskWorld w;
    SeedInfo info = SeedOfContent(L);
    HASH h = HashOf("http://127.0.0.1/k");
};

// The path is split after its last '/', which stays with the folder; without a '/' the folder is
// empty. The seed form takes the name first and the folder second, and drops ".torrent" from the
// name.
TEST_F(DownloadTaskInitTest, NamesFromTheThreeConstructors) {
    CDownLoadTask byHash(h, "/a/b/F00D.vdata");
    EXPECT_EQ(byHash.GetType(), 1);
    EXPECT_EQ(byHash.GetSavePath(), "/a/b/");
    EXPECT_EQ(byHash.GetFileName(), "F00D.vdata");
    EXPECT_EQ(byHash.GetSeed()->GetSeedName(), Hex(h));
    CDownLoadTask bare(h, "F00D.vdata");
    EXPECT_EQ(bare.GetSavePath(), "");
    EXPECT_EQ(bare.GetFileName(), "F00D.vdata");

    CDownLoadTask bySeed("ABCD.torrent", w.down);
    EXPECT_EQ(bySeed.GetType(), 2);
    EXPECT_EQ(bySeed.GetSavePath(), w.down);
    EXPECT_EQ(bySeed.GetFileName(), "ABCD");
    EXPECT_EQ(bySeed.GetSeed()->GetSeedName(), "ABCD");
    // The progress store is already registered by construction, before Init has run.
    ASSERT_TRUE(w.files.progress.count("ABCD"));
    EXPECT_EQ(static_cast<TestProgress*>(bySeed.GetMem())->Path(), w.data + "ABCD.mem");
    EXPECT_EQ(bySeed.Init(true), 0);  // kinds 1 and 2 are set up from their seed elsewhere

    AutoPtr<CDownLoadTask> playlist = Http(15, h);
    EXPECT_NE(playlist->GetPlaylist(), nullptr);
    // The task is a temporary that dies at the end of this statement, so the pointer is compared
    // and never kept.
    EXPECT_EQ(Http(13, h)->GetPlaylist(), nullptr);
}

TEST_F(DownloadTaskInitTest, NamesThatLeaveTheirFolderAreRefused) {
    // A single subfolder, as in "a/b.torrent", is refused just like a climb out of the folder. The
    // constructor cannot report this, so it shows up as -1 from Init, where a well-formed seed
    // name gives 0.
    for (const char* name : {"../../etc/x.torrent", "a/b.torrent", "..", "tab\t.torrent", ""}) {
        CDownLoadTask task(name, w.down);
        EXPECT_EQ(task.Init(true), -1) << name;
    }
    CDownLoadTask dirOnly(h, w.down);  // a path ending in '/' names no file
    EXPECT_EQ(dirOnly.Init(true), -1);
}

TEST_F(DownloadTaskInitTest, PlainHttpTable) {
    // Rows are filled by position: the state on disk, the resume flag and the pending copy, then
    // the result and what may remain. The progress file decides completeness, not the size: a
    // content file with the full 100000 bytes is still refused and deleted when its progress lacks
    // pieces. A refusal also clears the leftovers, so a stray progress file with nothing beside it
    // goes too.
    struct Case {
        const char* what;
        bool content, temp, mem, memComplete, resume, copyPending;
        int result;
        bool contentLeft, tempLeft, memLeft;
    } cases[] = {
        {"nothing, resume", false, false, true, false, true, false, -1, false, false, false},
        {"nothing, full copy pending", false, false, false, false, true, true, 0, false, false, false},
        {"nothing, fresh", false, false, true, false, false, false, 0, false, false, false},
        {"complete content", true, false, true, true, true, false, 1, true, false, true},
        {"content, progress not complete", true, false, true, false, true, false, -1, false, false, false},
        {"content, no progress", true, false, false, false, true, false, -1, false, false, false},
        {"partial temp", false, true, true, false, true, false, 0, false, true, true},
        {"temp, no progress", false, true, false, false, true, false, -1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world per row keeps one row's leftovers from deciding the next. It is declared
        // before the task so that the task is destroyed first.
        TaskWorld world;
        HASH hash = HashOf(c.what);
        const std::string path = world.ContentPath(hash);
        if (c.content) WriteContentFile(path, L);
        if (c.temp) WriteContentFile(path + ".!mv", 50000);
        if (c.mem) WriteProgressFile(world.MemPath(Hex(hash)), L, P, c.memComplete ? AllPieces(L, P) : std::vector<uint32_t>{0});
        AutoPtr<CDownLoadTask> task(new CDownLoadTask(hash, path, 12, "", "", ""));
        if (c.copyPending) {
            // Starts from the task's current row, so only these two fields change. It has to be
            // stored before Init: with resume asked for and no file on disk, this pending copy is
            // what turns -1 into 0.
            TaskCfgRecord row = task->GetCfg();
            row.copyfullfile = 1;
            row.copystatus = 0;
            task->SetCfg(row);
        }
        EXPECT_EQ(task->Init(c.resume), c.result);
        EXPECT_EQ(Exists(path), c.contentLeft);
        EXPECT_EQ(Exists(path + ".!mv"), c.tempLeft);
        EXPECT_EQ(Exists(world.MemPath(Hex(hash))), c.memLeft);
        if (c.result == 1) {
            // Must be an ASSERT, since the next line indexes element 0; a failure here ends the
            // test and skips the remaining rows.
            ASSERT_EQ(task->DataFiles().size(), 1u);
            EXPECT_EQ(task->DataFiles()[0]->GetPath(), path);
            EXPECT_FALSE(task->IsUnfinished());
        }
        // Result 0 also covers fresh starts, which have no file yet; tempLeft narrows this to the
        // resumed row.
        if (c.result == 0 && c.tempLeft) {
            ASSERT_EQ(task->DataFiles().size(), 1u);
            EXPECT_EQ(task->DataFiles()[0]->GetPath(), path + ".!mv");
            // The file on disk has 50000 bytes, so a length of 100000 cannot have been read from
            // its size.
            EXPECT_EQ(task->GetSeed()->GetFileLength(), L);  // from the progress file
            EXPECT_TRUE(task->IsUnfinished());
        }
    }
}

// Every piece is marked but the file still has its temporary name, as when a task ends before the
// rename. Init does the rename itself and answers 1, so the caller has nothing left to download.
TEST_F(DownloadTaskInitTest, CompleteProgressWithAnUnfinishedNameIsFinishedAtStart) {
    const std::string path = w.ContentPath(h);
    WriteContentFile(path + ".!mv", L);
    WriteProgressFile(w.MemPath(Hex(h)), L, P, AllPieces(L, P));
    AutoPtr<CDownLoadTask> task = Http(12, h);
    EXPECT_EQ(task->Init(true), 1);
    EXPECT_TRUE(Exists(path));
    EXPECT_FALSE(Exists(path + ".!mv"));
    EXPECT_FALSE(task->IsUnfinished());
}

TEST_F(DownloadTaskInitTest, SharedHttpTable) {
    info = SeedOfContent(L);
    // For this kind the hash is computed from the seed, which lets Init tell a seed of other
    // content from the right one.
    const HASH shared = SharedHashOf(info);
    // A missing seed and a wrong one are different cases: complete content without a seed still
    // gives 1, while a seed that mismatches or fails to load gives -1 and costs the content,
    // progress and seed files. A fresh start gives 0 but removes the same files, even when the
    // content was complete and valid.
    struct Case {
        const char* what;
        bool content, temp, mem, memComplete, seed, badSeed, unloadable, resume;
        int result;
        bool contentLeft, tempLeft, memLeft, seedLeft;
    } cases[] = {
        {"complete, fresh start", true, false, true, true, true, false, false, false, 0, false, false, false, false},
        {"complete and valid", true, false, true, true, true, false, false, true, 1, true, false, true, true},
        {"complete, no seed", true, false, true, true, false, false, false, true, 1, true, false, true, false},
        {"seed of other content", true, false, true, true, true, true, false, true, -1, false, false, false, false},
        {"seed does not load", true, false, true, true, true, false, true, true, -1, false, false, false, false},
        {"content, progress gone", true, false, false, false, true, false, false, true, -1, false, false, false, false},
        {"content, progress partial", true, false, true, false, true, false, false, true, -1, false, false, false, false},
        {"temp without seed resumes", false, true, true, false, false, false, false, true, 0, false, true, true, false},
        {"temp, fresh start", false, true, true, false, true, false, false, false, 0, false, false, false, false},
        {"temp, seed of other content", false, true, true, false, true, true, false, true, -1, false, false, false, false},
        {"temp, no progress", false, true, false, false, true, false, false, true, -1, false, false, false, false},
        {"nothing", false, false, true, false, true, false, false, true, -1, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TaskWorld world;
        const std::string path = world.ContentPath(shared);
        const std::string hex = Hex(shared);
        if (c.content) WriteContentFile(path, L);
        if (c.temp) WriteContentFile(path + ".!mv", 50000);
        if (c.mem) WriteProgressFile(world.MemPath(hex), L, P, c.memComplete ? AllPieces(L, P) : std::vector<uint32_t>{0});
        // The wrong seed describes content of the same length L, so a check of the length alone
        // would let it through.
        if (c.seed) world.files.PutSeed(hex, c.badSeed ? SeedOfContent(L, 99) : info);
        // The seed file is present and only its loading fails, which keeps this row apart from the
        // one with no seed.
        if (c.unloadable) world.files.unloadable.insert(hex);
        AutoPtr<CDownLoadTask> task(new CDownLoadTask(shared, path, 13, "", "", ""));
        EXPECT_EQ(task->Init(c.resume), c.result);
        EXPECT_EQ(Exists(path), c.contentLeft);
        EXPECT_EQ(Exists(path + ".!mv"), c.tempLeft);
        EXPECT_EQ(Exists(world.MemPath(hex)), c.memLeft);
        EXPECT_EQ(Exists(world.SeedPath(hex)), c.seedLeft);
        if (c.unloadable) {
            // Deleting the file is not enough: the seed object in memory must be cleared too, or a
            // half-loaded seed would stay in the task.
            EXPECT_GE(static_cast<TestSeed*>(task->GetSeed())->clears, 1);
        }
    }
}

// The blocks share one world and one hash, so their order matters: the first ends with the
// playlist deleted, which is the state the second needs.
TEST_F(DownloadTaskInitTest, PlaylistKinds) {
    const std::string hex = Hex(h);
    auto playlistPath = [&] { return w.data + hex + ".m3u8"; };
    {
        WriteFile(playlistPath(), "#EXTM3U\n");
        AutoPtr<CDownLoadTask> task = Http(14, h);
        EXPECT_EQ(task->Init(true), 0);
        EXPECT_TRUE(Exists(playlistPath()));
        // Init is called again on the same task, so the fresh start must undo what the resume
        // before it set up. The resume after it then finds no playlist and is refused.
        EXPECT_EQ(task->Init(false), 0);  // a fresh start forgets the playlist
        EXPECT_FALSE(Exists(playlistPath()));
        EXPECT_EQ(task->Init(true), -1);
    }
    {
        // Type 15 without its playlist: everything of the task goes.
        PutFiles(h, true, false, true, true, true);
        AutoPtr<CDownLoadTask> task = Http(15, h);
        // Content and progress are both complete here, yet without the playlist that does not
        // count.
        EXPECT_EQ(task->Init(true), -1);
        EXPECT_FALSE(Exists(w.ContentPath(h)));
        EXPECT_FALSE(Exists(w.SeedPath(hex)));
        EXPECT_FALSE(Exists(w.MemPath(hex)));
    }
    {
        // With its playlist, a fresh start over an old content clears and removes everything.
        PutFiles(h, false, true, true, false, true);
        WriteFile(playlistPath(), "#EXTM3U\n");
        AutoPtr<CDownLoadTask> task = Http(15, h);
        EXPECT_EQ(task->Init(false), 0);
        EXPECT_FALSE(Exists(w.ContentPath(h) + ".!mv"));
        EXPECT_FALSE(Exists(w.SeedPath(hex)));
        EXPECT_FALSE(Exists(playlistPath()));
        EXPECT_GE(static_cast<TestPlaylist*>(task->GetPlaylist())->clears, 1);
    }
}

TEST_F(DownloadTaskInitTest, DestructionRemovesFilesOnlyWhenStopped) {
    // Kind 13 checks the seed against the hash, so the default h would make Init refuse the
    // planted seed and delete the files before destruction is reached.
    h = SharedHashOf(info);
    const std::string folder = w.root + "/own/";
    const std::string path = folder + Hex(h) + ".vdata";
    // The paused pass leaves its files behind and the stopped pass writes over them; mkdir then
    // fails on the existing folder, which does no harm as its result is not used.
    for (bool stop : {false, true}) {
        mkdir(folder.c_str(), 0700);
        WriteContentFile(path + ".!mv", 50000);
        WriteProgressFile(w.MemPath(Hex(h)), L, P, {0, 1});
        w.files.PutSeed(Hex(h), info);
        // A raw pointer lets the test choose the moment of destruction: Release is the step under
        // test, and the status must be set before it.
        auto* task = new CDownLoadTask(h, path, 13, "", "", "");
        ASSERT_EQ(task->Init(true), 0);
        task->SetStatus(stop ? CTask::STOP : CTask::PAUSE);
        task->Release();
        EXPECT_EQ(Exists(path + ".!mv"), !stop);
        EXPECT_EQ(Exists(w.MemPath(Hex(h))), !stop);
        EXPECT_EQ(Exists(w.SeedPath(Hex(h))), !stop);
        EXPECT_EQ(Exists(folder), !stop);  // an emptied folder goes too
    }
    // A folder that holds other files stays.
    mkdir(folder.c_str(), 0700);
    WriteFile(folder + "other", "x");
    // Init is never called here, so the clean-up at destruction must cope with a task that was
    // only constructed.
    auto* task = new CDownLoadTask(h, path, 12, "", "", "");
    task->SetStatus(CTask::STOP);
    task->Release();
    EXPECT_TRUE(Exists(folder + "other"));
}

TEST_F(DownloadTaskInitTest, StoppedTaskWithAFolderPathTakesNoUnrelatedFiles) {
    // A hash task given a folder as its file path: stopping it must not empty that folder.
    const std::string folder = w.root + "/movies";
    mkdir(folder.c_str(), 0700);
    WriteFile(folder + "/keep.mp4", "mine");
    // Split at its last '/', this path gives the file name "movies" inside w.root, so the name the
    // task would clean up is that of a folder with someone else's file in it.
    auto* task = new CDownLoadTask(h, folder, 12, "", "", "");
    task->SetStatus(CTask::STOP);
    task->Release();
    EXPECT_TRUE(Exists(folder + "/keep.mp4"));
}

}  // namespace
