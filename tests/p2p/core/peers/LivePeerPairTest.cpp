// Two engines on loopback share a live channel: engine A (a child process, since an engine is a
// process-wide singleton) plays the stand-in live CDN's stream until its buffer leaves the rest
// to peers; engine B (this process) starts later with a slow CDN, is told A's address directly,
// and takes the pieces it lacks from A, byte for byte as the CDN serves them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "p2p/core/api/HaldorNet.h"
#include "p2p/core/api/InitApp.h"
#include "p2p/core/api/MsgPool.h"
#include "p2p/core/api/NxNet.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/peers/LivePeer.h"
#include "p2p/core/base/PeerId.h"
#include "tests/support/LanSearchPort.h"
#include "tests/support/StandinFixture.h"
#include "tests/support/TempDir.h"
#include "tools/standin/LiveCdn.h"

namespace {

using Clock = std::chrono::steady_clock;
const char kStreamUrl[] = "http://live.example/app/pair.flv?sign=s&t=1";
const uint32_t kLoopback = inet_addr("127.0.0.1");

template <typename F>
bool waitFor(F done, int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// A line from `fd` within `ms`; empty on a time-out or the end.
std::string readLine(int fd, int ms) {
    std::string line;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line += c;
    }
    return std::string();
}

void writeLine(int fd, const std::string& line) {
    std::string out = line + "\n";
    ssize_t n = ::write(fd, out.data(), out.size());
    (void)n;
}

void configure(int cdnPort) {
    CEngineSettings s = CEngineSettings::Get();
    s.liveRedirectHost = "127.0.0.1:" + std::to_string(cdnPort);
    s.agentAllowPrivateTargets = true;  // the CDN is on loopback
    s.liveFirstChannelRestart = false;
    s.cloudCfgPort = 9;  // refused at once on loopback
    s.statisLogPort = 9;
    s.statisPort = 9;
    s.liveCdnDnsPort = 9;
    s.peerListenIp = kLoopback;
    // Each engine on a LAN search group of its own: B is told of A by the test alone.
    s.lanSearchPort = testsupport::FreeLanSearchPort();
    CEngineSettings::Set(s);
}

// The player's start is the longest delay behind the CDN's newest piece (90 s), so that the
// channel has much to fetch.
long LongestDelay() { return 0; }

// Starts this process's engine and opens the channel; the channel's HASH.
bool startEngine(HASH& hash) {
    static auto delegate = std::make_shared<HaldorNetDelegate>();
    if (HaldorNet::NXInitHaldorNet(delegate) != 0) return false;
    if (!waitFor([] { return g_bNetworkReady.load(); }, 10000)) return false;
    makePeerID();
    ChannelLinks::SetRandom(&LongestDelay);
    std::string playUrl;
    if (HaldorNet::NXCreateChannel(kStreamUrl, playUrl) != 0) return false;
    hash = ChannelHashOf(kStreamUrl);
    return true;
}

int32_t readIndexOf(const HASH& hash) {
    AutoPtr<CChannel> channel;
    return CChannelMgrInterface::Instance()->FindChannel(hash, channel) ? channel->GetLastReadIndex() : -1;
}

// The pieces of [from, to) that the channel lacks.
int32_t missingFrom(const HASH& hash, int32_t from, int32_t to) {
    std::vector<uint8_t> piece(kLivePieceSize);
    uint8_t sha1[20];
    int32_t missing = 0;
    for (int32_t i = from; i < to; ++i)
        if (!CChannelMgrInterface::Instance()->ReadPieceForUpload(hash, i, sha1, piece.data())) ++missing;
    return missing;
}

// Engine A: told the CDN's port, reports its peer port, its read index and its highest piece
// once its buffer is long enough to leave the rest to peers (mode 2), and stops when told to.
int runEngineA(int fromParent, int toParent) {
    std::string port = readLine(fromParent, 20000);
    if (port.empty()) return 2;
    int result = 0;
    {
        testsupport::TempDir home;
        configure(std::stoi(port));
        HASH hash;
        if (!startEngine(hash)) {
            writeLine(toParent, "fail start");
            result = 3;
        } else if (!waitFor([&] { return CChannelMgrInterface::Instance()->GetMode(hash) == 2; }, 90000)) {
            writeLine(toParent, "fail fill: read " + std::to_string(readIndexOf(hash)) + ", highest " +
                                    std::to_string(CChannelMgrInterface::Instance()->GetMaxWriteIndex(hash)));
            result = 4;
        } else {
            writeLine(toParent, std::to_string(g_listenPort.load()) + " " + std::to_string(readIndexOf(hash)) + " " +
                                    std::to_string(CChannelMgrInterface::Instance()->GetMaxWriteIndex(hash)));
            readLine(fromParent, 60000);  // "stop", or the end of the pipe
        }
        HaldorNet::ClearNxNet();
    }
    return result;
}

}  // namespace

