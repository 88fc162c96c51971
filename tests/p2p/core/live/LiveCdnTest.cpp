#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/base/tamm_string.h"
#include "tests/p2p/core/live/HttpAgentTestWorld.h"
#include "tests/support/FlvRecords.h"

using standin::LiveCdn;
using testsupport::FlvRecords;

namespace {

constexpr int64_t P = 8084;

long fixedRandom() { return 70; }  // a 20 s delay behind the window's end

class LiveCdnChannel : public agenttest::World {
protected:
    void SetUp() override {
        World::SetUp();
        if (HasFatalFailure()) return;
        ChannelLinks::SetRandom(fixedRandom);
        mgr_ = CChannelMgrInterface::Instance();
        live_ = std::make_unique<CMsgLiveHandle>(agent_.get(), mgr_);
        static int serial = 0;
        url_ = "http://live.example/app/stream-" + std::to_string(++serial) + ".flv?sign=s3cr3t";
        hash_ = agenttest::hashOf(url_.substr(0, url_.find('?')));
        b64_ = CMsgLiveHandle::EncodeStreamUrl(url_);
        redirect_ = "http://" + host(cdn_->port()) + "/live/hash/" + b64_;
    }
    void TearDown() override {
        if (mgr_) mgr_->DeleteChannel(hash_);
        ChannelLinks::SetRandom(nullptr);
        World::TearDown();
    }

    // What creating a channel does on the CDN side: the channel, its redirect URL, running, and
    // the first redirect attempt.
    void createChannel() {
        ASSERT_TRUE(mgr_->CreateChannel(hash_, url_.c_str(), "tag"));
        mgr_->Set302Url(hash_, redirect_.c_str());
        mgr_->SetChannelState(hash_, 1);
        ASSERT_EQ(mgr_->IncCreateCount(hash_), 1u);
        std::string first = CMsgLiveHandle::AppendParam(redirect_, "nxcdn_pt=0");
        ASSERT_EQ(agent_->Add302Request(&hash_, first.c_str()), 1);
    }

    // A channel that holds the stream header and the CDN's window, without any download.
    void channelWithHeader() {
        ASSERT_TRUE(mgr_->CreateChannel(hash_, url_.c_str(), "tag"));
        mgr_->SetChannelState(hash_, 1);
        mgr_->SetCdnUrl(hash_, cdnUrl(cdn_->secondPort(), b64_).c_str());
        std::string header = cdn_->header();
        int32_t len = int32_t(header.size());
        mgr_->SetMetaData(hash_, reinterpret_cast<const uint8_t*>(header.data()), &len);
        int32_t idx = 1000, max = 4199;
        mgr_->SetHeadIndex(hash_, &idx);
        mgr_->SetMaxIdx(hash_, &max);
        ASSERT_EQ(mgr_->UpdateBitField(hash_, 0, 123456, idx, max, true, true), 1);
    }

    bool running() { return mgr_->GetChannelState(hash_) == 1; }

    // Pumps like the pool: records to the live side, a queued request while the channel runs.
    bool run(const std::function<bool()>& done, int ms = 8000) {
        return pump(
            [&] {
                if (running() && !agent_->IsDownloading(&hash_)) live_->HttpDownNextPiece(hash_, 8, true);
                return done();
            },
            ms, live_.get(), nullptr);
    }

    bool held(int32_t index) {
        AutoPtr<CChannel> channel;
        return mgr_->FindChannel(hash_, channel) && channel->CheckIsDownLoad(index);
    }

