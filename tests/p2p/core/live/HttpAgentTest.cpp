#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "p2p/core/live/AgentReplyHead.h"
#include "p2p/core/base/thread.h"
#include "tests/p2p/core/live/HttpAgentTestWorld.h"

using agenttest::Msg;
using standin::LiveCdn;

namespace {

constexpr int64_t P = 8084;

// ---------------------------------------------------------------------------------------------
// Reply heads, from bytes alone

struct HeadCase {
    const char* name;
    std::string bytes;
    int result;  // > 0 complete, 0 more needed, -1 refused
    std::function<void(const CAgentReplyHead&)> check;
};

TEST(HttpAgentReplyHead, ParsesAndChecksEveryValue) {
    const std::string ok = "HTTP/1.1 206 Partial Content\r\n";
    std::vector<HeadCase> cases = {
        {"no blank line yet", ok + "Content-Length: 5\r\n", 0, nullptr},
        {"live range", ok + "Content-Length: 16248\r\ntt: 77\r\noft: 9\r\nidx: 1000\r\nmax: 4199\r\nhl: 300\r\n\r\nxx", 1,
         [](const CAgentReplyHead& h) {
             EXPECT_TRUE(h.success);
             EXPECT_EQ(h.contentLength, 16248);
             EXPECT_TRUE(h.HasWindow());
             EXPECT_EQ(+h.tt, 77);
             EXPECT_EQ(h.oft, 9);
             EXPECT_EQ(+h.idx, 1000u);
             EXPECT_EQ(+h.max, 4199u);
             EXPECT_EQ(+h.hl, 300u);
             EXPECT_EQ(h.headLength, h.statusLine.size() + 2 + 72);  // the body "xx" is not head
         }},
        {"negative length", ok + "Content-Length: -1\r\n\r\n", -1, nullptr},
        {"length with junk", ok + "Content-Length: 12abc\r\n\r\n", -1, nullptr},
        {"length overflow", ok + "Content-Length: 99999999999999999999999\r\n\r\n", -1, nullptr},
        {"two lengths that differ", ok + "Content-Length: 1\r\ncontent-length: 2\r\n\r\n", -1, nullptr},
        {"bad window values count as absent", ok + "idx: -5\r\nmax: 99999999999\r\ntt: x\r\noft: 1\r\n\r\n", 1,
         [](const CAgentReplyHead& h) {
             EXPECT_FALSE(h.hasIdx);
             EXPECT_FALSE(h.hasMax);
             EXPECT_FALSE(h.hasTt);
             EXPECT_FALSE(h.HasWindow());
         }},
        {"live headers are case-exact", ok + "IDX: 5\r\nTT: 6\r\n\r\n", 1,
         [](const CAgentReplyHead& h) { EXPECT_FALSE(h.hasIdx || h.hasTt); }},
        {"redirect", "HTTP/1.1 302 Found\r\nlocation: http://cdn:81/live/hash/x\r\n\r\n", 1,
         [](const CAgentReplyHead& h) {
             EXPECT_TRUE(h.redirect);
             EXPECT_EQ(h.location, "http://cdn:81/live/hash/x");
         }},
        {"redirect without Location", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", 1,
         [](const CAgentReplyHead& h) { EXPECT_FALSE(h.redirect || h.success); }},
        {"error status", "HTTP/1.1 416 Range Not Satisfiable\r\nidx: 3\r\n\r\n", 1,
         [](const CAgentReplyHead& h) { EXPECT_TRUE(h.httpError && !h.success); }},
        {"key frame", "HTTP/1.1 200 OK\r\nCode: 0\r\nKeyFrame: 42\r\n\r\n", 1,
         [](const CAgentReplyHead& h) {
             EXPECT_TRUE(h.codeZero);
             EXPECT_EQ(+h.keyFrame, 42);
         }},
        {"key frame with another code", "HTTP/1.1 200 OK\r\nCode: 7\r\nKeyFrame: 42\r\n\r\n", 1,
         [](const CAgentReplyHead& h) { EXPECT_FALSE(h.codeZero); }},
        {"total from Content-Range", ok + "Content-Range: bytes 0-1/1000\r\n\r\n", 1,
         [](const CAgentReplyHead& h) { EXPECT_EQ(h.total, 1000); }},
        {"not HTTP", "SSH-2.0-x\r\n\r\n", -1, nullptr},
        {"head too long", ok + std::string(kAgentMaxHeadBytes, 'a'), -1, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAgentReplyHead head;
        int r = ParseAgentReplyHead(c.bytes.data(), c.bytes.size(), head);
        if (c.result > 0)
            EXPECT_GT(r, 0);
        else
            EXPECT_EQ(r, c.result);
        if (c.check && r > 0) c.check(head);
    }
}

TEST(HttpAgentRequest, TextsPerKind) {
    EXPECT_EQ(CHttpAgent::BuildRequest(kAgentLiveRange, "/live/hash/x?enc=base64", "h:81", 8084, 16167),
              "GET /live/hash/x?enc=base64 HTTP/1.1\r\nAccept: */*\r\nRange: bytes=8084-16167\r\nUser-Agent: Haldor Zoz "
              "1.0.0.1\r\nHost: h:81\r\nCk: 1\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_EQ(CHttpAgent::BuildRequest(kAgentKeyFrame, "/p", "h", 24252, 0),
              "GET /p HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: Haldor Zoz 1.0.0.1\r\nHost: "
              "h\r\nRange: bytes=24252-0\r\nConnection: Keep-Alive\r\n\r\n");
    std::string none = "GET /p HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: Haldor Zoz "
                       "1.0.0.1\r\nHost: h\r\nConnection: Keep-Alive\r\n\r\n";
    EXPECT_EQ(CHttpAgent::BuildRequest(kAgentLiveHeader, "/p", "h", 0, 1), none);
    EXPECT_EQ(CHttpAgent::BuildRequest(kAgent302, "/p", "h", 0, 0), none);
    EXPECT_EQ(CHttpAgent::BuildRequest(kAgentTaskRange, "/p", "h", 100, 0),
              "GET /p HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: Haldor Zoz 1.0.0.1\r\nHost: "
              "h\r\nRange: bytes=100-\r\nConnection: Keep-Alive\r\n\r\n");
}

// ---------------------------------------------------------------------------------------------
// Against the stand-in CDN

class HttpAgent : public agenttest::World {
protected:
    HASH hash_ = agenttest::hashOf("agent-test");
};

TEST_F(HttpAgent, LiveRangeIsRequestedAsTheCdnExpectsAndReturnsTheRecords) {
    std::string url = cdnUrl(cdn_->port());
    ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 1000 * P, 1002 * P - 1, kAgentLiveRange), 1);
    Msg m;
    ASSERT_TRUE(nextMsg(m));
    EXPECT_EQ(m.id(), AGENTLIVERANGE);
    EXPECT_EQ(m.result(), kAgentComplete);
    AgentRangeMsg r = m.range();
    EXPECT_EQ(+r.start, 1000 * P);
    EXPECT_EQ(+r.end, 1002 * P - 1);
    EXPECT_EQ(+r.received, 2 * LiveCdn::kRecordSize);
    EXPECT_EQ(+r.idx, 1000u);
    EXPECT_EQ(+r.max, 4199u);
    EXPECT_EQ(+r.tt, 123456);
    EXPECT_EQ(m.body(), cdn_->record(1000) + cdn_->record(1001));

