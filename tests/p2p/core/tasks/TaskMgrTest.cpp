// The task table over real tasks in a temporary folder, with its rows in a real SQLite file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "TaskTestSupport.h"
#include "p2p/core/tasks/CDbTaskConfig.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/CUpLoadTask.h"
#include "p2p/core/tasks/TaskAdmission.h"

using namespace tasktest;

namespace {

// Drives a task manager, its SQLite rows and its lookups by hash, key URL and path together, so
// that a change to one can be checked against the others. Tests add tasks through
// AddTaskCheckSpace, which is passed no manager or store, so SetUp must first point TaskLinks at
// this fixture's own. Expectations then compare the manager's answers with rows read back from the
// database. TearDown hands the links back to the TaskWorld's manager and store before the members
// they pointed to are destroyed.
class TaskMgrTest : public ::testing::Test {
protected:
    // The database is opened before it is linked, so no task can reach a closed store. A failed
    // open ends SetUp and gtest skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_EQ(0, db.OpenDataBase(w.data + "TaskCfg.db"));
        TaskLinks::SetConfigStore(&db);
        TaskLinks::SetManager(&mgr);
    }
    void TearDown() override {
        TaskLinks::SetManager(&w.manager);
        TaskLinks::SetConfigStore(&w.store);
    }
    // The hash comes from the name alone, so the same name given twice means the same task.
    // Returns 0 for a new task and 2 for one already held.
    int Add(const std::string& name, int type = 13) {
        HASH h = HashOf(name);
        return AddTaskCheckSpace(h, w.ContentPath(h), type, "http://127.0.0.1/" + name, "key:" + name, "ref");
    }
    // Reads the table afresh on each call, so expectations see what was stored and not what the
    // manager remembers. It uses EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    std::vector<TaskCfgRecord> Rows() {
        std::vector<TaskCfgRecord> rows;
        EXPECT_EQ(0, db.GetAllTask(rows));
        return rows;
    }

    // Members are destroyed in reverse order: the manager first, then the database, and last the
    // world whose folder holds the database file. Keep this order when adding members.
    TaskWorld w;
    CDbTaskConfig db;
    CTaskMgr mgr;
};

TEST_F(TaskMgrTest, CreateFindStopAndRemoveKeepRowsAndIndexesTrue) {
    const HASH a = HashOf("a");
    ASSERT_EQ(0, Add("a"));
    EXPECT_EQ(2, Add("a"));  // held already: one task, one row
    EXPECT_EQ(1, mgr.GetTaskCount());
    ASSERT_EQ(1u, Rows().size());
    EXPECT_EQ(CTask::PAUSE, mgr.GetTaskState(a));
    EXPECT_EQ(13, mgr.GetTaskType(a));
    HASH byKey;
    ASSERT_TRUE(mgr.FindHashByKeyUrl("key:a", byKey));
    EXPECT_TRUE(byKey == a);
    AutoPtr<CTask> byPath;
    ASSERT_TRUE(mgr.FindTaskByPath(w.ContentPath(a), byPath));
    EXPECT_TRUE(byPath->GetHash() == a);
    EXPECT_EQ("http://127.0.0.1/a", mgr.GetHttpOrgUrl(a));

    EXPECT_EQ(0, mgr.SetTaskState(a, 1));
    EXPECT_EQ(1, mgr.GetRunningTaskCount());
    // States are passed as plain numbers: 1 runs the task and 3, below, removes it, while 5 is
    // refused with -1.
    EXPECT_EQ(-1, mgr.SetTaskState(a, 5));

    // A holder keeps the task alive through its removal.
    AutoPtr<CTask> held;
    ASSERT_TRUE(mgr.GetTask(a, held));
    EXPECT_EQ(0, mgr.SetTaskState(a, 3));
    EXPECT_FALSE(mgr.TaskExists(a));
    EXPECT_FALSE(mgr.FindHashByKeyUrl("key:a", byKey));
    EXPECT_TRUE(Rows().empty());
    // byPath refers to the same task, so it must let go before the count is taken. The 1 expected
    // below is then held's own reference, which shows that the manager kept none after the
    // removal.
    byPath = nullptr;
    EXPECT_EQ(CTask::STOP, held->GetStatus());
    EXPECT_EQ(1, held->RefCount());
    AutoPtr<CTask> none;
    EXPECT_FALSE(mgr.FindTaskByPath(w.ContentPath(a), none));
    // Removing an absent task counts as success, whereas SetTaskState on an absent task answers
    // -1.
    EXPECT_EQ(0, mgr.RemoveTask(a));
}

