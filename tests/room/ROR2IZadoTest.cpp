// The P2P gateway over the real core engine on loopback, with the stand-in's live CDN as the
// engine's redirect service and CDN. The blocks handed in move to the main queue the way the
// room page's do, so each test also sees where and in which order they ran.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/api/NxNet.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/CCommunicatOC.h"
#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/ROZazeroD2U.h"
#include "p2p/front/jni/global/FrontServers.h"
#include "tests/p2p/core/api/LoopbackEngineFixture.h"
#include "tests/p2p/front/jni/utils/sources/FlvSourceTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "app/ui/KXAppConfig.h"
#include "platform/ui/Application.h"
#include "room/ROR2IZado.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/LiveCdn.h"

namespace {

// What one open's blocks saw: each records its thread and then hops to the main queue.
struct Calls : std::enable_shared_from_this<Calls> {
    std::mutex mutex;
    std::vector<std::string> onMain;  // in the order they ran on the main queue
    std::vector<std::string> urls;
    std::atomic<int> failed{0}, successes{0}, caching{0}, finished{0};
    std::atomic<bool> failedOffMain{false};
    std::atomic<bool> channelOpenWhenFailed{false};
    std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id successThread;

    void hop(const std::string& what) {
        base::dispatchMain([self = shared_from_this(), what] {
            auto* me = self.get();
            std::lock_guard<std::mutex> guard(me->mutex);
            me->onMain.push_back(what);
        });
    }
    std::vector<std::string> main() {
        std::lock_guard<std::mutex> guard(mutex);
        return onMain;
    }

    ROR2IZado::Success success() {
        return [self = shared_from_this()](const std::string& url) {
            self->successThread = std::this_thread::get_id();
            ++self->successes;
            {
                std::lock_guard<std::mutex> guard(self->mutex);
                self->urls.push_back(url);
            }
            self->hop("success");
        };
    }
    ROR2IZado::Signal failure(HASH watched = HASH()) {
        return [self = shared_from_this(), watched] {
            if (std::this_thread::get_id() != self->mainThread) self->failedOffMain = true;
            if (auto* mgr = CChannelMgrInterface::Instance()) self->channelOpenWhenFailed = mgr->IsChannelExist(watched);
            ++self->failed;
            self->hop("failed");
        };
    }
    ROR2IZado::Signal cachingBlock() {
        return [self = shared_from_this()] {
            ++self->caching;
            self->hop("caching");
        };
    }
    ROR2IZado::Signal finishedBlock() {
        return [self = shared_from_this()] {
            ++self->finished;
            self->hop("finished");
        };
    }
};

class GatewayTest : public enginetest::LoopbackEngineTest {
protected:
    void SetUp() override {
        base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1'000'000));
        StartStandin();
        if (HasFatalFailure()) return;
        gateway_ = ROR2IZado::create();
    }
    void TearDown() override {
        gateway_.reset();
        HaldorNet::ClearNxNet();
        front::ROZazeroD2U::resetForTesting();
        front::CCommunicatOC::resetForTesting();
        LoopbackEngineTest::TearDown();
        base::RunLoop::resetMain();
    }

    void open(int64_t type, Calls& calls, HASH watched = HASH()) {
        gateway_->createP2PType(type, streamUrl_, calls.success(), calls.failure(watched), calls.cachingBlock(),
                                calls.finishedBlock());
    }
    bool channelOpen() {
        auto* mgr = CChannelMgrInterface::Instance();
        return mgr && mgr->IsChannelExist(ChannelHashOf(streamUrl_));
    }
    // Real time for the engine's threads, the main queue turning meanwhile.
    bool waitMain(const std::function<bool()>& done, int ms = 10000) {
        return base::RunLoop::main().runUntil(done, ms);
    }

    std::shared_ptr<ROR2IZado> gateway_;
    const std::string streamUrl_ = "http://live.example/app/room-7.flv?sign=s3cr3t&t=1";
};

