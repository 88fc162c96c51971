// The engine as the app reaches it: the entry class over real loopback sockets, with the
// stand-in's live CDN as redirect service and CDN.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/api/InitApp.h"
#include "p2p/core/api/MsgPool.h"
#include "p2p/core/api/NxNet.h"
#include "p2p/core/base/tamm_string.h"
#include "tests/p2p/core/api/LoopbackEngineFixture.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/LiveCdn.h"

namespace {

// An absent text stays distinct from an empty one, so a test can check that the engine passed a
// string at all.
struct Event {
    int32_t id;
    int32_t result;
    std::optional<std::string> text;
};

// Keeps the engine's callbacks in arrival order. Recording and reading take the same mutex, so a
// test may poll while events are still coming in.
class RecordingDelegate : public HaldorNetDelegate {
public:
    void callback(int32_t id, int32_t result, const std::optional<std::string>& buf) override {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back({id, result, buf});
    }
    // Returns a copy, so the caller can loop over the events without holding the lock or having
    // the vector grow under it.
    std::vector<Event> all() {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }
    // Takes no lock itself because all() does; std::mutex is not recursive, so locking here as
    // well would deadlock.
    bool has(int32_t id) {
        for (auto& e : all())
            if (e.id == id) return true;
        return false;
    }
    std::mutex mutex;
    std::vector<Event> events;
};

// Polls the condition every 10 ms and returns as soon as it holds, so a passing test does not use
// up the timeout. The condition runs on the calling thread.
template <typename F>
bool waitFor(F done, int ms = 8000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look catches a condition that came true during the final sleep; with ms = 0 it is
    // the one check made.
    return done();
}

// A file that cannot be opened reads as an empty string, so the caller's searches in it fail
// instead of throwing.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Connects to the engine's listen port, sends a plain handshake and tells whether the engine
// then closed the connection.
bool peerIsClosedAfterItsHandshake(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    a.sin_port = htons(port);
    // A refused connection gives the same false as a connection left open, so the caller's
    // EXPECT_TRUE fails in both cases.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return false;
    }
    // The length byte 19 and 13 bytes of protocol text; the initializer leaves the remaining 54 of
    // the 68 bytes zero.
    uint8_t handshake[68] = {19};
    std::memcpy(handshake + 1, "TAMM protocol", 13);
    ::send(fd, handshake, sizeof handshake, MSG_NOSIGNAL);
    bool closed = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // The short timeout brings the loop back to its deadline check about every 50 ms. Without
        // the poll, recv on this blocking socket could wait past the five seconds.
        if (poll(&p, 1, 50) <= 0) continue;
        char byte;
        // Zero is an orderly close and a negative result an error such as a reset; both count as
        // closed. A received byte is dropped and the loop reads on, so data sent before the close
        // does not hide it.
        closed = ::recv(fd, &byte, 1, 0) <= 0;
    }
    ::close(fd);
    return closed;
}

// Event descriptors this process holds open.
int openEventFds() {
    // Each entry in /proc/self/fd is a link whose target names the kind of descriptor, which ties
    // this count to Linux.
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // With the error_code overload an unreadable link gives an empty path instead of an
        // exception, and the comparison then adds 0.
        n += std::filesystem::read_symlink(entry.path(), error).string() == "anon_inode:[eventfd]";
    }
    return n;
}

class Engine : public enginetest::LoopbackEngineTest {
protected:
    void SetUp() override {
        StartStandin();
        delegate_ = std::make_shared<RecordingDelegate>();
    }

    std::shared_ptr<RecordingDelegate> delegate_;
    // Has a query on purpose: the channel hash leaves it out, while the redirect request has to
    // carry it.
    const std::string streamUrl_ = "http://live.example/app/room-7.flv?sign=s3cr3t&t=1";
};