TEST_F(TaskMgrTest, MissingTaskAnswersAndGroupStates) {
    const HASH x = HashOf("missing");
    ITaskMgr& pool = mgr;
    EXPECT_FALSE(pool.IsTaskExist(x));
    EXPECT_EQ(-1, pool.GetTaskStatus(x));
    EXPECT_EQ(0, pool.GetTaskType(x));
    EXPECT_FALSE(pool.IsTaskFinished(x));
    EXPECT_EQ(-1, mgr.SetTaskState(x, 1));
    EXPECT_EQ(-1, mgr.GetMakeTime(x));
    EXPECT_EQ("", mgr.GetRefUrl(x));
    EXPECT_EQ(0u, mgr.GetPlayPos(x));
    EXPECT_EQ(-1, mgr.SetPlayPos(x, 5));
    std::string path;
    EXPECT_FALSE(mgr.GetTaskPath(x, path));

    ASSERT_EQ(0, Add("p"));
    ASSERT_EQ(0, Add("q"));
    ASSERT_EQ(0, Add("r"));
    mgr.RunAllTasks();
    EXPECT_EQ(3, mgr.GetRunningTaskCount());
    // State 4 reaches beyond the task it names: with p, q and r all running, the running count
    // falls from 3 to 1.
    EXPECT_EQ(0, mgr.SetTaskState(HashOf("q"), 4));  // runs q alone
    EXPECT_EQ(1, mgr.GetRunningTaskCount());
    EXPECT_EQ(CTask::RUNNING, mgr.GetTaskState(HashOf("q")));
    mgr.PauseAllTasks();
    EXPECT_EQ(0, mgr.GetRunningTaskCount());
    std::set<HASH> all;
    EXPECT_TRUE(mgr.GetAllTaskHash(all));
    EXPECT_EQ(3u, all.size());
    EXPECT_TRUE(mgr.SetTaskShared(HashOf("p"), true));
    EXPECT_EQ(1, mgr.GetSharedTaskCount());
}

TEST_F(TaskMgrTest, SpaceCheckRemovesTheOldestOtherTask) {
    ASSERT_EQ(0, Add("old"));
    ASSERT_EQ(0, Add("mid"));
    // Make times as the rows say, oldest first; the data on disk is what counts.
    for (const char* name : {"old", "mid"}) {
        AutoPtr<CTask> t;
        ASSERT_TRUE(mgr.GetTask(HashOf(name), t));
        // The row is copied, given its make time, then deleted and added again under the same
        // hash. The task object in the manager keeps its own record; what changes is the stored
        // row.
        TaskCfgRecord row = t->GetCfg();
        row.maketime = std::string(name) == "old" ? 100 : 200;
        db.DeleteTask(row.hash);
        db.AddTask(row);
        WriteFile(w.SeedPath(HashToHex(row.hash)), std::string(65536, 's'));  // what it occupies
    }
    ASSERT_GT(mgr.GetAllTaskSize(), 1);
    // Set after old and mid are in place, so that the add of new is the one that meets the limit.
    // With a 65536-byte seed file for each earlier task, a limit of 1 is already exceeded, and old
    // goes first because its make time is 100 against 200.
    TaskLinks::SetSpaceLimit(1);
    ASSERT_EQ(0, Add("new"));
    // The limit belongs to TaskLinks and TearDown does not reset it, so it is put back here.
    TaskLinks::SetSpaceLimit(0);
    EXPECT_FALSE(mgr.TaskExists(HashOf("old")));
    EXPECT_TRUE(mgr.TaskExists(HashOf("new")));
    for (const TaskCfgRecord& row : Rows()) EXPECT_FALSE(row.hash == HashOf("old"));
}