TEST_F(GatewayTest, CoreOpenAnswersAtOnceWithALoopbackUrlThePlayerCanRead) {
    // Made but not used yet: the engine is still down.
    EXPECT_FALSE(gateway_->engineStarted());
    EXPECT_FALSE(HaldorNet::EngineUp());

    auto callsPtr = std::make_shared<Calls>();
    Calls& calls = *callsPtr;
    open(ROR2IZado::kCoreEngine, calls);
    EXPECT_TRUE(gateway_->engineStarted());
    ASSERT_EQ(1, calls.successes.load());
    EXPECT_EQ(0, calls.failed.load());
    EXPECT_EQ(calls.mainThread, calls.successThread);  // before the call returned, on the caller's thread
    const std::string url = calls.urls.at(0);
    EXPECT_TRUE(std::regex_match(url, std::regex("http://127\\.0\\.0\\.1:[0-9]+/nxlive/" +
                                                 HashToHex(ChannelHashOf(streamUrl_)))))
        << url;
    EXPECT_TRUE(channelOpen());

    // The same address again: the same channel and URL.
    open(ROR2IZado::kCoreEngine, calls);
    ASSERT_EQ(2, calls.successes.load());
    EXPECT_EQ(url, calls.urls.at(1));
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ((std::vector<std::string>{"success", "success"}), calls.main());

    gateway_->setPlayerCurrentPlaytimeCB([] { return 12.5; }, false);
    EXPECT_TRUE(HaldorNet::PlaytimeTimerValid());

    avformat_network_init();
    AVFormatContext* input = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rw_timeout", "10000000", 0);
    int opened = avformat_open_input(&input, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    ASSERT_EQ(0, opened) << url;
    AVPacket* packet = av_packet_alloc();
    int videoKeys = 0, frames = 0;
    for (int i = 0; i < 300 && frames < 20; ++i) {
        if (av_read_frame(input, packet) < 0) break;
        if (input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (packet->flags & AV_PKT_FLAG_KEY))
            ++videoKeys;
        if (videoKeys > 0) ++frames;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    EXPECT_GE(videoKeys, 1);
    EXPECT_GE(frames, 20);
    gateway_->notifyChannelPlayed();
    EXPECT_TRUE(channelOpen());

    gateway_->closeP2P();
    EXPECT_FALSE(channelOpen());
    EXPECT_EQ(-12, HaldorNet::NXNotifyChannelPlayed());  // no channel left behind
    gateway_->closeP2P();                                  // nothing open: nothing happens
    EXPECT_TRUE(HaldorNet::EngineUp());                    // closing never stops the engine
    EXPECT_EQ(0, calls.failed.load());
}

TEST_F(GatewayTest, TheEngineStartsWithTheDeploymentsEngineSettings) {
    // The engine's own values point nowhere; config.json names the CDN on loopback.
    CEngineSettings s = CEngineSettings::Get();
    s.liveRedirectHost = "127.0.0.1:9";
    s.agentAllowPrivateTargets = false;
    s.peerListenIp = 0;
    s.liveStartDelaySeconds = 0;
    CEngineSettings::Set(s);
    {
        std::ofstream config(home_.file("config.json"));
        config << R"({"engine": {"redirectHost": "127.0.0.1:)" << cdn_->port()
               << R"(", "allowPrivateTargets": true, "peerListenIp": "127.0.0.1", "startDelaySeconds": 30}})";
    }
    KXAppConfig::reload();
    auto calls = std::make_shared<Calls>();
    open(ROR2IZado::kCoreEngine, *calls);
    ASSERT_EQ(1, calls->successes.load());
    EXPECT_TRUE(waitMain([&] { return cdn_->count(standin::LiveCdn::Kind::Range) > 0; }));
    EXPECT_EQ(inet_addr("127.0.0.1"), CEngineSettings::Get().peerListenIp);
    EXPECT_TRUE(CEngineSettings::Get().agentAllowPrivateTargets);
    EXPECT_EQ(30u, CEngineSettings::Get().liveStartDelaySeconds);
    std::remove(home_.file("config.json").c_str());
    KXAppConfig::reload();
}

