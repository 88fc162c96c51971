// Admission of download tasks within the space limit, counted as the bytes the tasks really
// occupy on disk; the oldest other task giving way (its files gone from disk); and status
// requests carried to the task manager and the message pool.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"
#include "p2p/core/tasks/TaskAdmission.h"

using namespace tasktest;

namespace {

class AdmissionTest : public ::testing::Test {
protected:
    // A held task with `bytes` of content written to disk and its row made at `maketime`.
    TestTask* Held(const std::string& name, int64_t maketime, uint64_t bytes, bool copyPending = false) {
        HASH hash = HashOf(name);
        auto* task = new TestTask(hash, w.ContentPath(hash), 12, "", "", "");
        SeedInfo geometry;
        geometry.length = 1 << 20;
        geometry.pieceSize = 16384;
        task->Prepare(geometry);
        if (bytes) {
            std::vector<uint8_t> data = Content(0, bytes);
            EXPECT_EQ(task->WriteHttpData(data.data(), 0, uint32_t(bytes)), 1);
        }
        TaskCfgRecord row = task->GetCfg();
        row.maketime = maketime;
        row.copyfullfile = copyPending ? 1 : 0;
        row.copystatus = 0;
        task->SetCfg(row);
        w.store.rows.push_back(task->GetCfg());
        w.manager.Put(task);
        return task;
    }
    std::string TempOf(const HASH& h) { return w.ContentPath(h) + ".!mv"; }