// The answer for an absent task differs by call, and callers depend on which it is:
// GetM3u8FileSize and GetPieceCount say 0, while GetFileLengthAt and GetTaskBitFieldLen say -1.
TEST_F(TaskMgrTest, FacadesWithoutTheTaskAnswerTheirDefaults) {
    const HASH x = HashOf("missing");
    char stat[32];
    // Room for the 32 characters of a play id and its terminator, as the strlen check further down
    // confirms.
    char playId[33];
    uint64_t pos = 0;
    EXPECT_EQ(-1, mgr.SetTaskNote(x, "n"));
    EXPECT_FALSE(mgr.AddTaskCounter(x, 1));
    EXPECT_EQ(0u, mgr.GetPieceCount(x));
    EXPECT_EQ(-1, mgr.SetVideoDuration(x, 5));
    EXPECT_EQ(-1, mgr.SetPlaying(x, true));
    EXPECT_EQ(-1, mgr.SetPlayFile(x, 1));
    EXPECT_EQ(0u, mgr.GetRate(x));
    EXPECT_EQ(-1, mgr.GetDownloadPos(x, pos));
    EXPECT_EQ(-1, mgr.SetTaskDownload(x, "/tmp/x"));
    EXPECT_EQ(-1, mgr.SetTaskUnDownload(x));
    EXPECT_EQ(-1, mgr.GetTaskStatInfo(x, stat));
    EXPECT_FALSE(mgr.GetPlayId(x, playId));
    EXPECT_FALSE(mgr.IsCdnFailed(x));
    EXPECT_FALSE(mgr.TakeModeChanged(x));
    EXPECT_EQ(-1, mgr.ReadData(x, reinterpret_cast<uint8_t*>(stat), 4, 0, false));
    EXPECT_EQ(-1, mgr.WriteData(x, reinterpret_cast<const uint8_t*>("abcd"), 4, 0));
    EXPECT_EQ(-1, mgr.WriteM3u8Ts(x, "a.ts", reinterpret_cast<const uint8_t*>("ab"), 0, 2, 2));
    EXPECT_EQ(-1, mgr.ReadM3u8Data(x, "a.ts", reinterpret_cast<uint8_t*>(stat), 0, 4, false));
    EXPECT_EQ(0, mgr.GetM3u8FileSize(x, "x.m3u8"));
    EXPECT_FALSE(mgr.SaveM3u8WithOffsets(x, "#EXT-X-ENDLIST\n", 15));
    EXPECT_FALSE(mgr.SetM3u8Reference(x, "#EXT-X-ENDLIST\n", 15));
    EXPECT_FALSE(mgr.IsM3u8Saved(x));
    EXPECT_TRUE(mgr.GetHttpOrgUrl(x).empty());
    EXPECT_EQ(-1, mgr.SetPlayFilePos(x, 0, true));
    EXPECT_EQ(0u, mgr.GetPlayFilePos(x));
    EXPECT_FALSE(mgr.LoadSeedFile(x));
    EXPECT_EQ(-1, mgr.GetTaskBitFieldLen(x));
    EXPECT_FALSE(mgr.TaskHasPiece(x, 0));
    EXPECT_EQ(-1, mgr.GetFileLengthAt(x, 0));
    std::vector<HASH> running;
    mgr.GetRunningTasks(running);
    EXPECT_TRUE(running.empty());

    // Present task, not a playlist: the playlist calls do nothing; the others answer.
    ASSERT_EQ(0, Add("a", 13));
    const HASH a = HashOf("a");
    EXPECT_EQ(0, mgr.SetVideoDuration(a, 30));
    // A negative duration is refused and leaves the stored 30 as it was.
    EXPECT_EQ(-1, mgr.SetVideoDuration(a, -1));
    EXPECT_EQ(30, mgr.GetVideoDuration(a));
    EXPECT_TRUE(mgr.GetPlayId(a, playId));
    EXPECT_EQ(32u, std::strlen(playId));
    EXPECT_EQ(-1, mgr.WriteM3u8Ts(a, "a.ts", reinterpret_cast<const uint8_t*>("ab"), 0, 2, 2));
    // The setter returns nothing, so reading the value back is the way to see that a task without
    // a playlist ignored it.
    mgr.SetM3u8Cdn(a, "http://c/");
    EXPECT_TRUE(mgr.GetM3u8Cdn(a).empty());

    // With a geometry: the download cursor skips the pieces held from the play position.
    mgr.ResetFileLength(a, 1 << 20);
    // The piece size is asked for, not assumed, so the expected cursor holds for whatever size the
    // manager picks.
    const uint32_t piece = mgr.GetPieceSize(a);
    ASSERT_GT(piece, 0u);
    AutoPtr<CTask> t;
    ASSERT_TRUE(mgr.GetTask(a, t));
    t->GetMem()->SetPiece(0);
    t->GetMem()->SetPiece(1);
    EXPECT_TRUE(mgr.TaskHasPiece(a, 1));
    // Position 10 lies in piece 0. Pieces 0 and 1 are held, so the cursor moves on to the start of
    // piece 2, at 2 * piece, while the play position itself stays 10.
    EXPECT_EQ(0, mgr.SetPlayFilePos(a, 10, true));
    EXPECT_EQ(0, mgr.GetDownloadPos(a, pos));
    EXPECT_EQ(2u * piece, pos);
    EXPECT_EQ(10u, mgr.GetPlayFilePos(a));
    EXPECT_EQ(int64_t(1 << 20), mgr.GetFileLengthAt(a, 3));
}