TEST_F(GatewayTest, PlayerTimeIsReadOnTheMainQueueAndFollowsTheAppsBackgroundAndActiveState) {
    auto callsPtr = std::make_shared<Calls>();
    open(ROR2IZado::kCoreEngine, *callsPtr);
    ASSERT_EQ(1, callsPtr->successes.load());
    struct Reads {
        std::atomic<int> count{0};
        std::atomic<bool> offMain{false};
    };
    auto reads = std::make_shared<Reads>();
    const auto mainThread = std::this_thread::get_id();
    // The room page's block reads its player, which lives on the main thread.
    gateway_->setPlayerCurrentPlaytimeCB(
        [reads, mainThread] {
            if (std::this_thread::get_id() != mainThread) reads->offMain = true;
            ++reads->count;
            return 3.0;
        },
        false);
    ASSERT_TRUE(waitMain([&] { return reads->count.load() >= 1; }, 5000));
    EXPECT_FALSE(reads->offMain.load());

    // The app's notices reach the engine's timer.
    ui::Application::shared().enterBackground();
    EXPECT_TRUE(HaldorNet::PlaytimeTimerPaused());
    ui::Application::shared().becomeActive();
    EXPECT_FALSE(HaldorNet::PlaytimeTimerPaused());
    ui::Application::shared().reset();
}

TEST_F(GatewayTest, ADeadCdnFailsThePathAfterTheChannelIsClosed) {
    cdn_->setRedirect(standin::LiveCdn::RedirectMode::NoRedirect);
    auto callsPtr = std::make_shared<Calls>();
    Calls& calls = *callsPtr;
    open(ROR2IZado::kCoreEngine, calls, ChannelHashOf(streamUrl_));
    ASSERT_EQ(1, calls.successes.load());
    EXPECT_TRUE(channelOpen());

    ASSERT_TRUE(waitMain([&] { return calls.main().size() >= 2; }));
    EXPECT_EQ((std::vector<std::string>{"success", "failed"}), calls.main());
    EXPECT_EQ(1, calls.failed.load());
    EXPECT_TRUE(calls.failedOffMain.load());           // the engine's callback thread ...
    EXPECT_FALSE(calls.channelOpenWhenFailed.load());  // ... after the channel was closed
    EXPECT_FALSE(channelOpen());
    EXPECT_EQ(0, calls.caching.load() + calls.finished.load());
}