    auto got = cdn_->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].head, "GET /live/hash/c3RyZWFt?enc=base64 HTTP/1.1\r\nAccept: */*\r\nRange: bytes=8084000-8100167\r\n"
                           "User-Agent: Haldor Zoz 1.0.0.1\r\nHost: " +
                               host(cdn_->port()) + "\r\nCk: 1\r\nConnection: Keep-Alive\r\n\r\n");
    EXPECT_FALSE(agent_->IsDownloading(&hash_));
}

TEST_F(HttpAgent, HeaderThenRangeReusesTheConnectionAndReportsTheRange) {
    std::string url = cdnUrl(cdn_->port());
    std::string head = url + "&gethead=true";
    ASSERT_EQ(agent_->AddLiveRange(&hash_, head.c_str(), 0, 1, kAgentLiveHeader), 1);
    Msg h;
    ASSERT_TRUE(nextMsg(h));
    EXPECT_EQ(h.id(), AGENGLIVEHEADER);
    EXPECT_EQ(h.result(), kAgentComplete);
    EXPECT_EQ(+h.range().hl, cdn_->header().size());
    EXPECT_EQ(h.body(), cdn_->header());

    ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 2000 * P, 2001 * P - 1, kAgentLiveRange), 1);
    Msg r;
    ASSERT_TRUE(nextMsg(r));
    EXPECT_EQ(+r.id(), AGENTLIVERANGE);
    EXPECT_EQ(r.body(), cdn_->record(2000));
    auto got = cdn_->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].kind, LiveCdn::Kind::Range);
    EXPECT_EQ(got[0].connection, got[1].connection);
    EXPECT_EQ(cdn_->connections(), 1);
}