TEST_F(TaskMgrTest, RowUpdatesAndTypeChanges) {
    ASSERT_EQ(0, Add("a", 13));
    const HASH a = HashOf("a");
    mgr.UpdateHttpOrgUrl(a, "http://127.0.0.1/moved");
    // The assertion of exactly one row is what lets the following lines use Rows()[0]. The second
    // task is added after the last of them.
    ASSERT_EQ(1u, Rows().size());
    EXPECT_EQ("http://127.0.0.1/moved", Rows()[0].httporgurl);
    EXPECT_EQ(0, mgr.SetTaskDownload(a, w.root + "/copy.mp4"));
    EXPECT_EQ(1, Rows()[0].copyfullfile);
    EXPECT_EQ(w.root + "/copy.mp4", Rows()[0].copypath);
    mgr.SetCopyStatus(a, 1);
    EXPECT_EQ(1, Rows()[0].copystatus);
    // Undoes both fields that SetTaskDownload wrote, the flag and the path.
    EXPECT_EQ(0, mgr.SetTaskUnDownload(a));
    EXPECT_EQ(0, Rows()[0].copyfullfile);
    EXPECT_TRUE(Rows()[0].copypath.empty());

    // Only 12 or 14, and only a change: stored, and the hash leaves the tracker.
    w.pool.calls.clear();
    mgr.SetTaskType(a, 15);
    mgr.SetTaskType(a, 13);
    EXPECT_EQ(13, mgr.GetTaskType(a));
    mgr.SetTaskType(a, 12);
    EXPECT_EQ(12, mgr.GetTaskType(a));
    EXPECT_EQ(12, Rows()[0].type);
    // The call list was cleared before the three type changes, so this single call comes from the
    // move to 12; the refused 15 and the unchanged 13 made none.
    EXPECT_EQ(1u, w.pool.calls.size());
    ASSERT_EQ(0, Add("p", 14));
    // A type 14 task refuses the full-file copy that the type 13 task accepted above.
    EXPECT_EQ(-1, mgr.SetTaskDownload(HashOf("p"), w.root + "/p"));
}