    TaskWorld w;
};

TEST_F(AdmissionTest, NewTaskIsRecordedWithAPathRelativeToTheDownloadFolder) {
    const HASH h = HashOf("new");
    const std::string path = w.ContentPath(h);
    EXPECT_EQ(AddTaskCheckSpace(h, path, 13, "http://127.0.0.1/o", "http://127.0.0.1/k", "http://127.0.0.1/r"), 0);
    ASSERT_EQ(w.store.rows.size(), 1u);
    EXPECT_EQ(w.store.rows[0].hash, h);
    EXPECT_EQ(w.store.rows[0].filepath, HashToHex(h) + ".vdata");
    EXPECT_EQ(w.store.rows[0].type, 13);
    EXPECT_EQ(w.store.rows[0].status, CTask::PAUSE);
    EXPECT_EQ(w.store.rows[0].httpkeyurl, "http://127.0.0.1/k");
    EXPECT_EQ(w.pool.Calls(), std::vector<std::string>{"AddDefaultTrack " + HashToHex(h)});
    // Admitted again: the existing task, no second row, the tracker told again.
    EXPECT_EQ(AddTaskCheckSpace(h, path, 13, "", "", ""), 2);
    EXPECT_EQ(w.store.rows.size(), 1u);
    EXPECT_EQ(w.pool.Count("AddDefaultTrack"), 2);
    // A kind the peers do not know tells the tracker nothing.
    EXPECT_EQ(AddTaskCheckSpace(HashOf("plain"), w.ContentPath(HashOf("plain")), 12, "", "", ""), 0);
    EXPECT_EQ(w.pool.Count("AddDefaultTrack"), 2);
}

TEST_F(AdmissionTest, CompleteContentIsNotRecordedAndAFailedRowRemovesTheTask) {
    const uint64_t length = 50000;
    const HASH h = HashOf("complete");
    WriteContentFile(w.ContentPath(h), length);
    WriteProgressFile(w.MemPath(HashToHex(h)), length, 16384, AllPieces(length, 16384));
    EXPECT_EQ(AddTaskCheckSpace(h, w.ContentPath(h), 12, "", "", ""), 1);
    EXPECT_TRUE(w.manager.IsTaskExist(h));
    EXPECT_TRUE(w.store.rows.empty());
    EXPECT_TRUE(w.pool.Calls().empty());

    w.store.addResult = 5;
    const HASH other = HashOf("row fails");
    EXPECT_EQ(AddTaskCheckSpace(other, w.ContentPath(other), 12, "", "", ""), -1);
    EXPECT_FALSE(w.manager.IsTaskExist(other));
}

TEST_F(AdmissionTest, OldestOtherTaskGivesWayUntilTheTasksFitOnDisk) {
    TestTask* oldest = Held("oldest", 100, 300000);
    TestTask* middle = Held("middle", 200, 300000);
    TestTask* newest = Held("newest", 300, 300000);
    const HASH oldHash = oldest->GetHash(), midHash = middle->GetHash();
    const int64_t three = w.manager.GetAllTaskSize();
    ASSERT_GT(three, 3 * 300000);
    // The new task holds nothing on disk yet: at the limit nothing goes.
    TaskLinks::SetSpaceLimit(three);
    const HASH admitted = HashOf("admitted");
    ASSERT_EQ(AddTaskCheckSpace(admitted, w.ContentPath(admitted), 12, "", "", ""), 0);
    EXPECT_TRUE(w.manager.IsTaskExist(oldHash));
    // One byte less: the oldest goes, with its files and its traffic.
    TaskLinks::SetSpaceLimit(three - 1);
    ASSERT_EQ(AddTaskCheckSpace(admitted, w.ContentPath(admitted), 12, "", "", ""), 2);
    EXPECT_FALSE(w.manager.IsTaskExist(oldHash));
    EXPECT_TRUE(w.manager.IsTaskExist(midHash));
    EXPECT_FALSE(Exists(TempOf(oldHash)));
    EXPECT_FALSE(Exists(w.MemPath(HashToHex(oldHash))));
    EXPECT_EQ(w.pool.Count("DelOneTask " + HashToHex(oldHash)), 1);
    EXPECT_LE(w.manager.GetAllTaskSize(), three - 1);
    // A limit below what the admitted task and one other hold: all others go, never the
    // admitted one; the loop ends when nothing qualifies.
    TaskLinks::SetSpaceLimit(1);
    ASSERT_EQ(AddTaskCheckSpace(newest->GetHash(), "", 12, "", "", ""), 2);
    EXPECT_TRUE(w.manager.IsTaskExist(newest->GetHash()));
    EXPECT_FALSE(w.manager.IsTaskExist(midHash));
    EXPECT_FALSE(w.manager.IsTaskExist(admitted));
    // No limit: nothing is deleted.
    TaskLinks::SetSpaceLimit(0);
    Held("another", 50, 100000);
    ASSERT_EQ(AddTaskCheckSpace(newest->GetHash(), "", 12, "", "", ""), 2);
    EXPECT_TRUE(w.manager.IsTaskExist(HashOf("another")));
}

TEST_F(AdmissionTest, ChoosingTheVictim) {
    Held("pending copy", 10, 0, true);  // protected while its full-file copy is pending
    Held("first of two", 20, 0);
    Held("second of two", 20, 0);
    // A row whose task is no longer held is dropped when met as the oldest so far.
    TaskCfgRecord orphan;
    orphan.hash = HashOf("orphan");
    orphan.maketime = 15;
    w.store.rows.insert(w.store.rows.begin() + 1, orphan);
    AutoPtr<CTask> first;
    ASSERT_TRUE(w.manager.GetTask(HashOf("first of two"), first));
    const int64_t usage = first->GetDiskUsage();
    first = nullptr;
    int64_t freed = -1;
    EXPECT_EQ(DeleteOldTaskExceptHash(HashOf("keep"), &freed), 0);
    EXPECT_EQ(freed, usage);
    EXPECT_FALSE(w.manager.IsTaskExist(HashOf("first of two")));
    EXPECT_TRUE(w.manager.IsTaskExist(HashOf("second of two")));
    EXPECT_TRUE(w.manager.IsTaskExist(HashOf("pending copy")));
    EXPECT_EQ(w.store.deleted, std::vector<std::string>{HashToHex(HashOf("orphan"))});
    // The kept hash is never chosen; nothing else qualifying gives -1.
    EXPECT_EQ(DeleteOldTaskExceptHash(HashOf("second of two"), nullptr), -1);
    w.store.readResult = 1;
    EXPECT_EQ(DeleteOldTaskExceptHash(HashOf("keep"), nullptr), -1);
}

TEST_F(AdmissionTest, StatusRequests) {
    const HASH hash = Held("task", 1, 0)->GetHash();
    const std::string hex = HashToHex(hash);
    struct Case {
        int32_t status;
        bool all;
        std::vector<std::string> manager, pool;
    } cases[] = {
        {1, true, {"RunAllTask"}, {"RunAllTask"}},
        {2, true, {"PauseAllTask"}, {"PauseAllTask"}},
        {3, true, {}, {}},
        {1, false, {"ChangeTaskStatus " + hex + " 1"}, {"RunOneTask " + hex}},
        {2, false, {"ChangeTaskStatus " + hex + " 2"}, {"PauseOneTask " + hex}},
        {4, false, {"ChangeTaskStatus " + hex + " 4"}, {"PauseOtherTask " + hex}},
        {5, false, {"ChangeTaskStatus " + hex + " 5"}, {}},
        {3, false, {"ChangeTaskStatus " + hex + " 3"}, {"DelOneTask " + hex}},
        {2, false, {"ChangeTaskStatus " + hex + " 2"}, {"PauseOneTask " + hex}},  // no longer held
    };
    for (const Case& c : cases) {
        w.manager.calls.clear();
        w.pool.calls.clear();
        EXPECT_EQ(SetTaskStatus(hash, c.status, c.all), 0);
        EXPECT_EQ(w.manager.calls, c.manager) << c.status << c.all;
        EXPECT_EQ(w.pool.Calls(), c.pool) << c.status << c.all;
    }
    EXPECT_FALSE(w.manager.IsTaskExist(HashOf("task")));
}

}  // namespace