    CChannelMgrInterface* mgr_ = nullptr;
    std::unique_ptr<CMsgLiveHandle> live_;
    std::string url_, b64_, redirect_;
    HASH hash_;
};

TEST_F(LiveCdnChannel, AChannelGetsItsHeaderAndPiecesFromTheSecondHostAndThePlayerReadsThem) {
    const FlvRecords& clip = FlvRecords::clip();
    ASSERT_TRUE(clip.ok()) << clip.error();
    createChannel();

    std::string read;
    int32_t firstIndex = -1;
    std::vector<uint8_t> buffer(kLivePieceSize);
    ASSERT_TRUE(run([&] {
        int32_t length = int32_t(buffer.size()), index = -1;
        int32_t n = mgr_->ReadData(hash_, buffer.data(), &length, &index);
        if (n > 0) {
            if (firstIndex < 0) firstIndex = index;
            read.append(reinterpret_cast<const char*>(buffer.data()), size_t(n));
        }
        return read.size() > 4 * size_t(kLivePieceSize);
    })) << "read " << read.size() << " bytes";

    // The redirect's host is remembered as the CDN's.
    std::string cdn;
    ASSERT_TRUE(mgr_->GetCdnUrl(hash_, cdn));
    EXPECT_EQ(cdn, "http://" + host(cdn_->secondPort()) + "/live/hash/" + b64_ + "?enc=base64");

    std::vector<uint8_t> meta(1 << 20);
    int32_t metaLen = int32_t(meta.size());
    int32_t got = mgr_->ReadMetaData(hash_, meta.data(), &metaLen);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(meta.data()), size_t(got)), clip.header());

    // The requests as the CDN received them.
    auto requests = cdn_->received();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[0].kind, LiveCdn::Kind::Redirect);
    EXPECT_EQ(requests[0].port, cdn_->port());
    EXPECT_EQ(requests[0].path, "/live/hash/" + b64_);
    EXPECT_EQ(requests[0].pt, 0);
    EXPECT_EQ(requests[1].kind, LiveCdn::Kind::Head);
    // A slow machine may see the header asked again before the key-frame request.
    size_t keyAt = 2;
    while (keyAt < requests.size() && requests[keyAt].kind == LiveCdn::Kind::Head) ++keyAt;
    ASSERT_LT(keyAt, requests.size());
    EXPECT_EQ(requests[keyAt].kind, LiveCdn::Kind::KeyFrame);
    int64_t asked = 0;
    ASSERT_EQ(std::sscanf(requests[keyAt].range.c_str(), "bytes=%ld-0", &asked), 1);
    int64_t keyFrame = cdn_->keyFrameFrom(asked / P);
    ASSERT_GE(keyFrame, asked / P);
    int ranges = 0;
    for (size_t i = 1; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i].head);
        EXPECT_EQ(requests[i].port, cdn_->secondPort());
        EXPECT_EQ(requests[i].path, "/live/hash/" + b64_);
        if (requests[i].kind != LiveCdn::Kind::Range) continue;
        ++ranges;
        long long a = 0, b = 0;
        ASSERT_EQ(std::sscanf(requests[i].range.c_str(), "bytes=%lld-%lld", &a, &b), 2);
        EXPECT_EQ(a % P, 0);
        EXPECT_EQ((b + 1 - a) % P, 0);
        EXPECT_GE((b + 1 - a) / P, 1);
        EXPECT_LE((b + 1 - a) / P, 8);
        EXPECT_NE(requests[i].head.find("\r\nCk: 1\r\n"), std::string::npos);
    }
    EXPECT_GE(ranges, 1);
    EXPECT_EQ(cdn_->count(LiveCdn::Kind::Redirect), 1u);

    // The player's bytes are the clip's from the key frame on.
    EXPECT_EQ(firstIndex, int32_t(keyFrame));
    std::string expected = clip.bytesFrom(int(keyFrame), int(keyFrame) + 8);
    ASSERT_GE(expected.size(), read.size());
    EXPECT_TRUE(read == expected.substr(0, read.size())) << "the stream read differs from the clip";
}

TEST_F(LiveCdnChannel, ARedirectServiceWithoutARedirectFailsTheChannelWith1001) {
    cdn_->setRedirect(LiveCdn::RedirectMode::NoRedirect);
    createChannel();
    ASSERT_TRUE(run([&] { return !events_.all().empty(); }));
    auto events = events_.all();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, 1001);
    EXPECT_EQ(events[0].result, 0);
    EXPECT_EQ(events[0].text, url_);
    EXPECT_EQ(mgr_->GetChannelState(hash_), 2);
    run([] { return false; }, 300);
    // A pass already queued before the failure may ask the redirect service once more (the app
    // closes the channel on 1001), but the failed channel never goes on to fetch the stream.
    for (const auto& request : cdn_->received()) {
        EXPECT_EQ(request.kind, LiveCdn::Kind::Redirect) << "nothing but the redirect is asked";
    }
}

TEST_F(LiveCdnChannel, ThreeFailedRedirectsLeadToTheFallbackHostThenTheHeader) {
    LiveCdn::Fault unavailable;
    unavailable.status = 503;
    cdn_->pushFault(LiveCdn::Kind::Redirect, unavailable, 3);
    setSettings([&](CEngineSettings& s) { s.liveCdnDnsPort = uint16_t(cdn_->port()); });
    createChannel();
    ASSERT_TRUE(run([&] { return mgr_->HasBuffer(hash_); }));

    std::string cdn;
    ASSERT_TRUE(mgr_->GetCdnUrl(hash_, cdn));
    EXPECT_EQ(cdn, "http://127.0.0.1:" + std::to_string(cdn_->port()) + "/live/hash/" + b64_ + "?enc=base64");
    auto requests = cdn_->received();
    ASSERT_GE(requests.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[size_t(i)].kind, LiveCdn::Kind::Redirect);
        EXPECT_EQ(requests[size_t(i)].pt, i);
    }
    EXPECT_EQ(requests[3].kind, LiveCdn::Kind::Head);
    EXPECT_EQ(requests[3].port, cdn_->port());
    EXPECT_TRUE(events_.all().empty()) << "failed attempts do not fail the channel";
}

