// The task table over real tasks in a temporary folder, with its rows in a real SQLite file.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"
#include "p2p/core/tasks/CDbTaskConfig.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskAdmission.h"

using namespace tasktest;

namespace {

class TaskMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, db.OpenDataBase(w.data + "TaskCfg.db"));
        TaskLinks::SetConfigStore(&db);
        TaskLinks::SetManager(&mgr);
    }
    void TearDown() override {
        TaskLinks::SetManager(&w.manager);
        TaskLinks::SetConfigStore(&w.store);
    }
    int Add(const std::string& name, int type = 13) {
        HASH h = HashOf(name);
        return AddTaskCheckSpace(h, w.ContentPath(h), type, "http://127.0.0.1/" + name, "key:" + name, "ref");
    }
    std::vector<TaskCfgRecord> Rows() {
        std::vector<TaskCfgRecord> rows;
        EXPECT_EQ(0, db.GetAllTask(rows));
        return rows;
    }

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
    EXPECT_EQ(-1, mgr.SetTaskState(a, 5));

    // A holder keeps the task alive through its removal.
    AutoPtr<CTask> held;
    ASSERT_TRUE(mgr.GetTask(a, held));
    EXPECT_EQ(0, mgr.SetTaskState(a, 3));
    EXPECT_FALSE(mgr.TaskExists(a));
    EXPECT_FALSE(mgr.FindHashByKeyUrl("key:a", byKey));
    EXPECT_TRUE(Rows().empty());
    byPath = nullptr;
    EXPECT_EQ(CTask::STOP, held->GetStatus());
    EXPECT_EQ(1, held->RefCount());
    AutoPtr<CTask> none;
    EXPECT_FALSE(mgr.FindTaskByPath(w.ContentPath(a), none));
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
        TaskCfgRecord row = t->GetCfg();
        row.maketime = std::string(name) == "old" ? 100 : 200;
        db.DeleteTask(row.hash);
        db.AddTask(row);
        WriteFile(w.SeedPath(HashToHex(row.hash)), std::string(65536, 's'));  // what it occupies
    }
    ASSERT_GT(mgr.GetAllTaskSize(), 1);
    TaskLinks::SetSpaceLimit(1);
    ASSERT_EQ(0, Add("new"));
    TaskLinks::SetSpaceLimit(0);
    EXPECT_FALSE(mgr.TaskExists(HashOf("old")));
    EXPECT_TRUE(mgr.TaskExists(HashOf("new")));
    for (const TaskCfgRecord& row : Rows()) EXPECT_FALSE(row.hash == HashOf("old"));
}

}  // namespace