TEST_F(Engine, StartsAndStopsTwiceAndRefusesChannelsWhileDown) {
    // A known value in the output argument shows that a refused call leaves it alone.
    std::string untouched = "as it was";
    EXPECT_EQ(HaldorNet::kNotUp, HaldorNet::NXCreateChannel(streamUrl_, untouched));
    EXPECT_EQ("as it was", untouched);
    EXPECT_EQ(HaldorNet::kNotUp, HaldorNet::NXSetPlayerCurrentPlaytimeCB([] { return 1.0; }));
    HaldorNet::ChannelTotals totals;
    EXPECT_EQ(HaldorNet::kNotUp, HaldorNet::NXGetChannelTotals(totals));

    // The second round shows that a stop leaves nothing behind that keeps the engine from starting
    // again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Taken before the start in each round, so the comparison after the stop counts just what
        // this round left open.
        const int eventFdsBefore = openEventFds();
        ASSERT_EQ(0, HaldorNet::NXInitHaldorNet(delegate_));
        EXPECT_TRUE(HaldorNet::EngineUp());
        EXPECT_EQ(0, HaldorNet::NXInitHaldorNet(delegate_));  // a second start does nothing
        std::string version;
        EXPECT_EQ(0, HaldorNet::NXGetPrivateVersion(version));
        EXPECT_EQ("1.0.0.1_d", version);
        EXPECT_TRUE(CMsgPoolInterface::Instance() != nullptr);
        EXPECT_TRUE(waitFor([] { return g_bNetworkReady.load(); }));

        // The peer side runs: a peer reaching the listen port is framed and read; with no
        // handler for download tasks in this engine its handshake ends the connection.
        auto* pool = static_cast<CMsgPool*>(CMsgPoolInterface::Instance());
        EXPECT_TRUE(pool->PeerSideRunning());
        EXPECT_TRUE(peerIsClosedAfterItsHandshake(g_listenPort.load()));

        // The engine's folders and its task records are the user's alone.
        for (const char* folder : {"/cache", "/config", "/config/Data"}) {
            struct stat st{};
            ASSERT_EQ(0, stat((home_.path() + folder).c_str(), &st)) << folder;
            // The mask drops the file type bits from st_mode; 0700 then means no access for group
            // or others.
            EXPECT_EQ(0700, int(st.st_mode & 0777)) << folder;
        }
        struct stat db{};
        ASSERT_EQ(0, stat((home_.path() + "/config/Data/TaskCfg.db").c_str(), &db));
        EXPECT_EQ(0600, int(db.st_mode & 0777));

        std::string ini = readFile(home_.path() + "/config/NxNetCfg.ini");
        EXPECT_NE(std::string::npos, ini.find("loglevel=0")) << ini;
        EXPECT_NE(std::string::npos, ini.find("outdebuginfo=2")) << ini;
        EXPECT_NE(std::string::npos, ini.find("starttime=")) << ini;

        // TearDown calls this once more, so stopping an engine that is already down has to be
        // harmless.
        HaldorNet::ClearNxNet();
        EXPECT_FALSE(HaldorNet::EngineUp());
        EXPECT_EQ(HaldorNet::kNotUp, HaldorNet::NXNotifyChannelPlayed());
        // Nothing of the engine outlives it: a process forked later (a second engine) would
        // share a leftover wake descriptor, and the two would take each other's wakes.
        EXPECT_EQ(nullptr, CHttpAgentInterface::Existing());
        EXPECT_EQ(eventFdsBefore, openEventFds());
    }
}