TEST_F(HttpAgent, TheRangeUnderWayIsNotAskedAgainButTheProbeIs) {
    LiveCdn::Fault slow;
    slow.bodyChunk = 2000;
    slow.bodyChunkDelayMs = 40;
    cdn_->pushFault(LiveCdn::Kind::Range, slow);
    std::string url = cdnUrl(cdn_->port());
    ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 1000 * P, 1001 * P - 1, kAgentLiveRange), 1);
    ASSERT_TRUE(pump([&] { return cdn_->count(LiveCdn::Kind::Range) == 1; }));
    EXPECT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 1000 * P, 1001 * P - 1, kAgentLiveRange), 1);
    Msg m;
    ASSERT_TRUE(nextMsg(m));
    EXPECT_EQ(m.result(), kAgentComplete);
    EXPECT_EQ(cdn_->count(LiveCdn::Kind::Range), 1u);

    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 0, 1, kAgentLiveRange), 1);
        Msg probe;
        ASSERT_TRUE(nextMsg(probe));
        EXPECT_EQ(+probe.range().received, 2);
    }
    EXPECT_EQ(cdn_->count(LiveCdn::Kind::Probe), 2u);
}

struct FaultCase {
    const char* name;
    LiveCdn::Fault fault;
    int times;
    uint8_t result;
    int64_t received;
    size_t requests;
};

TEST_F(HttpAgent, FaultyRangeRepliesEndAsThePartsSay) {
    auto make = [](auto set) {
        LiveCdn::Fault f;
        set(f);
        return f;
    };
    const int64_t whole = 2 * LiveCdn::kRecordSize;
    std::vector<FaultCase> cases = {
        {"truncated body: bytes kept, no retry", make([](auto& f) { f.truncateAfter = 8224; }), 1, kAgentPartial, 8224, 1},
        {"404 with window headers", make([](auto& f) { f.status = 404; }), 1, kAgentNothing, 0, 1},
        {"416 without them", make([](auto& f) { f.status = 416; f.windowHeaders = false; }), 1, kAgentNothing, 0, 1},
        {"hang-ups: five reconnects, then one failure", make([](auto& f) { f.hangUp = true; }), 6, kAgentNothing, 0, 6},
        {"one hang-up is retried", make([](auto& f) { f.hangUp = true; }), 1, kAgentComplete, whole, 2},
        {"head split across writes", make([](auto& f) { f.headSplit = 20; f.headSplitDelayMs = 30; }), 1, kAgentComplete,
         whole, 1},
        {"slow body", make([](auto& f) { f.bodyChunk = 3000; f.bodyChunkDelayMs = 10; }), 1, kAgentComplete, whole, 1},
        {"no Content-Length: bounded, ends at the close", make([](auto& f) { f.noLength = true; }), 1, kAgentPartial,
         whole, 1},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HASH hash = agenttest::hashOf("fault-" + std::to_string(n++));
        cdn_->clearFaults();
        cdn_->pushFault(LiveCdn::Kind::Range, c.fault, c.times);
        size_t before = cdn_->count(LiveCdn::Kind::Range);
        std::string url = cdnUrl(cdn_->port());
        ASSERT_EQ(agent_->AddLiveRange(&hash, url.c_str(), 1000 * P, 1002 * P - 1, kAgentLiveRange), 1);
        Msg m;
        ASSERT_TRUE(nextMsg(m));
        EXPECT_EQ(m.id(), AGENTLIVERANGE);
        EXPECT_EQ(m.result(), c.result);
        EXPECT_EQ(+m.range().received, c.received);
        if (c.received > 0) {
            EXPECT_EQ(m.body(), (cdn_->record(1000) + cdn_->record(1001)).substr(0, size_t(c.received)));
        }
        EXPECT_EQ(cdn_->count(LiveCdn::Kind::Range) - before, c.requests);
        pump([] { return false; }, 50);
        EXPECT_EQ(keptCount(), 0u) << "exactly one record per download";
        agent_->StopAgent(&hash);
    }
}