TEST_F(LiveCdnChannel, RangeRecordsAreCheckedWrittenAndTheirRangeReleased) {
    channelWithHeader();
    AutoPtr<CChannel> channel;
    ASSERT_TRUE(mgr_->FindChannel(hash_, channel));
    const int32_t first = channel->GetLastReadIndex();
    // Three whole records (the second with a wrong digest) and part of a fourth, for a run of 8.
    std::string body = cdn_->record(first) + cdn_->record(first + 1) + cdn_->record(first + 2) +
                       cdn_->record(first + 3).substr(0, 100);
    body[2 * LiveCdn::kRecordSize - 1] ^= 1;
    for (int32_t i = first; i < first + 8; ++i) mgr_->SetRequestBit(hash_, i, true);

    AgentRangeMsg msg;
    AgentInitMsg(msg, AGENTLIVERANGE, kAgentPartial, hash_);
    msg.buffer = AgentAllocBuffer(body.size() + 1);
    std::memcpy(msg.buffer, body.data(), body.size());
    msg.start = first * P;
    msg.end = (first + 8) * P - 1;
    msg.received = int64_t(body.size());
    msg.tt = 123456;
    msg.idx = 1000;
    msg.max = 4199;
    mgr_->SetChannelState(hash_, 2);  // no follow-up request for this test
    // The window and the stored pieces wake the server once, after the last piece: woken by the
    // window first, it would read while the pieces are stored.
    struct Counter : ChannelLinks::IChannelDataListener {
        std::atomic<int> calls{0};
        void OnChannelData() override { ++calls; }
    } counter;
    ChannelLinks::SetDataListener(&counter);
    live_->HdHttpAgentRange(reinterpret_cast<const uint8_t*>(&msg), int32_t(sizeof msg));
    ChannelLinks::ClearDataListener(&counter);
    EXPECT_EQ(1, counter.calls.load());

    EXPECT_TRUE(held(first));
    EXPECT_FALSE(held(first + 1)) << "a record whose digest does not match is skipped";
    EXPECT_TRUE(held(first + 2));
    EXPECT_FALSE(held(first + 3));
    mgr_->SetChannelState(hash_, 1);
    // Released: the CDN side's next piece is the skipped one, then the rest of the run.
    EXPECT_EQ(mgr_->GetCdnNextPiece(hash_), first + 1);
    EXPECT_EQ(mgr_->GetCdnNextPiece(hash_), first + 3);
}

long g_drawn = 30;
long drawn() { return g_drawn; }

// A CDN far faster than the stream fills a new channel's buffer only up to the peers' threshold
// (20 s of the stream's rate), counted from the key frame the read index moved to: the rest of
// the start buffer is left to peers. Taken at the 3-second step alone, the mode would stay 0
// until the whole buffer up to the newest piece had come from the CDN.
TEST_F(LiveCdnChannel, AFastCdnFillsTheStartBufferOnlyUpToThePeersThreshold) {
    // 60 s or a little less behind the newest piece, where the read index must move on to a key frame.
    AutoPtr<CChannel> channel;
    ChannelLinks::SetRandom(drawn);
    for (g_drawn = 30; g_drawn < 40; ++g_drawn) {
        channelWithHeader();
        ASSERT_TRUE(mgr_->FindChannel(hash_, channel));
        if (cdn_->keyFrameFrom(channel->GetLastReadIndex()) > channel->GetLastReadIndex()) break;
        mgr_->DeleteChannel(hash_);
    }
    ASSERT_LT(g_drawn, 40);
    const uint32_t rate = channel->GetRate();
    const int32_t chosen = channel->GetLastReadIndex();
    const int32_t p2pPieces = int32_t(rate * 20 / P), start = int32_t(4199 - chosen);
    ASSERT_GT(start, 2 * p2pPieces) << "the start buffer must be well beyond the threshold";
    ASSERT_TRUE(run([&] { return mgr_->GetMode(hash_) == 2; })) << "mode " << mgr_->GetMode(hash_);
    // One more pass of the channel's request: in mode 2 only the probe goes out.
    const size_t probes = cdn_->count(LiveCdn::Kind::Probe);
    ASSERT_TRUE(run([&] { return cdn_->count(LiveCdn::Kind::Probe) > probes; }));

    int32_t keyFrame = chosen;
    while (keyFrame <= 4199 && !channel->CheckIsDownLoad(keyFrame)) ++keyFrame;
    int32_t run = 0, total = 0;
    while (channel->CheckIsDownLoad(keyFrame + run)) ++run;
    for (int32_t i = chosen; i <= 4199; ++i) total += channel->CheckIsDownLoad(i) ? 1 : 0;
    EXPECT_EQ(run, total) << "one run from the key frame";
    EXPECT_EQ(keyFrame, int32_t(cdn_->keyFrameFrom(chosen)));
    EXPECT_GE(run, p2pPieces);
    EXPECT_LE(run, p2pPieces + 8) << "of " << start << " pieces up to the newest";
}