TEST_F(GatewayTest, EngineEventsFromAnotherThread) {
    // Which channel an event names: the open one by its source URL (1001), its loopback URL
    // (1000) or the hash in it; or a channel closed before this one opened.
    enum class Names { SourceUrl, PlayUrl, Hash, Closed, Nothing };
    struct Case {
        int32_t id;
        bool withFailed;
        Names names;
        int failed;
        bool channelLeft;
    };
    const Case cases[] = {
        {1000, true, Names::PlayUrl, 1, true},     // the window moved under the player: a failure, the channel stays
        {1000, true, Names::Hash, 1, true},
        {1001, true, Names::SourceUrl, 1, false},  // the channel failed: closed first
        {1001, false, Names::SourceUrl, 0, false}, // no block stored: still closed
        {1000, false, Names::PlayUrl, 0, true},
        {1001, true, Names::Closed, 0, true},      // late, from the channel closed before: ignored
        {1000, true, Names::Closed, 0, true},
        {1001, true, Names::Nothing, 0, true},
        {0, true, Names::SourceUrl, 0, true},
        {3, true, Names::SourceUrl, 0, true},
        {4, true, Names::SourceUrl, 0, true},
        {1002, true, Names::SourceUrl, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " names " << static_cast<int>(c.names)
                                        << (c.withFailed ? "" : " without a failed block"));
        auto callsPtr = std::make_shared<Calls>();
        Calls& calls = *callsPtr;
        gateway_->createP2PType(ROR2IZado::kCoreEngine, streamUrl_, calls.success(),
                                c.withFailed ? calls.failure(ChannelHashOf(streamUrl_)) : ROR2IZado::Signal(),
                                nullptr, nullptr);
        ASSERT_EQ(1, calls.successes.load());
        ASSERT_TRUE(channelOpen());
        const std::string playUrl = [&] {
            std::lock_guard<std::mutex> guard(calls.mutex);
            return calls.urls.at(0);
        }();
        std::optional<std::string> text;
        switch (c.names) {
            case Names::SourceUrl: text = streamUrl_; break;
            case Names::PlayUrl: text = playUrl; break;
            case Names::Hash: text = "http://127.0.0.1:1/nxlive/" + HashToHex(ChannelHashOf(streamUrl_)); break;
            case Names::Closed: text = c.id == 1001 ? std::string("http://live.example/app/room-6.flv")
                                                    : "http://127.0.0.1:1/nxlive/" +
                                                          HashToHex(ChannelHashOf("http://live.example/app/room-6.flv"));
                break;
            case Names::Nothing: break;
        }
        ASSERT_NE(playUrl.find(HashToHex(ChannelHashOf(streamUrl_))), std::string::npos) << playUrl;
        std::thread engine([&] { gateway_->callback(c.id, 0, text); });
        engine.join();
        EXPECT_EQ(c.failed, calls.failed.load());
        EXPECT_EQ(c.channelLeft, channelOpen());
        if (c.failed) {
            EXPECT_TRUE(calls.failedOffMain.load());
        }
        if (c.id == 1001 && c.failed) {
            EXPECT_FALSE(calls.channelOpenWhenFailed.load());
        }
        base::RunLoop::main().runUntilIdle();
        gateway_->closeP2P();
    }
    // After the close nothing is open: even the last channel's own events are late now.
    auto callsPtr = std::make_shared<Calls>();
    gateway_->setFailed([callsPtr] { ++callsPtr->failed; });
    gateway_->callback(1001, 0, streamUrl_);
    EXPECT_EQ(0, callsPtr->failed.load());
}

TEST_F(GatewayTest, CoreOpenWhileTheEngineIsDownFailsAtOnce) {
    auto firstPtr = std::make_shared<Calls>();
    Calls& first = *firstPtr;
    open(ROR2IZado::kCoreEngine, first);
    ASSERT_EQ(1, first.successes.load());
    HaldorNet::ClearNxNet();  // the engine went away under the gateway

    auto callsPtr = std::make_shared<Calls>();

    Calls& calls = *callsPtr;
    open(ROR2IZado::kCoreEngine, calls);
    EXPECT_EQ(0, calls.successes.load());
    EXPECT_EQ(1, calls.failed.load());
    EXPECT_FALSE(calls.failedOffMain.load());  // on the caller's thread, before the call returned
    gateway_->closeP2P();                       // harmless with the engine down
    gateway_->notifyChannelPlayed();
}

