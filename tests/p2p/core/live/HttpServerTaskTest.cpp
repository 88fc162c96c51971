// The local server's task side over real loopback sockets, against a recording task source:
// 200/206 headers and ranges, refusals, the order of the data sources, keep-alive and its idle
// close, scene 0, playlists and pacing on the engine clock.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

#include "HttpServerTestSupport.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/services/CloudCfg.h"
#include "p2p/core/live/httpserver.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"

using httptest::Client;
using httptest::waitFor;

namespace {

// One task as the source holds it. Each of the three stores may hold the content (or not).
struct FakeTask {
    int32_t type = 12;
    std::string content;
    bool inTaskMgr = true, inAgent = false, inCache = false;
    uint64_t fileSize = 0;       // what the task manager knows (0: unknown)
    uint64_t agentSize = 0;      // what the agent knows
    bool cdnInvalid = false;
    int32_t videoRate = 0;
    bool pushLimited = true;
    int32_t readPieceResult = 0;  // returned instead of data when not 0
    std::map<std::string, std::string> items;  // playlist items by name (task manager)
};

class RecordingTasks : public ITaskDataSource {
public:
    std::mutex m;
    std::map<HASH, FakeTask> tasks;
    std::vector<uint64_t> playPositions;
    std::vector<std::pair<std::string, int32_t>> m3u8Positions;
    std::vector<std::string> calls;
    int resets = 0;

    FakeTask* find(const HASH& h) {
        auto it = tasks.find(h);
        return it == tasks.end() ? nullptr : &it->second;
    }
    void note(const std::string& call) { calls.push_back(call); }
    int count(const std::string& call) {
        std::lock_guard<std::mutex> g(m);
        return int(std::count(calls.begin(), calls.end(), call));
    }

    bool IsTaskExist(const HASH& h) override {
        std::lock_guard<std::mutex> g(m);
        return find(h) != nullptr;
    }
    bool IsCdnUrlInvalid(const HASH& h) override {
        std::lock_guard<std::mutex> g(m);
        return find(h) && find(h)->cdnInvalid;
    }
    int32_t GetTaskType(const HASH& h) override {
        std::lock_guard<std::mutex> g(m);
        return find(h) ? find(h)->type : 0;
    }
    void SetPlayPos(const HASH&, uint64_t position) override {
        std::lock_guard<std::mutex> g(m);
        playPositions.push_back(position);
    }
    void SetM3u8PlayPos(const HASH&, const std::string& name, int32_t position) override {
        std::lock_guard<std::mutex> g(m);
        m3u8Positions.emplace_back(name, position);
    }
    void UpdateDownloadMode(const HASH&) override {
        std::lock_guard<std::mutex> g(m);
        note("UpdateDownloadMode");
    }
    void DownEmergencyData(const HASH&) override {
        std::lock_guard<std::mutex> g(m);
        note("DownEmergencyData");
    }
    uint64_t GetFileSize(const HASH& h) override {
        std::lock_guard<std::mutex> g(m);
        return find(h) ? find(h)->fileSize : 0;
    }
    uint64_t GetM3u8ItemSize(const HASH& h, const std::string& name) override {
        std::lock_guard<std::mutex> g(m);
        FakeTask* t = find(h);
        if (!t || !t->items.count(name)) return 0;
        return t->items[name].size();
    }
    int32_t GetVideoRate(const HASH& h) override {
        std::lock_guard<std::mutex> g(m);
        return find(h) ? find(h)->videoRate : 0;
    }
    bool IsM3u8PushLimited(const HASH& h) override {
        std::lock_guard<std::mutex> g(m);
        return find(h) && find(h)->pushLimited;
    }
    void ResetM3u8PushState(const HASH&) override {
        std::lock_guard<std::mutex> g(m);
        ++resets;
    }
    static int32_t copy(const std::string& from, uint8_t* buffer, int32_t length, uint64_t position) {
        if (position >= from.size()) return 0;
        size_t n = std::min<size_t>(size_t(length), from.size() - size_t(position));
        std::memcpy(buffer, from.data() + position, n);
        return int32_t(n);
    }
    int32_t ReadPiece(const HASH& h, uint8_t* buffer, int32_t length, uint64_t position) override {
        std::lock_guard<std::mutex> g(m);
        FakeTask* t = find(h);
        note("ReadPiece");
        if (!t) return -1;
        if (t->readPieceResult) return t->readPieceResult;
        return t->inTaskMgr ? copy(t->content, buffer, length, position) : 0;
    }
    int32_t ReadM3u8Data(const HASH& h, const std::string& name, uint8_t* buffer, int32_t position,
                         int32_t length) override {
        std::lock_guard<std::mutex> g(m);
        FakeTask* t = find(h);
        note("ReadM3u8Data");
        if (!t || !t->items.count(name)) return 0;
        return copy(t->items[name], buffer, length, uint64_t(position));
    }
    uint64_t GetHttpFileSize(const HASH& h) override {
        std::lock_guard<std::mutex> g(m);
        return find(h) ? find(h)->agentSize : 0;
    }
    uint64_t GetFileSizeByName(const HASH&, const std::string&) override {
        std::lock_guard<std::mutex> g(m);
        note("GetFileSizeByName");
        return 0;
    }
    int32_t ReadTaskData(const HASH& h, uint8_t* buffer, int32_t length, uint64_t position) override {
        std::lock_guard<std::mutex> g(m);
        FakeTask* t = find(h);
        note("ReadTaskData");
        return t && t->inAgent ? copy(t->content, buffer, length, position) : 0;
    }
    int32_t ReadByName(const HASH&, const std::string&, uint8_t*, int32_t, uint64_t) override {
        std::lock_guard<std::mutex> g(m);
        note("ReadByName");
        return 0;
    }
    int32_t ReadCacheData(const HASH& h, uint8_t* buffer, uint64_t position, int32_t length) override {
        std::lock_guard<std::mutex> g(m);
        FakeTask* t = find(h);
        note("ReadCacheData");
        return t && t->inCache ? copy(t->content, buffer, length, position) : 0;
    }
};

std::string Content(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + 7) % 251);
    return s;
}