TEST_F(HttpAgent, KeyFrameAnswerWithoutCodeZeroIsAskedAgainThenFails) {
    std::string url = cdnUrl(cdn_->port()) + "&getkeyframe=true";
    ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 3000 * P, 0, kAgentKeyFrame), 1);
    Msg ok;
    ASSERT_TRUE(nextMsg(ok));
    AgentKeyFrameMsg k{};
    ASSERT_TRUE(AgentReadMsg(ok.bytes.data(), ok.bytes.size(), k));
    EXPECT_EQ(+k.result, kAgentComplete);
    EXPECT_EQ(+k.keyFrame, cdn_->keyFrameFrom(3000));
    EXPECT_EQ(cdn_->received().back().range, "bytes=24252000-0");

    LiveCdn::Fault noCode;
    noCode.noCode = true;
    cdn_->pushFault(LiveCdn::Kind::KeyFrame, noCode, 6);
    ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 3000 * P, 0, kAgentKeyFrame), 1);
    Msg failed;
    ASSERT_TRUE(nextMsg(failed));
    ASSERT_TRUE(AgentReadMsg(failed.bytes.data(), failed.bytes.size(), k));
    EXPECT_EQ(+k.result, kAgentPartial);
    EXPECT_EQ(+k.keyFrame, -1);
    EXPECT_EQ(cdn_->count(LiveCdn::Kind::KeyFrame), 7u);
}

struct RedirectCase {
    const char* name;
    LiveCdn::RedirectMode mode;
    std::string location;  // "%2" stands for the second host's port
    bool allowPrivate;
    int errorStatus;
    uint8_t result;
    bool hasTarget;
};

TEST_F(HttpAgent, RedirectRequestsReportTheTargetOrWhyNot) {
    std::vector<RedirectCase> cases = {
        {"302 to the second host", LiveCdn::RedirectMode::ToSecondHost, "", true, 0, kAgentComplete, true},
        {"200: no redirect", LiveCdn::RedirectMode::NoRedirect, "", true, 0, kAgentNothing, false},
        {"private dotted target refused", LiveCdn::RedirectMode::Location, "http://192.168.3.4/live/hash/x", false, 0,
         kAgentPartial, false},
        {"loopback target refused", LiveCdn::RedirectMode::ToSecondHost, "", false, 0, kAgentPartial, false},
        {"only http is followed", LiveCdn::RedirectMode::Location, "https://cdn.example/live/hash/x", true, 0,
         kAgentNothing, false},
        {"error status is a failed attempt", LiveCdn::RedirectMode::ToSecondHost, "", true, 503, kAgentPartial, false},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HASH hash = agenttest::hashOf("redirect-" + std::to_string(n++));
        setSettings([&](CEngineSettings& s) { s.agentAllowPrivateTargets = c.allowPrivate; });
        cdn_->clearFaults();
        if (c.errorStatus) {
            LiveCdn::Fault f;
            f.status = c.errorStatus;
            cdn_->pushFault(LiveCdn::Kind::Redirect, f);
        }
        cdn_->setRedirect(c.mode, c.location);
        size_t before = cdn_->count(LiveCdn::Kind::Redirect);
        std::string url = "http://" + host(cdn_->port()) + "/live/hash/c3RyZWFt?nxcdn_pt=0";
        ASSERT_EQ(agent_->Add302Request(&hash, url.c_str()), 1);
        Msg m;
        ASSERT_TRUE(nextMsg(m));
        Agent302Msg r{};
        ASSERT_TRUE(AgentReadMsg(m.bytes.data(), m.bytes.size(), r));
        EXPECT_EQ(+r.id, AGENT302REQUEST);
        EXPECT_EQ(+r.result, c.result);
        if (c.hasTarget)
            EXPECT_EQ(std::string(r.target),
                      "http://" + host(cdn_->secondPort()) + "/live/hash/c3RyZWFt?nxcdn_pt=0");
        else
            EXPECT_STREQ(r.target, "");
        EXPECT_EQ(cdn_->count(LiveCdn::Kind::Redirect) - before, 1u) << "no retry, and the target is not fetched";
        EXPECT_FALSE(agent_->IsExist(&hash));
    }
}