TEST_F(TaskMgrTest, FoldersAndKeyUrls) {
    HASH h;
    ASSERT_EQ(0, AddTaskCheckSpace(HashOf("s"), w.down + "v/p/s.vdata", 13, "http://127.0.0.1/s", "/v/p/seg.m3u8", ""));
    ASSERT_EQ(0, AddTaskCheckSpace(HashOf("q"), w.down + "v/q.vdata", 13, "http://127.0.0.1/q", "/v/p/q/seg.m3u8", ""));
    std::string key;
    // A folder matches a key URL lying directly in it. "/v/p/" finds seg.m3u8 there and not the
    // one under "/v/p/q/", and "/v/" finds nothing although both keys begin with it.
    ASSERT_TRUE(mgr.FindKeyUrlByFolder("/v/p/", key));
    EXPECT_EQ("/v/p/seg.m3u8", key);
    EXPECT_FALSE(mgr.FindKeyUrlByFolder("/v/", key));
    EXPECT_TRUE(mgr.FindHashByKeyUrl("/v/p/q/seg.m3u8", h));
    // A second task with a key URL another task holds: the key still leads to the first.
    ASSERT_EQ(0, AddTaskCheckSpace(HashOf("t"), w.down + "v/t.vdata", 13, "http://127.0.0.1/t", "/v/p/seg.m3u8", ""));
    ASSERT_TRUE(mgr.FindHashByKeyUrl("/v/p/seg.m3u8", h));
    EXPECT_TRUE(h == HashOf("s"));
    // The same hash again with a new key: old and new key both lead to it.
    ASSERT_EQ(2, AddTaskCheckSpace(HashOf("q"), w.down + "v/q.vdata", 13, "http://127.0.0.1/q", "/v/q2/seg.m3u8", ""));
    ASSERT_TRUE(mgr.FindHashByKeyUrl("/v/p/q/seg.m3u8", h));
    EXPECT_TRUE(h == HashOf("q"));
    ASSERT_TRUE(mgr.FindHashByKeyUrl("/v/q2/seg.m3u8", h));
    EXPECT_TRUE(h == HashOf("q"));

    // Upload tasks under a folder go; other kinds stay and keep their folder.
    const std::string shared = w.root + "/a/";
    mkdir(shared.c_str(), 0700);
    mkdir((w.root + "/ab/").c_str(), 0700);
    int n = 0;
    for (const std::string& file : {shared + "f.bin", w.root + "/ab/g.bin"}) {
        // The counter gives each file different content, 1 for the first and 2 for the second, and
        // the seed below is built from the same number so that it describes the file just written.
        WriteContentFile(file, 100000, uint32_t(++n));
        SeedInfo seed = SeedOfContent(100000, uint32_t(n));
        seed.announce = "http://127.0.0.1:8090/";
        // Stored under the name derived from the file's path, before CreateUploadTask is called
        // for that file.
        w.files.PutSeed(CUpLoadTask::SeedNameOf(file), seed);
    }
    HASH up1, up2;
    ASSERT_EQ(0, mgr.CreateUploadTask(shared + "f.bin", up1, true, nullptr));
    ASSERT_EQ(0, mgr.CreateUploadTask(w.root + "/ab/g.bin", up2, true, nullptr));
    EXPECT_EQ(0, mgr.DeleteShareFolder(shared));
    EXPECT_FALSE(mgr.TaskExists(up1));
    EXPECT_TRUE(mgr.TaskExists(up2));
    EXPECT_TRUE(mgr.TaskExists(HashOf("s")));
    EXPECT_EQ(0, mgr.DeleteShareFolder(""));
    EXPECT_FALSE(mgr.TaskExists(up2));
    EXPECT_TRUE(mgr.TaskExists(HashOf("s")));
}