TEST_F(LiveCdnChannel, AnErrorAnswerStillMovesTheWindow) {
    channelWithHeader();
    LiveCdn::Fault notFound;
    notFound.status = 404;
    cdn_->pushFault(LiveCdn::Kind::Range, notFound);
    cdn_->setWindow(1500, 4699, 123456);
    mgr_->SetChannelState(hash_, 2);
    std::string url = cdnUrl(cdn_->secondPort(), b64_);
    ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 1200 * P, 1201 * P - 1, kAgentLiveRange), 1);
    ASSERT_TRUE(pump([&] { return mgr_->GetStartIndex(hash_) == 1500 && !agent_->IsDownloading(&hash_); }, 5000,
                     live_.get()));
}

TEST_F(LiveCdnChannel, AResultForAClosedChannelStopsTheDownloadAndWritesNothing) {
    LiveCdn::Fault silent;
    silent.silent = true;
    cdn_->pushFault(LiveCdn::Kind::Range, silent);
    std::string url = cdnUrl(cdn_->secondPort(), b64_);
    ASSERT_EQ(agent_->AddLiveRange(&hash_, url.c_str(), 1200 * P, 1201 * P - 1, kAgentLiveRange), 1);
    AgentRangeMsg msg;
    AgentInitMsg(msg, AGENTLIVERANGE, kAgentComplete, hash_);
    msg.buffer = AgentAllocBuffer(LiveCdn::kRecordSize + 1);
    std::string rec = cdn_->record(1200);
    std::memcpy(msg.buffer, rec.data(), rec.size());
    msg.received = LiveCdn::kRecordSize;
    msg.start = 1200 * P;
    msg.end = 1201 * P - 1;
    live_->HdHttpAgentRange(reinterpret_cast<const uint8_t*>(&msg), int32_t(sizeof msg));
    EXPECT_FALSE(agent_->IsExist(&hash_));
    EXPECT_FALSE(mgr_->IsChannelExist(hash_));
}

}  // namespace

TEST(LiveCdnFallback, TheCdnHostsNameIsNeverAwaitedUnderTheHandlersLock) {
    // A DNS cache that has not resolved the name yet, then has.
    class SlowCache : public IDnsCache {
    public:
        int AddHost(const char*) override { return 1; }
        int GetIp(const char*, uint32_t* ip) override {
            if (!resolved) return 1;
            *ip = htonl(0x7F000001u);
            return 0;
        }
        std::atomic<bool> resolved{false};
    } cache;
    CEngineSettings saved = CEngineSettings::Get(), s = saved;
    s.liveCdnHost = "cdn.not-yet.test";
    s.liveCdnDnsPort = 1928;
    CEngineSettings::Set(s);
    TammSetDnsCache(&cache);
    CHttpAgent agent;
    CChannelMgr mgr;
    CMsgLiveHandle live(&agent, &mgr);
    HASH hash = agenttest::hashOf("http://live.example/app/no-redirect.flv");
    ASSERT_TRUE(mgr.CreateChannel(hash, "http://live.example/app/no-redirect.flv", "tag"));

    auto started = std::chrono::steady_clock::now();
    live.HttpDownNextPiece(hash, 8, true);  // no redirect URL: the CDN URL is built from the name
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    std::string cdn;
    EXPECT_FALSE(mgr.GetCdnUrl(hash, cdn) && !cdn.empty());

    cache.resolved = true;
    live.HttpDownNextPiece(hash, 8, true);
    ASSERT_TRUE(mgr.GetCdnUrl(hash, cdn));
    EXPECT_EQ(0u, cdn.find("http://127.0.0.1:1928/live/hash/"));
    mgr.DeleteChannel(hash);
    TammSetDnsCache(nullptr);
    CEngineSettings::Set(saved);
}