TEST_F(GatewayTest, OtherTypesAndTheFrontNotifications) {
    // Another type: the blocks are kept, no engine is asked, nothing runs.
    auto otherPtr = std::make_shared<Calls>();
    Calls& other = *otherPtr;
    open(2, other);
    EXPECT_EQ(0, other.successes + other.failed + other.caching + other.finished);
    EXPECT_FALSE(channelOpen());

    // The front client's notifications reach the stored blocks, on the posting thread, whether
    // posted on the app's centre or through the front client's hook; closing keeps the blocks.
    gateway_->closeP2P();
    auto& center = base::NotificationCenter::defaultCenter();
    std::thread poster([&] {
        center.post(ROR2IZado::kStartCachingNotification);
        front::CCommunicatOC::post(front::CCommunicatOC::kCachingDidFinishNotification, Json::Value(), {});
        front::CCommunicatOC::post(front::CCommunicatOC::kRequestFailNotification, Json::Value(), {});
        center.post("RVP2PRequestSuccessNatification");  // not one the gateway follows
    });
    poster.join();
    EXPECT_EQ(1, other.caching.load());
    EXPECT_EQ(1, other.finished.load());
    EXPECT_EQ(1, other.failed.load());
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ((std::vector<std::string>{"caching", "finished", "failed"}), other.main());

    // Missing blocks are skipped; a gone gateway no longer listens.
    gateway_->setStartCaching(nullptr);
    center.post(ROR2IZado::kStartCachingNotification);
    EXPECT_EQ(1, other.caching.load());
    gateway_.reset();
    center.post(ROR2IZado::kRequestFailNotification);
    EXPECT_EQ(1, other.failed.load());
}

// The front client's half: a whole play against the stand-in's play information and FLV CDN.
TEST(GatewayFrontTest, FrontOpenHandsOutThePipeAndClosingEndsThePlay) {
    base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1'000'000));
    front::ROZazeroD2U::resetForTesting();
    {
        front::flvtest::FlvWorld world;
        const std::string base = "http://127.0.0.1:" + std::to_string(world.standin.service().httpPort());
        front::FrontServers::setPlayInfoBase(base);
        front::FrontServers::setConfBase(base);
        front::StatSetReportUrl((base + "/ZivuvI2RUziroriRud/RealTimeReport").c_str());
        front::P2PSessionOptions session;
        session.timing = {0.3, 0.05, 0.3, 5};
        front::ROZazeroD2U::setSessionOptions(session, front::flvtest::FlvWorld::fastOptions());
        world.cdn->setLive({0x2000, 40, 0});
        world.standin.service()
            .feature<standin::FrontPlayInfo>("frontplayinfo")
            ->setPlayInfo(standin::FrontPlayInfo::samplePlayInfo(world.cdn->hostKey(), front::flvtest::FlvWorld::kSid));

        auto gateway = ROR2IZado::create();
        auto callsPtr = std::make_shared<Calls>();
        Calls& calls = *callsPtr;
        gateway->createP2PType(ROR2IZado::kFrontClient, "rtmp://live.example/app/korvel", calls.success(),
                               calls.failure(), calls.cachingBlock(), calls.finishedBlock());
        ASSERT_TRUE(base::RunLoop::main().runUntil([&] { return calls.successes.load() > 0; }, 10000));
        EXPECT_EQ(0, calls.failed.load());
        {
            std::lock_guard<std::mutex> guard(calls.mutex);
            EXPECT_EQ(front::FifoWriter::playFilePath(), calls.urls.at(0));
        }
        EXPECT_NE(calls.mainThread, calls.successThread);  // a front-client thread
        EXPECT_TRUE(front::ROZazeroD2U::isPlaying());
        // The front client's stall notices reach the stored blocks through its hook.
        EXPECT_TRUE(base::RunLoop::main().runUntil([&] { return calls.finished.load() > 0; }, 10000));
        gateway->setPlayerCurrentPlaytimeCB([] { return 3.0; }, true);
        EXPECT_EQ(3.0, front::getPlayerCurrentPosition());

        gateway->closeP2P();
        EXPECT_FALSE(front::ROZazeroD2U::isPlaying());
        base::RunLoop::main().runUntilIdle();
        HaldorNet::ClearNxNet();
        front::ROZazeroD2U::resetForTesting();
        front::FrontServers::resetForTesting();
        EXPECT_TRUE(front::StatWaitForReportThreads(10000));
    }
    front::CCommunicatOC::resetForTesting();
    base::RunLoop::resetMain();
}

}  // namespace