TEST(LivePeerPair, AChannelTakesThePiecesItsPeerHoldsFromThePeer) {
    // The child engine must start from a process without threads (ctest runs each test alone).
    size_t threads = 0;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/task")) threads += entry.is_directory();
    if (threads > 1) GTEST_SKIP() << threads << " threads before the fork; run this test in a process of its own";
    int down[2], up[2];
    ASSERT_EQ(0, pipe(down));
    ASSERT_EQ(0, pipe(up));
    // Forked before any thread of this process runs.
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        ::close(down[1]);
        ::close(up[0]);
        _exit(runEngineA(down[0], up[1]));
    }
    ::close(down[0]);
    ::close(up[1]);
    auto stopChild = [&] {
        writeLine(down[1], "stop");
        ::close(down[1]);
        int status = -1;
        waitpid(child, &status, 0);
        return status;
    };

    standin::Service::Options options;
    options.features = {"livecdn"};
    options.flags["livecdn.window"] = "fixed";  // the test names pieces of a window that stays put
    auto standin = std::make_unique<testsupport::StandinFixture>(options);
    auto cdn = standin->service().feature<standin::LiveCdn>("livecdn");
    ASSERT_TRUE(cdn && cdn->ok());
    CEngineSettings saved = CEngineSettings::Get();
    writeLine(down[1], std::to_string(cdn->port()));
    std::string answer = readLine(up[0], 110000);
    int portA = 0, readA = 0, highestA = 0;
    if (sscanf(answer.c_str(), "%d %d %d", &portA, &readA, &highestA) != 3) portA = 0;
    if (portA == 0) {
        stopChild();
        FAIL() << "engine A: " << answer;
    }

    // From now on the CDN is slow: half a second before each answer of pieces.
    standin::LiveCdn::Fault slow;
    slow.delayMs = 500;
    cdn->pushFault(standin::LiveCdn::Kind::Range, slow, 100000);

    testsupport::TempDir home;
    configure(cdn->port());
    // A failed assertion below still stops this process's engine and engine A: a running engine
    // would take the sockets and fragments of the tests after this one.
    struct Cleanup {
        std::function<void()> run;
        ~Cleanup() { run(); }
    } cleanup{[&] {
        HaldorNet::ClearNxNet();
        ChannelLinks::SetRandom(nullptr);
        if (child > 0) stopChild();
        child = -1;
        CEngineSettings::Set(saved);
    }};
    HASH hash;
    ASSERT_TRUE(startEngine(hash));
    CChannelMgrInterface* channels = CChannelMgrInterface::Instance();
    // Peers are asked once the channel has left CDN-only mode, as when the tracker is asked then.
    ASSERT_TRUE(waitFor([&] { return channels->GetMode(hash) >= 1; }, 40000)) << "mode " << channels->GetMode(hash);
    const int32_t read = readIndexOf(hash);
    // What A can give: the pieces from both read positions on that B still lacks.
    const int32_t missingBefore = missingFrom(hash, std::max(read, readA), highestA);
    const uint64_t servedBefore = cdn->bytesServed();

    // Told A's address directly: bound and added as the tracker step does, then connected.
    CDispatchMgrInterface* dispatch = CDispatchMgrInterface::Instance();
    auto* pool = static_cast<CMsgPool*>(CMsgPoolInterface::Instance());
    int sock = dispatch->CreateSock(TRANSPORT_TCP, kLoopback, htons(uint16_t(portA)));
    ASSERT_NE(-1, sock);
    KEY peerA(kLoopback, htons(uint16_t(portA)), sock);
    ASSERT_TRUE(pool->InsertKeyHash(peerA, hash));
    ASSERT_TRUE(channels->AddOnePeer(hash, peerA, peerA.ip, peerA.port, false, 0, 1, nullptr));
    ASSERT_TRUE(dispatch->AddTcpConnection(PROTOCOL_TLIVE, peerA));

    EXPECT_TRUE(waitFor([&] { return channels->GetPeerStatus(hash, peerA) == 2; }, 5000));
    EXPECT_TRUE(waitFor([&] { return missingFrom(hash, read, highestA) == 0; }, 30000))
        << missingFrom(hash, read, highestA) << " of " << missingBefore << " pieces still missing";
    AutoPtr<CChannel> channel;
    ASSERT_TRUE(channels->FindChannel(hash, channel));
    AutoPtr<ILivePeer> peer;
    int64_t fromPeer = 0;
    if (channel->FindPeer(peerA, peer)) fromPeer = static_cast<CLivePeer*>(peer.Get())->GetDownloadTotal();
    RecordProperty("pieces_from_peer", int(fromPeer / kLivePieceSize));
    RecordProperty("pieces_missing_when_named", missingBefore);
    // Most of what was missing when A was named came from A, not from the slow CDN.
    EXPECT_GT(fromPeer / kLivePieceSize, missingBefore / 2)
        << "missing " << missingBefore << ", read " << read << ", A's read " << readA;
    EXPECT_LT(cdn->bytesServed() - servedBefore, uint64_t(fromPeer));

    // Byte for byte the CDN's stream.
    std::vector<uint8_t> got(kLivePieceSize);
    uint8_t sha1[20];
    int32_t compared = 0;
    for (int32_t i = read; i < highestA; ++i) {
        if (!channels->ReadPieceForUpload(hash, i, sha1, got.data())) continue;
        ASSERT_EQ(cdn->piece(i), std::string(reinterpret_cast<char*>(got.data()), got.size())) << i;
        ++compared;
    }
    EXPECT_EQ(highestA - read, compared);

    HaldorNet::ClearNxNet();
    ChannelLinks::SetRandom(nullptr);
    int status = stopChild();
    child = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
