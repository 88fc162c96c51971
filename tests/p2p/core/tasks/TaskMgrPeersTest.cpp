// The task manager's operations on each task's one peer table, and its shared marks, as the
// tracker-reply and peer-wire handlers use them, over real tasks in a temporary folder.
#include <gtest/gtest.h>

#include <memory>

#include "TaskTestSupport.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/services/Statis_V2.h"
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

// What the table answers for one peer, and for a task or a peer it does not hold.
TEST_F(TaskMgrPeersTest, PerPeerAnswersComeFromTheTasksTable) {
    const HASH h = HashOf("facades"), none = HashOf("none");
    const uint8_t id[21] = "TAMM0057FACADEFACADE";
    const KEY a(0x0100007F, 0x1111, 5), stranger(0x0100007F, 0x3333, 9);
    ASSERT_GE(Add(h), 0);
    ASSERT_EQ(0, mgr.AddOnePeer(h, a, a.ip, a.port, true, 3, 1, id, 1));
    EXPECT_TRUE(mgr.HasPeerAddr(h, a.ip, a.port));
    EXPECT_FALSE(mgr.HasPeerAddr(h, a.ip, 0x2222));
    EXPECT_EQ(3, mgr.GetPeerNatType(h, a));
    EXPECT_EQ(1, mgr.GetPeerConnType(h, a));
    EXPECT_TRUE(mgr.GetPeerAddFlag(h, a));
    EXPECT_EQ(57, mgr.GetPeerVersion(h, a));
    uint8_t out[20] = {};
    ASSERT_EQ(0, mgr.GetPeerId(h, a, out));
    EXPECT_EQ(0, std::memcmp(out, id, 20));
    const uint8_t bits[1] = {0x80};
    mgr.SetPeerBitField(h, a, bits, 1);
    EXPECT_TRUE(mgr.PeerHasPiece(h, a, 0));
    EXPECT_FALSE(mgr.PeerHasPiece(h, a, 1));
    mgr.SetPeerHave(h, a, 1);
    EXPECT_TRUE(mgr.PeerHasPiece(h, a, 1));
    EXPECT_EQ(2, mgr.GetFreeRequestSlots(h, a));
    // The idle count wraps after 255; received bytes start it again.
    for (int i = 1; i <= 256; ++i) ASSERT_EQ(uint8_t(i), mgr.IncPeerIdleCount(h, a));
    EXPECT_EQ(1, mgr.IncPeerIdleCount(h, a));
    mgr.AddDownloadBytes(h, a, 100);
    EXPECT_EQ(1, mgr.IncPeerIdleCount(h, a));

    // A task it does not hold and a peer its task does not hold: the same defaults.
    for (const HASH& task : {none, h}) {
        SCOPED_TRACE(task == h ? "peer absent" : "task absent");
        EXPECT_EQ(-1, mgr.GetPeerStatus(task, stranger));
        EXPECT_EQ(0, mgr.GetPeerNatType(task, stranger));
        EXPECT_EQ(0, mgr.GetPeerConnType(task, stranger));
        EXPECT_FALSE(mgr.IsPeerMiner(task, stranger));
        EXPECT_FALSE(mgr.PeerHasPiece(task, stranger, 0));
        EXPECT_FALSE(mgr.PeerNeedPiece(task, stranger, 0));
        EXPECT_EQ(0, mgr.IncPeerIdleCount(task, stranger));
        EXPECT_EQ(-1, mgr.GetPeerId(task, stranger, out));
        EXPECT_EQ(0, mgr.GetPeerDownSpeed(task, stranger));
        EXPECT_EQ(0, mgr.GetFreeRequestSlots(task, stranger));
        uint8_t request[17];
        EXPECT_EQ(-1, mgr.DownNextPiece(task, stranger, request));
        EXPECT_EQ(-1, mgr.DelOnePeer(task, stranger));
    }
    EXPECT_FALSE(mgr.HasPeerAddr(none, a.ip, a.port));
    EXPECT_EQ(0, mgr.GetPeerCount(none, 0));
    EXPECT_EQ(0, mgr.GetDownSpeedOfKind(none, 1));
}

class Beats : public IChannelStatis {
public:
    std::vector<std::unique_ptr<ImmediateLogItem>> items;
    bool AddOneImmediateLog(ImmediateLogItem* item) override {
        items.emplace_back(item);
        return true;
    }
};

// A tracker peer that tells its miner user id on the wire is a miner from then on: its bytes
// and its count reach the task's heartbeat as a miner's.
TEST_F(TaskMgrPeersTest, APeerThatToldItsMinerIdCountsAsAMinerInTheHeartbeat) {
    Beats beats;
    ChannelLinks::SetStatis(&beats);
    const HASH h = HashOf("miner");
    const uint8_t id[21] = "TAMM0057MINERMINERMI";
    const KEY miner(0x0100007F, 0x1111, 5), other(0x0100007F, 0x2222, 6);
    ASSERT_GE(Add(h), 0);
    ASSERT_EQ(0, mgr.SetTaskState(h, 1));
    ITaskMgr& wire = mgr;
    ASSERT_EQ(0, wire.AddOnePeer(h, miner, miner.ip, miner.port, false, 0, 1, id, 1));
    ASSERT_EQ(0, wire.AddOnePeer(h, other, other.ip, other.port, false, 0, 1, nullptr, 1));
    EXPECT_FALSE(mgr.IsPeerMiner(h, miner));
    wire.SetPeerMinerUserId(h, miner, 4242);
    EXPECT_TRUE(mgr.IsPeerMiner(h, miner));
    EXPECT_EQ(1, wire.GetPeerCount(h, 2));
    EXPECT_EQ(1, wire.GetPeerCount(h, 1));
    wire.AddDownloadBytes(h, miner, 6 * 1024);
    wire.AddDownloadBytes(h, other, 2 * 1024);
    EXPECT_EQ(6 * 1024 / 10, mgr.GetDownSpeedOfKind(h, 2));
    EXPECT_EQ(2 * 1024 / 10, mgr.GetDownSpeedOfKind(h, 1));
    ASSERT_EQ(0, mgr.SetTaskState(h, 2));  // pausing flushes the heartbeat
    ASSERT_EQ(1u, beats.items.size());
    auto* beat = dynamic_cast<ImmediateLogHeartbeat*>(beats.items[0].get());
    ASSERT_TRUE(beat);
    EXPECT_EQ(1, beat->counters[1]);  // miner peers
    EXPECT_EQ(6, beat->counters[2]);  // miner KiB
    EXPECT_EQ(1, beat->counters[6]);  // tracker peers
    EXPECT_EQ(2, beat->counters[7]);  // other peers' KiB
    ChannelLinks::SetStatis(nullptr);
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