TEST_F(TaskMgrTest, PlaylistServiceSavesOffsetsAndRefusesForeignUris) {
    // The first entry carries a query that the reference's a.ts lacks, yet the save below succeeds
    // with offsets, so the names are matched without it.
    const std::string origin =
        "#EXTM3U\n#EXTINF:10,\na.ts?k=1\n#EXTINF:10,\nb.ts\n#EXT-X-ENDLIST\n";
    const std::string reference =
        "#EXTM3U\n#EXTINF:10,\n#nxstart=0\n#nxend=99999\na.ts\n#EXTINF:10,\n#nxstart=100000\n#nxend=250000\nb.ts\n"
        "#EXT-X-ENDLIST\n";
    // Type 15 with the offsets first: saved with them, the content length follows.
    ASSERT_EQ(0, Add("p", 15));
    const HASH p = HashOf("p");
    ASSERT_TRUE(mgr.SetM3u8Reference(p, reference.data(), int32_t(reference.size())));
    ASSERT_TRUE(mgr.SaveM3u8WithOffsets(p, origin.data(), int32_t(origin.size())));
    AutoPtr<CTask> task;
    ASSERT_TRUE(mgr.GetTask(p, task));
    // The cast is unchecked and relies on the test world supplying TestPlaylist objects, whose
    // saved text can be inspected.
    auto* list = static_cast<TestPlaylist*>(task->GetPlaylist());
    ASSERT_TRUE(list);
    EXPECT_NE(std::string::npos, list->saved.find("#nxstart=100000\n#nxend=250000\nb.ts\n"));
    EXPECT_EQ(15, mgr.GetTaskType(p));
    // The end offsets are inclusive: the last segment ends at byte 250000, so the length is
    // 250001.
    EXPECT_EQ(250001u, mgr.GetTaskFileLength(p));
    EXPECT_TRUE(mgr.IsM3u8Saved(p));
    // The query is dropped to find b.ts, whose start of 100000 plus 10 gives the play position
    // 100010.
    mgr.SetPlayingTsPos(p, "b.ts?z", 10);
    EXPECT_EQ(100010u, mgr.GetPlayPos(p));

    // Without a reference a type 15 task becomes type 14.
    ASSERT_EQ(0, Add("q", 15));
    const HASH q = HashOf("q");
    ASSERT_TRUE(mgr.SaveM3u8WithOffsets(q, origin.data(), int32_t(origin.size())));
    EXPECT_EQ(14, mgr.GetTaskType(q));

    // A playlist that sends the player off http(s) is refused, the reference with it.
    ASSERT_EQ(0, Add("r", 15));
    const HASH r = HashOf("r");
    const std::string bad = "#EXTM3U\n#EXTINF:10,\nfile:///etc/passwd\n#EXT-X-ENDLIST\n";
    EXPECT_FALSE(mgr.SetM3u8Reference(r, bad.data(), int32_t(bad.size())));
    // A good reference is stored first so that the refused save has one to discard. The accepted
    // save at the end then behaves as it did for q, giving type 14 where a surviving reference
    // would have kept 15.
    ASSERT_TRUE(mgr.SetM3u8Reference(r, reference.data(), int32_t(reference.size())));
    EXPECT_FALSE(mgr.SaveM3u8WithOffsets(r, bad.data(), int32_t(bad.size())));
    ASSERT_TRUE(mgr.GetTask(r, task));
    EXPECT_TRUE(static_cast<TestPlaylist*>(task->GetPlaylist())->saved.empty());
    ASSERT_TRUE(mgr.SaveM3u8WithOffsets(r, origin.data(), int32_t(origin.size())));
    EXPECT_EQ(14, mgr.GetTaskType(r));  // the reference went with the refused save
}

}  // namespace
