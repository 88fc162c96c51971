// A shared playlist task (type 15) against the stand-in's on-demand HLS over loopback, with the
// real HTTP agent, the real per-task files and the task manager: the offset-bearing playlist
// from the pending address first, then the origin playlist, then every segment's bytes into the
// one data file, each byte asked once.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/live/HttpAgent.h"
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

TEST(PlaylistFetch, SharedPlaylistTaskGetsItsOffsetsThenEverySegmentOnce) {
    standin::Service::Options options;
    options.features = {"hls"};
    testsupport::StandinFixture media(options);
    const int port = media.service().httpPort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/hlsvod/";
    const auto whole = testsupport::rawHttp(port, "GET", "/hlsvod/film.ts");
    ASSERT_EQ(200, whole.status);

    TaskWorld w;
    TaskLinks::SetFiles(CTaskFileFactory::Instance());
    CDbTaskConfig db;
    ASSERT_EQ(0, db.OpenDataBase(w.data + "TaskCfg.db"));
    TaskLinks::SetConfigStore(&db);
    CTaskMgr mgr;
    TaskLinks::SetManager(&mgr);
    WatchedAgent agent;
    ASSERT_EQ(0, agent.Start());
    CTask::SetAgent(&agent);
    g_bP2pDownload.store(true);
    CTaskAgentData handler(&mgr, &agent);

    const HASH h = HashOf("film.m3u8");
    ASSERT_EQ(0, AddTaskCheckSpace(h, w.ContentPath(h), 15, base + "film.m3u8", "key:film.m3u8", "ref"));
    mgr.SetM3u8Cdn(h, base + "film.offsets.m3u8");
    ASSERT_EQ(0, mgr.SetTaskState(h, 1));

    // The message pool's part: each agent record to the handler.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!mgr.IsTaskFinished(h) && std::chrono::steady_clock::now() < deadline) {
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
    ASSERT_TRUE(mgr.IsTaskFinished(h));
    EXPECT_EQ(15, mgr.GetTaskType(h));  // the offsets arrived before the origin playlist
    EXPECT_EQ(whole.body.size(), mgr.GetFileLength(h));
    AutoPtr<CTask> task;
    ASSERT_TRUE(mgr.GetTask(h, task));
    EXPECT_TRUE(ReadFile(task->ContentPath()) == whole.body);

    std::lock_guard<std::mutex> g(agent.m);
    ASSERT_GE(agent.asked.size(), 3u);
    EXPECT_EQ(base + "film.offsets.m3u8", agent.asked[0].url);  // the pending address, once
    EXPECT_FALSE(agent.asked[0].segment);
    EXPECT_EQ(base + "film.m3u8", agent.asked[1].url);  // then the origin playlist
    EXPECT_FALSE(agent.asked[1].segment);
    uint64_t bytes = 0;
    for (size_t i = 2; i < agent.asked.size(); ++i) {
        EXPECT_TRUE(agent.asked[i].segment);
        EXPECT_EQ("ref", agent.asked[i].referer);
        bytes += agent.asked[i].length;
    }
    // Bytes saved short of a whole piece are not asked again.
    EXPECT_EQ(whole.body.size(), bytes);

    CTask::SetAgent(nullptr);
    agent.Stop();
    task = AutoPtr<CTask>();
    mgr.RemoveTask(h);
    TaskLinks::SetManager(&w.manager);
    TaskLinks::SetConfigStore(&w.store);
    TaskLinks::SetFiles(&w.files);
}

}  // namespace
