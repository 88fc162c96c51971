// Playlist tasks against the stand-in's on-demand HLS over loopback, with the real HTTP agent,
// the real per-task files and the task manager; the test is the message pool, handing each agent
// record to the task side.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/tasks/BuildSeed.h"
#include "p2p/core/tasks/CDbTaskConfig.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskAdmission.h"
#include "p2p/core/tasks/TaskAgentData.h"
#include "p2p/core/tasks/TaskFileFactory.h"
#include "tests/p2p/core/tasks/TaskTestSupport.h"
#include "tests/support/RawHttp.h"
#include "tests/support/StandinFixture.h"

namespace {
using namespace tasktest;

// The engine's agent, with a record of the playlist and segment requests it was given.
class WatchedAgent : public CHttpAgent {
public:
    std::mutex m;
    std::vector<M3u8TsRequest> asked;
    int AddM3u8Ts(const HASH* hash, const M3u8TsRequest& request) override {
        {
            std::lock_guard<std::mutex> g(m);
            asked.push_back(request);
        }
        return CHttpAgent::AddM3u8Ts(hash, request);
    }
};

class PlaylistFetch : public ::testing::Test {
protected:
    void SetUp() override {
        const auto whole = testsupport::rawHttp(port, "GET", "/hlsvod/film.ts");
        ASSERT_EQ(200, whole.status);
        film = whole.body;
        TaskLinks::SetFiles(CTaskFileFactory::Instance());
        ASSERT_EQ(0, db.OpenDataBase(w.data + "TaskCfg.db"));
        TaskLinks::SetConfigStore(&db);
        TaskLinks::SetManager(&mgr);
        ASSERT_EQ(0, agent.Start());
        CTask::SetAgent(&agent);
        g_bP2pDownload.store(true);
    }
    void TearDown() override {
        JoinSeedBuilds();  // a finished task builds its seed on a thread of its own
        CTask::SetAgent(nullptr);
        agent.Stop();
        for (const HASH& h : made) mgr.RemoveTask(h);
        TaskLinks::SetManager(&w.manager);
        TaskLinks::SetConfigStore(&w.store);
        TaskLinks::SetFiles(&w.files);
    }
    HASH Make(int type, const std::string& name) {
        const HASH h = HashOf(name);
        EXPECT_EQ(0, AddTaskCheckSpace(h, w.ContentPath(h), type, base + name, "key:" + name, "ref"));
        made.push_back(h);
        return h;
    }
    // Hands agent records to the task side until the task is finished; false at the deadline.
    bool RunUntilFinished(const HASH& h) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!mgr.IsTaskFinished(h)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            uint8_t record[4096];
            int32_t n = sizeof record;
            if (!agent.GetMsg(record, &n)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (record[4] == AGENTM3U8)
                handler.HdAgentM3u8(record, n);
            else if (record[4] == AGENTM3U8TS)
                handler.HdAgentM3u8Ts(record, n);
            else
                AgentFreeBuffer(AgentMsgBuffer(record, size_t(n)));
        }
        return true;
    }
    std::vector<M3u8TsRequest> Asked() {
        std::lock_guard<std::mutex> g(agent.m);
        return agent.asked;
    }

    testsupport::StandinFixture media{[] {
        standin::Service::Options options;
        options.features = {"hls"};
        return options;
    }()};
    const int port = media.service().httpPort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/hlsvod/";
    std::string film;  // every segment end to end
    TaskWorld w;
    CDbTaskConfig db;
    CTaskMgr mgr;
    WatchedAgent agent;
    CTaskAgentData handler{&mgr, &agent};
    std::vector<HASH> made;
};

// Type 15: the offset-bearing playlist from the pending address first, then the origin playlist,
// then every segment's bytes into the one data file, each byte asked once.
TEST_F(PlaylistFetch, SharedPlaylistTaskGetsItsOffsetsThenEverySegmentOnce) {
    const HASH h = Make(15, "film.m3u8");
    mgr.SetM3u8Cdn(h, base + "film.offsets.m3u8");
    ASSERT_EQ(0, mgr.SetTaskState(h, 1));
    ASSERT_TRUE(RunUntilFinished(h));
    EXPECT_EQ(15, mgr.GetTaskType(h));  // the offsets arrived before the origin playlist
    EXPECT_EQ(film.size(), mgr.GetFileLength(h));
    AutoPtr<CTask> task;
    ASSERT_TRUE(mgr.GetTask(h, task));
    EXPECT_TRUE(ReadFile(task->ContentPath()) == film);

    const std::vector<M3u8TsRequest> asked = Asked();
    ASSERT_GE(asked.size(), 3u);
    EXPECT_EQ(base + "film.offsets.m3u8", asked[0].url);  // the pending address, once
    EXPECT_FALSE(asked[0].segment);
    EXPECT_EQ(base + "film.m3u8", asked[1].url);  // then the origin playlist
    EXPECT_FALSE(asked[1].segment);
    uint64_t bytes = 0;
    for (size_t i = 2; i < asked.size(); ++i) {
        EXPECT_TRUE(asked[i].segment);
        EXPECT_EQ("ref", asked[i].referer);
        bytes += asked[i].length;
    }
    // Bytes saved short of a whole piece are not asked again.
    EXPECT_EQ(film.size(), bytes);
}

// Type 14: each segment whole in a file of its own (the playlist's lines carry a folder, the
// agent names a segment by its last part); the last one tells the app the task is done.
TEST_F(PlaylistFetch, SegmentFileTaskStoresEverySegmentAndSaysWhenDone) {
    const HASH h = Make(14, "film.m3u8");
    ASSERT_EQ(0, mgr.SetTaskState(h, 1));
    // Four segments are wanted ahead of the play index: a player moves it on to the first
    // segment not stored yet.
    AutoPtr<CTask> task;
    ASSERT_TRUE(mgr.GetTask(h, task));
    std::thread player([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!mgr.IsTaskFinished(h) && std::chrono::steady_clock::now() < deadline) {
            const std::vector<std::string> names = task->GetPlaylist()->SegmentNames();
            for (size_t k = 0; k < names.size(); ++k) {
                if (task->GetPlaylist()->HasTs(int32_t(k))) continue;
                mgr.SetPlayingTs(h, names[k]);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const bool finished = RunUntilFinished(h);
    player.join();
    ASSERT_TRUE(finished);
    ITaskPlaylist* list = task->GetPlaylist();
    ASSERT_TRUE(list);
    const std::vector<std::string> names = list->SegmentNames();
    ASSERT_EQ(6u, names.size());
    std::string joined;
    for (const std::string& name : names) {
        const auto original = testsupport::rawHttp(port, "GET", "/hlsvod/" + name);
        ASSERT_EQ(200, original.status);
        EXPECT_TRUE(ReadFile(task->GetSavePath() + name) == original.body) << name;
        joined += original.body;
    }
    EXPECT_TRUE(joined == film);
    std::lock_guard<std::mutex> g(w.events.m);
    ASSERT_EQ(1u, w.events.events.size());
    EXPECT_EQ(0, w.events.events[0].first);
    EXPECT_EQ(HashToHex(h), w.events.events[0].second);
}

}  // namespace