constexpr uint64_t kStart = 5000000;

class HttpServerTask : public ::testing::Test {
protected:
    void SetUp() override {
        TammUseManualTick(kStart);
        savedSeconds = g_iNoLimitSpeedPushDataSeconds.load();
        savedRatio = g_iPushDataVideorateRatio.load();
        hash.data[0] = 0x7A;
        hash.data[19] = 0x11;
        server = std::make_unique<CHttpServerMgr>();
        server->SetTaskDataSource(&tasks);
        server->SetPort(0);
        ASSERT_EQ(0, server->Init());
        port = server->GetPort();
    }
    void TearDown() override {
        server.reset();
        ChannelLinks::SetLocalHttpPort(0);
        g_iNoLimitSpeedPushDataSeconds = savedSeconds;
        g_iPushDataVideorateRatio = savedRatio;
        TammSetTickSource(nullptr);
    }
    void addTask(const FakeTask& task) {
        std::lock_guard<std::mutex> g(tasks.m);
        tasks.tasks[hash] = task;
    }
    template <class F>
    void change(F f) {
        std::lock_guard<std::mutex> g(tasks.m);
        f(tasks.tasks[hash]);
    }
    std::string path(const std::string& item = "") const {
        return "/nxhttpagent/" + HashToHex(hash) + (item.empty() ? "" : "/" + item);
    }

    RecordingTasks tasks;
    std::unique_ptr<CHttpServerMgr> server;
    int port = 0;
    HASH hash;
    int32_t savedSeconds = 0, savedRatio = 0;
};

std::string Header206(uint64_t a, uint64_t b, uint64_t total) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Type: application/octet-stream\r\nAccept-Ranges: "
           "bytes\r\nContent-Range: bytes " +
           std::to_string(a) + "-" + std::to_string(b) + "/" + std::to_string(total) + "\r\nContent-Length: " +
           std::to_string(b - a + 1) + "\r\nServer: Haldor Zoz\r\nConnection: keep-alive\r\n\r\n";
}
std::string Header200(uint64_t total) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nContent-Length: " +
           std::to_string(total) + "\r\nServer: Haldor Zoz\r\nConnection: keep-alive\r\n\r\n";
}
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";
const std::string kForbidden = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n";
const std::string kBadRange = "HTTP/1.1 416 Range Not Satisfiable\r\nConnection: close\r\n\r\n";

TEST(HttpServerTaskRate, PushRate) {
    EXPECT_EQ(175000, TaskPushRate(1000000, 140));
    EXPECT_EQ(183500, TaskPushRate(0, 140));       // below 100 kbit/s: 1048576 bit/s
    EXPECT_EQ(183500, TaskPushRate(99999, 140));
    EXPECT_EQ(12500, TaskPushRate(100000, 100));
    EXPECT_EQ(0, TaskPushRate(1000000, -5));
}

