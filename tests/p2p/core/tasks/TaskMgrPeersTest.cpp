// The task manager's peer registry and shared marks as the tracker-reply handler uses them,
// over real tasks in a temporary folder.
#include <gtest/gtest.h>

#include "TaskTestSupport.h"
#include "p2p/core/tasks/CTaskMgr.h"

using namespace tasktest;

namespace {

constexpr uint64_t L = 100000;
constexpr uint32_t P = 16384;

class TaskMgrPeersTest : public ::testing::Test {
protected:
    void SetUp() override { TaskLinks::SetManager(&mgr); }
    void TearDown() override { TaskLinks::SetManager(&w.manager); }
    int Add(const HASH& h, int type = 13) {
        return mgr.CreateHttpTask(h, w.ContentPath(h), type, "http://127.0.0.1/x", "key:" + HashToHex(h), "ref", false,
                                  nullptr);
    }

    TaskWorld w;
    CTaskMgr mgr;
};

TEST_F(TaskMgrPeersTest, PeersAreFoundByTheirIdTailAndGoWithTheirTask) {
    ITaskMgr& tasks = mgr;
    const HASH h = HashOf("peers");
    const uint8_t id[21] = "TAMM0057TAILTAILTAIL";
    const uint8_t sameTail[21] = "TAMM0000TAILTAILTAIL";
    const KEY a(0x0100007F, 0x1111, 5), b(0x0100007F, 0x2222, 6);
    EXPECT_EQ(-1, tasks.AddOnePeer(h, a, a.ip, a.port, true, 0, 1, id, 1));  // no task yet
    ASSERT_GE(Add(h), 0);
    EXPECT_FALSE(tasks.HasPeerId(h, sameTail));
    EXPECT_EQ(0, tasks.AddOnePeer(h, a, a.ip, a.port, true, 0, 1, id, 1));
    EXPECT_EQ(-1, tasks.AddOnePeer(h, a, a.ip, a.port, true, 0, 1, id, 1));  // one registration a KEY
    EXPECT_TRUE(tasks.HasPeerId(h, sameTail));  // the version digits do not count
    KEY found;
    ASSERT_TRUE(tasks.GetPeerKeyById(h, sameTail, found));
    EXPECT_TRUE(found == a);
    EXPECT_EQ(-1, tasks.DelOnePeer(h, b));
    EXPECT_EQ(0, tasks.DelOnePeer(h, a));
    EXPECT_FALSE(tasks.HasPeerId(h, id));

    // A task removed and made again starts without peers.
    EXPECT_EQ(0, tasks.AddOnePeer(h, b, b.ip, b.port, true, 1, 3, id, 2));
    ASSERT_EQ(1u, mgr.GetPeers(h).size());
    EXPECT_EQ(3, mgr.GetPeers(h)[0].connType);
    EXPECT_EQ(2, mgr.GetPeers(h)[0].kind);
    mgr.RemoveTask(h);
    ASSERT_GE(Add(h), 0);
    EXPECT_FALSE(tasks.HasPeerId(h, id));
    EXPECT_TRUE(mgr.GetPeers(h).empty());
}

TEST_F(TaskMgrPeersTest, OnlyFinishedTasksWithMetainfoAreSharedAgainAndSharedMarksNeedATask) {
    ITaskMgr& tasks = mgr;
    const HASH open = HashOf("open"), done = HashOf("done");
    ASSERT_GE(Add(open), 0);
    // A complete progress and content: the task is finished when it opens.
    WriteContentFile(w.ContentPath(done) + ".!mv", L);
    WriteProgressFile(w.MemPath(HashToHex(done)), L, P, AllPieces(L, P));
    ASSERT_GE(mgr.CreateHttpTask(done, w.ContentPath(done), 12, "http://127.0.0.1/d", "key:d", "ref", true, nullptr),
              0);
    ASSERT_TRUE(mgr.IsTaskFinished(done));
    // Finished but without metainfo: nothing to serve the peers a share would bring.
    tasks.ShareFinishedTasks();
    EXPECT_EQ(0, w.pool.Count("ShareTask " + HashToHex(done)));
    w.files.PutSeed(HashToHex(done), SeedOfContent(L, 7, P));
    tasks.ShareFinishedTasks();
    EXPECT_EQ(1, w.pool.Count("ShareTask " + HashToHex(done)));
    EXPECT_EQ(0, w.pool.Count("ShareTask " + HashToHex(open)));

    EXPECT_TRUE(tasks.SetTaskShared(open, true));
    EXPECT_EQ(1, mgr.GetSharedTaskCount());
    EXPECT_TRUE(tasks.SetTaskShared(open, false));
    EXPECT_EQ(0, mgr.GetSharedTaskCount());
    EXPECT_FALSE(tasks.SetTaskShared(HashOf("none"), true));
}

}  // namespace