TEST_F(Engine, AChannelServesTheStreamOnItsLoopbackUrlToFfmpeg) {
    ASSERT_EQ(0, HaldorNet::NXInitHaldorNet(delegate_));
    std::string playUrl;
    ASSERT_EQ(0, HaldorNet::NXCreateChannel(streamUrl_, playUrl));
    std::smatch m;
    // Group 1 is the port, group 2 the channel hash: 20 bytes written as 40 upper-case hex digits.
    ASSERT_TRUE(std::regex_match(playUrl, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/nxlive/([0-9A-F]{40})")))
        << playUrl;
    EXPECT_EQ(HashToHex(ChannelHashOf(streamUrl_)), m[2].str());

    // Other parameters, same channel: nothing new is created.
    std::string again;
    ASSERT_EQ(0, HaldorNet::NXCreateChannel("http://live.example/app/room-7.flv?other=2", again));
    EXPECT_EQ(playUrl, again);
    // Waits for the first redirect request before the exact count below, which shows that the
    // repeated create sent none of its own.
    EXPECT_TRUE(waitFor([&] { return cdn_->count(standin::LiveCdn::Kind::Redirect) > 0; }));
    EXPECT_EQ(1u, cdn_->count(standin::LiveCdn::Kind::Redirect));

    avformat_network_init();
    AVFormatContext* input = nullptr;
    AVDictionary* options = nullptr;
    // FFmpeg takes rw_timeout in microseconds, so this is 10 s; a stalled stream then fails the
    // read instead of hanging the test.
    av_dict_set(&options, "rw_timeout", "10000000", 0);
    int opened = avformat_open_input(&input, playUrl.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary. Freeing it before
    // the assertion covers a failed open too.
    av_dict_free(&options);
    ASSERT_EQ(0, opened) << playUrl;
    AVPacket* packet = av_packet_alloc();
    int keyFrames = 0, afterKey = 0;
    // Ends at 30 packets counted from the first video key frame, or after 400 in all. With the key
    // frame as the 10th packet, the loop stops after the 39th.
    for (int i = 0; i < 400 && afterKey < 30; ++i) {
        if (av_read_frame(input, packet) < 0) break;
        AVStream* stream = input->streams[packet->stream_index];
        // The stream type is checked as well because audio packets usually carry the key flag too.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (packet->flags & AV_PKT_FLAG_KEY)) ++keyFrames;
        // Counts packets of all streams, the key frame's own included.
        if (keyFrames > 0) ++afterKey;
        // av_read_frame hands over a reference to the packet's data; it has to be released before
        // the packet is reused.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    EXPECT_GE(keyFrames, 1);
    EXPECT_GE(afterKey, 30);
    // What the channel took in so far: all of it from the CDN, with no peer side in this engine.
    HaldorNet::ChannelTotals totals;
    ASSERT_EQ(0, HaldorNet::NXGetChannelTotals(totals));
    // The whole URL of the first create, query included; the second create with other parameters
    // did not replace it.
    EXPECT_EQ(streamUrl_, totals.url);
    EXPECT_GT(totals.cdnBytes, 0u);
    EXPECT_EQ(0u, totals.peerBytes);
    EXPECT_EQ(0, HaldorNet::NXNotifyChannelPlayed());
    EXPECT_EQ(0, HaldorNet::NXNotifyChannelBuffering());

    // The redirect went to the service with the stream URL in the engine's Base64.
    auto received = cdn_->received();
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ("/live/hash/" + CMsgLiveHandle::EncodeStreamUrl(streamUrl_), received.front().path);
    EXPECT_EQ(0, received.front().pt);
    // The player never saw the app's event for the HTTP port.
    EXPECT_FALSE(delegate_->has(4));

    // Closing releases the channel; notices then find none, a second close does nothing.
    HASH hash = ChannelHashOf(streamUrl_);
    EXPECT_EQ(0, HaldorNet::NXCloseChannel());
    EXPECT_FALSE(CChannelMgrInterface::Instance()->IsChannelExist(hash));
    EXPECT_TRUE(static_cast<CMsgPool*>(CMsgPoolInterface::Instance())->GetTracks().empty());
    // -12 is the answer of a running engine that has no current channel; an engine that is down
    // answers kNotUp.
    EXPECT_EQ(-12, HaldorNet::NXNotifyChannelPlayed());
    EXPECT_EQ(-12, HaldorNet::NXNotifyChannelBuffering());
    EXPECT_EQ(-12, HaldorNet::NXGetChannelTotals(totals));
    EXPECT_EQ(0, HaldorNet::NXCloseChannel());
}

TEST_F(Engine, AChannelWithoutACdnAddressPostsFailureToTheApp) {
    cdn_->setRedirect(standin::LiveCdn::RedirectMode::NoRedirect);
    ASSERT_EQ(0, HaldorNet::NXInitHaldorNet(delegate_));
    std::string playUrl;
    // Creating the channel still succeeds: the missing CDN address shows up later, as event 1001
    // through the delegate.
    ASSERT_EQ(0, HaldorNet::NXCreateChannel(streamUrl_, playUrl));
    ASSERT_TRUE(waitFor([&] { return delegate_->has(1001); }));
    // The wait above guarantees at least one 1001, so this loop cannot pass without checking
    // anything.
    for (auto& e : delegate_->all()) {
        if (e.id != 1001) continue;
        EXPECT_EQ(0, e.result);
        ASSERT_TRUE(e.text.has_value());
        EXPECT_EQ(streamUrl_, *e.text);
    }
}

TEST_F(Engine, CreatingAnotherChannelClosesThePreviousOne) {
    ASSERT_EQ(0, HaldorNet::NXInitHaldorNet(delegate_));
    std::string first, second;
    ASSERT_EQ(0, HaldorNet::NXCreateChannel(streamUrl_, first));
    // No close in between: the create itself has to remove the first channel from the manager.
    ASSERT_EQ(0, HaldorNet::NXCreateChannel("http://live.example/app/room-8.flv", second));
    EXPECT_NE(first, second);
    CChannelMgrInterface* channels = CChannelMgrInterface::Instance();
    EXPECT_FALSE(channels->IsChannelExist(ChannelHashOf(streamUrl_)));
    EXPECT_TRUE(channels->IsChannelExist(ChannelHashOf("http://live.example/app/room-8.flv")));
    // Pause and resume move the current channel's state.
    HASH current = ChannelHashOf("http://live.example/app/room-8.flv");
    EXPECT_EQ(0, HaldorNet::NXPauseChannel());
    // Pausing sets state 2 and resuming sets it back to 1; the channel stays in the manager
    // meanwhile.
    EXPECT_EQ(2, channels->GetChannelState(current));
    EXPECT_EQ(0, HaldorNet::NXResumeChannel());
    EXPECT_EQ(1, channels->GetChannelState(current));
}

TEST_F(Engine, PlaytimeTimerFollowsChannelAndAppState) {
    ASSERT_EQ(0, HaldorNet::NXInitHaldorNet(delegate_));
    EXPECT_FALSE(HaldorNet::PlaytimeTimerValid());
    HaldorNet::NXApplicationDidEnterBackground();  // no timer: nothing happens
    ASSERT_EQ(0, HaldorNet::NXSetPlayerCurrentPlaytimeCB([] { return 12.5; }));
    ASSERT_EQ(0, HaldorNet::NXSetPlayerCurrentPlaytimeCB([] { return 13.5; }));  // the same timer
    EXPECT_TRUE(HaldorNet::PlaytimeTimerValid());

    HaldorNet::NXApplicationDidEnterBackground();
    EXPECT_TRUE(HaldorNet::PlaytimeTimerPaused());
    HaldorNet::NXApplicationDidBecomeActive();
    EXPECT_FALSE(HaldorNet::PlaytimeTimerPaused());
    std::string playUrl;
    ASSERT_EQ(0, HaldorNet::NXCreateChannel(streamUrl_, playUrl));
    EXPECT_FALSE(HaldorNet::PlaytimeTimerPaused());
    EXPECT_EQ(0, HaldorNet::NXCloseChannel());
    // Closing the channel pauses the timer, while stopping the engine below makes it invalid.
    EXPECT_TRUE(HaldorNet::PlaytimeTimerPaused());
    HaldorNet::ClearNxNet();
    EXPECT_FALSE(HaldorNet::PlaytimeTimerValid());
}

// Uses no fixture: these are value functions and argument checks that are called without starting
// an engine.
TEST(EngineApi, ChannelValuesAndNullArguments) {
    // Parameters do not change the channel; the redirect carries the whole URL.
    EXPECT_EQ(ChannelHashOf("http://h/a.flv?x=1"), ChannelHashOf("http://h/a.flv"));
    EXPECT_NE(ChannelHashOf("http://h/a.flv"), ChannelHashOf("http://h/b.flv"));
    EXPECT_EQ(32u, ChannelPlayId(HashToHex(ChannelHashOf("http://h/a.flv")), 1).size());
    // The second argument goes into the id, so the same hash gives different play ids.
    EXPECT_NE(ChannelPlayId("AB", 1), ChannelPlayId("AB", 2));

    CNxNet net;
    EXPECT_EQ(0, net.GetVersion(nullptr));
    char buffer[kNxPlayUrlBufferSize] = {};
    EXPECT_EQ(-5, net.CreateChannel(nullptr, buffer));
    EXPECT_EQ(-5, InitNxNet(nullptr, nullptr));
    NxNetInitPara para;
    para.configFolder = "/tmp/x";
    // Filling in the config folder does not help while the second argument is null.
    EXPECT_EQ(-5, InitNxNet(&para, nullptr));
}

}  // namespace