TEST_F(HttpAgent, ARecordTooLargeForTheCallerStaysQueued) {
    std::string url = cdnUrl(cdn_->port());
    ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 0, 1, kAgentLiveRange), 1);
    for (int i = 0; i < 2500 && agent_->QueuedMsgCount() == 0; ++i) TammSleep(2);
    ASSERT_EQ(agent_->QueuedMsgCount(), 1u);
    uint8_t small[16];
    int32_t length = sizeof small;
    EXPECT_FALSE(agent_->GetMsg(small, &length));
    EXPECT_EQ(agent_->QueuedMsgCount(), 1u);
    Msg m;
    ASSERT_TRUE(nextMsg(m));
    EXPECT_EQ(m.bytes.size(), sizeof(AgentRangeMsg));
    EXPECT_EQ(+m.range().length, 90u);
}

TEST_F(HttpAgent, StopWithARequestInFlightEndsPromptly) {
    LiveCdn::Fault silent;
    silent.silent = true;
    cdn_->pushFault(LiveCdn::Kind::Range, silent);
    std::string url = cdnUrl(cdn_->port());
    ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 1000 * P, 1001 * P - 1, kAgentLiveRange), 1);
    ASSERT_TRUE(pump([&] { return cdn_->count(LiveCdn::Kind::Range) == 1; }));
    auto t0 = std::chrono::steady_clock::now();
    agent_->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_FALSE(agent_->IsExist(&hash_));
    EXPECT_EQ(ChannelLinks::HttpAgent(), nullptr);
    EXPECT_EQ(agent_->Start(), 0);  // and it starts again
    EXPECT_EQ(ChannelLinks::HttpAgent(), agent_.get());
}

// Time-outs run on the engine's manual clock.
class HttpAgentTimeout : public HttpAgent {
protected:
    void SetUp() override {
        HttpAgent::SetUp();
        agent_->Stop();
        agent_.reset();
        TammUseManualTick(1'000'000);
        agent_ = std::make_unique<CHttpAgent>();
        ASSERT_EQ(agent_->Start(), 0);
    }
    void TearDown() override {
        agent_->Stop();
        TammSetTickSource(nullptr);
        HttpAgent::TearDown();
    }
};

TEST_F(HttpAgentTimeout, ASilentServerEndsTheDownloadOnceAtItsMaximumTime) {
    LiveCdn::Fault silent;
    silent.silent = true;
    cdn_->pushFault(LiveCdn::Kind::Range, silent);
    std::string url = cdnUrl(cdn_->port());
    ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 1000 * P, 1001 * P - 1, kAgentLiveRange), 1);
    ASSERT_TRUE(pump([&] { return cdn_->count(LiveCdn::Kind::Range) == 1; }));
    TammAdvanceManualTick(4000);
    pump([] { return false; }, 300);
    EXPECT_EQ(keptCount(), 0u);
    EXPECT_TRUE(agent_->IsDownloading(&hash_));
    TammAdvanceManualTick(1500);
    Msg m;
    ASSERT_TRUE(nextMsg(m, 3000));
    EXPECT_EQ(m.id(), AGENTLIVERANGE);
    EXPECT_EQ(m.result(), kAgentNothing);
    EXPECT_FALSE(agent_->IsExist(&hash_));
    TammAdvanceManualTick(20000);
    pump([] { return false; }, 300);
    EXPECT_EQ(keptCount(), 0u);
}

TEST_F(HttpAgentTimeout, AnIdleFinishedConnectionClosesAfterTenSecondsWithoutASecondRecord) {
    std::string url = cdnUrl(cdn_->port());
    ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 1000 * P, 1001 * P - 1, kAgentLiveRange), 1);
    Msg m;
    ASSERT_TRUE(nextMsg(m));
    EXPECT_TRUE(agent_->IsExist(&hash_));
    TammAdvanceManualTick(9000);
    pump([] { return false; }, 300);
    EXPECT_TRUE(agent_->IsExist(&hash_));
    TammAdvanceManualTick(1500);
    EXPECT_TRUE(pump([&] { return !agent_->IsExist(&hash_); }, 3000));
    EXPECT_EQ(keptCount(), 0u);
}

}  // namespace