TEST_F(HttpServerTask, HeadersAndBodiesOfRanges) {
    g_iNoLimitSpeedPushDataSeconds = 35;
    std::string content = Content(1000);
    FakeTask task;
    task.content = content;
    task.fileSize = 1000;
    addTask(task);
    struct Case {
        std::string headers;
        std::string answer;
        std::string body;
    };
    const Case cases[] = {
        {"", Header200(1000), content},
        {"Range: bytes=100-\r\n", Header206(100, 999, 1000), content.substr(100)},
        {"Range:bytes=100-199\r\n", Header206(100, 199, 1000), content.substr(100, 100)},
        {"Range: bytes=990-5000\r\n", Header206(990, 999, 1000), content.substr(990)},  // end clamped
        {"Range: bytes=999-999\r\n", Header206(999, 999, 1000), content.substr(999)},
        {"Range: bytes=1000-\r\n",
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\nConnection: close\r\n\r\n", ""},
        {"Range: bytes=-500\r\n", kBadRange, ""},
        {"Range: bytes=500-100\r\n", kBadRange, ""},
        {"Range: bytes=1-2,4-5\r\n", kBadRange, ""},
        {"Range: bytes=99999999999999999999-\r\n", kBadRange, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        Client player(port);
        ASSERT_TRUE(player.get(path(), c.headers));
        ASSERT_TRUE(player.readHead());
        EXPECT_EQ(c.answer, player.takeHead());
        EXPECT_TRUE(player.readToClose());  // no keep-alive asked: closed after the range
        EXPECT_EQ(c.body, player.received());
    }
    std::lock_guard<std::mutex> g(tasks.m);
    ASSERT_GE(tasks.playPositions.size(), 5u);
    EXPECT_EQ(0u, tasks.playPositions[0]);  // the request's position first, then each read's
}

TEST_F(HttpServerTask, RefusalsBeforeTheHeader) {
    FakeTask task;
    task.content = Content(10);
    task.fileSize = 10;
    addTask(task);
    HASH missing;
    missing.data[3] = 9;
    struct Case {
        std::string path;
        bool cdnInvalid;
        std::string answer;
    };
    const Case cases[] = {
        {"/nxhttpagent/" + HashToHex(missing), false, kNotFound},
        {"/nxhttpagent/" + HashToHex(hash).substr(0, 39), false, kNotFound},
        {path(), true, kForbidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        change([&](FakeTask& t) { t.cdnInvalid = c.cdnInvalid; });
        Client player(port);
        ASSERT_TRUE(player.get(c.path));
        EXPECT_TRUE(player.readToClose());
        EXPECT_EQ(c.answer, player.received());
    }
    EXPECT_EQ(0, tasks.count("UpdateDownloadMode"));

    // Without a task source no task exists.
    server->SetTaskDataSource(nullptr);
    Client player(port);
    ASSERT_TRUE(player.get(path()));
    EXPECT_TRUE(player.readToClose());
    EXPECT_EQ(kNotFound, player.received());
}

TEST_F(HttpServerTask, DataComesFromTheTaskManagerThenTheAgentThenTheCache) {
    struct Case {
        const char* name;
        bool inTaskMgr, inAgent, inCache;
        uint64_t fileSize, agentSize;
        int readAgent, readCache;  // calls expected at least / exactly 0
    };
    const Case cases[] = {
        {"task manager", true, false, false, 300, 0, 0, 0},
        {"agent", false, true, false, 0, 300, 1, 0},  // size from the agent too
        {"cache", false, false, true, 300, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> g(tasks.m);
            tasks.calls.clear();
        }
        FakeTask task;
        task.content = Content(300);
        task.inTaskMgr = c.inTaskMgr;
        task.inAgent = c.inAgent;
        task.inCache = c.inCache;
        task.fileSize = c.fileSize;
        task.agentSize = c.agentSize;
        addTask(task);
        Client player(port);
        ASSERT_TRUE(player.get(path()));
        ASSERT_TRUE(player.readHead());
        EXPECT_EQ(Header200(300), player.takeHead());
        EXPECT_TRUE(player.readToClose());
        EXPECT_EQ(task.content, player.received());
        EXPECT_EQ(c.readAgent > 0, tasks.count("ReadTaskData") > 0);
        EXPECT_EQ(c.readCache > 0, tasks.count("ReadCacheData") > 0);
    }
    // A read failure (-2) ends the connection after the header.
    change([](FakeTask& t) { t.readPieceResult = -2; });
    Client player(port);
    ASSERT_TRUE(player.get(path()));
    EXPECT_TRUE(player.readToClose());
    EXPECT_EQ(Header200(300), player.received());
}

TEST_F(HttpServerTask, KeepAliveServesTheNextRangeAndClosesAfterAMinuteIdle) {
    FakeTask task;
    task.content = Content(2000);
    task.fileSize = 2000;
    addTask(task);
    Client player(port);
    ASSERT_TRUE(player.get(path(), "Connection: keep-alive\r\nRange: bytes=0-99\r\n"));
    std::string expected = Header206(0, 99, 2000) + task.content.substr(0, 100);
    ASSERT_TRUE(player.readAtLeast(expected.size()));
    EXPECT_EQ(0u, player.readFor(100));
    EXPECT_FALSE(player.closed());

    // The next request on the connection: keep-alive stays even without the header.
    ASSERT_TRUE(player.get(path(), "Range: bytes=1500-\r\n"));
    expected += Header206(1500, 1999, 2000) + task.content.substr(1500);
    ASSERT_TRUE(player.readAtLeast(expected.size()));
    EXPECT_EQ(expected, player.received());
    // The server stamps a send after the bytes are out: let that pass end before the clock moves.
    EXPECT_EQ(0u, player.readFor(100));

    TammAdvanceManualTick(60000);
    EXPECT_EQ(0u, player.readFor(150));
    EXPECT_FALSE(player.closed());
    TammAdvanceManualTick(1);
    EXPECT_TRUE(player.readToClose());
}

TEST_F(HttpServerTask, TheHeaderWaitsForSceneAndSize) {
    FakeTask task;
    task.content = Content(50);
    addTask(task);  // size not known yet
    server->SetScene(0);
    Client player(port);
    ASSERT_TRUE(player.get(path()));
    EXPECT_EQ(0u, player.readFor(120));
    change([](FakeTask& t) { t.fileSize = 50; });
    EXPECT_EQ(0u, player.readFor(120));  // scene 0 holds back new connections
    EXPECT_EQ(0, tasks.count("ReadPiece"));
    server->SetScene(1);
    ASSERT_TRUE(player.readToClose());
    EXPECT_EQ(Header200(50) + task.content, player.received());
}

TEST_F(HttpServerTask, PlaylistItems) {
    FakeTask task;
    task.type = 14;
    task.items["seg1.ts"] = Content(700);
    addTask(task);
    {
        Client player(port);
        ASSERT_TRUE(player.get(path("seg1.ts"), "Range: bytes=200-\r\n"));
        ASSERT_TRUE(player.readToClose());
        EXPECT_EQ(Header206(200, 699, 700) + task.items["seg1.ts"].substr(200), player.received());
        std::lock_guard<std::mutex> g(tasks.m);
        ASSERT_EQ(1u, tasks.m3u8Positions.size());
        EXPECT_EQ("seg1.ts", tasks.m3u8Positions[0].first);
        EXPECT_EQ(200, tasks.m3u8Positions[0].second);
    }
    {
        // The playlist text the task cannot read yet: the header waits, no agent size is asked.
        Client player(port);
        ASSERT_TRUE(player.get(path("index.m3u8")));
        EXPECT_EQ(0u, player.readFor(150));
        EXPECT_EQ(0, tasks.count("GetFileSizeByName"));
        player.close();
        ASSERT_TRUE(waitFor([&] { return server->ConnectionCount() == 0; }));
    }
    {
        // A name that climbs out of the task's folder.
        Client player(port);
        ASSERT_TRUE(player.get(path("..")));
        ASSERT_TRUE(player.readToClose());
        EXPECT_EQ(kNotFound, player.received());
    }
    {
        // A player that leaves in the middle of a segment resets the playlist's push record.
        change([](FakeTask& t) { t.items["big.ts"] = Content(4 << 20); });
        Client player(port, 4096);
        ASSERT_TRUE(player.get(path("big.ts")));
        ASSERT_TRUE(player.readHead());
        player.close();
        EXPECT_TRUE(waitFor([&] {
            std::lock_guard<std::mutex> g(tasks.m);
            return tasks.resets == 1;
        }));
    }
}

TEST_F(HttpServerTask, AfterTheHeadStartSendingFollowsTheRate) {
    g_iNoLimitSpeedPushDataSeconds = 0;  // no head start
    g_iPushDataVideorateRatio = 140;
    FakeTask task;
    task.content = Content(200000);
    task.fileSize = 200000;
    task.videoRate = 0;  // taken as 1048576 bit/s: 183500 B/s
    addTask(task);
    Client player(port);
    ASSERT_TRUE(player.get(path()));
    ASSERT_TRUE(player.readHead());
    player.takeHead();
    // One buffer, then a pause of 65536 * 1000 / 183500 = 357 ms on the engine clock.
    ASSERT_TRUE(player.readAtLeast(65536));
    EXPECT_EQ(0u, player.readFor(150));
    EXPECT_EQ(65536u, player.received().size());
    TammAdvanceManualTick(357);
    EXPECT_EQ(0u, player.readFor(100));  // not yet past the send time
    TammAdvanceManualTick(1);
    ASSERT_TRUE(player.readAtLeast(2 * 65536));
    EXPECT_EQ(0u, player.readFor(100));
    TammAdvanceManualTick(400);
    ASSERT_TRUE(player.readAtLeast(3 * 65536));
    EXPECT_EQ(0u, player.readFor(100));
    TammAdvanceManualTick(400);
    EXPECT_TRUE(player.readToClose());
    EXPECT_EQ(task.content, player.received());
}

}  // namespace
