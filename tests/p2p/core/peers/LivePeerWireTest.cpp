// The live-peer handlers over the real dispatch manager and loopback TCP: a remote side opens live
// connections to the engine's listen socket (or accepts the engine's) in the same process, speaks
// the live framing through the same manager, and reads what the engine answers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/base/PeerId.h"
#include "p2p/core/peers/ScrambledFrame.h"
#include "p2p/core/peers/TliveDispatch.h"
#include "tests/p2p/core/peers/LivePeerTestSupport.h"

using namespace livetest;

namespace {

using Clock = std::chrono::steady_clock;
const uint32_t kLoopback = inet_addr("127.0.0.1");
const char kOwnId[] = "TAMM0057EEEE00000001";

struct Msg {
    KEY key;
    Bytes bytes;
    uint8_t id() const { return bytes.size() > 4 ? bytes[4] : 0; }
};

class LivePeerWire : public ::testing::Test {
protected:
    void SetUp() override {
        SetOwnPeerId(reinterpret_cast<const uint8_t*>(kOwnId));
        CNetworkInterface::Instance();
        dispatch = CDispatchMgrInterface::Instance();
        dispatch->Start();
        int listen = dispatch->CreateListenSock(TRANSPORT_TCP, 0);
        ASSERT_NE(-1, listen);
        ASSERT_TRUE(dispatch->AddListenSock(listen));
        port = CThreadMgr::Instance()->GetListenPort(listen);
        InstallLivePeerGroups();
        hash.data[0] = 0x77;
        read = openChannel(channels, hash);
        for (int32_t i = read; i < read + 10; ++i) ASSERT_TRUE(writePiece(channels, hash, i));
        LivePeerLinks links;
        links.pool = &pool;
        links.cdn = &cdn;
        links.channels = &channels;
        links.dispatch = dispatch;
        handler.reset(new CLivePeerHandle(links));
    }
    void TearDown() override {
        handler.reset();
        channels.CloseAllChannelExcept(nullptr);
        SetLivePeerGroupFactory(nullptr);
        dispatch->Stop();
        CDispatchMgrInterface::FreeInstance();
        CNetworkInterface::FreeInstance();
        ClearOwnPeerId();
    }

    void route(const DataMsg& m) {
        switch (m.data[4]) {
        case 30: handler->HdConnected(m); break;
        case 31: handler->HdDisConnected(m); break;
        case 201: handler->HdHandShake(m); break;
        case 202: handler->HdBitfield(m); break;
        case 203: handler->HdRequest(m, true); break;
        case 204: handler->HdPieceResp(m); break;
        case 205: handler->HdPieceTimeOut(m); break;
        case 206: handler->HdKeyFrameRsp(m); break;
        default: break;
        }
    }
    // Takes messages until `done` holds or 3 s pass: those of remote KEYs are kept for the test,
    // the others go to the engine's handlers.
    bool pump(const std::function<bool()>& done, int ms = 3000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (!done() && Clock::now() < deadline) {
            int32_t len = 0;
            if (!dispatch->RecvData(nullptr, &len)) {
                CFragmentPool::Instance()->Wait(20);
                continue;
            }
            DataMsg m;
            if (!dispatch->RecvData(&m, &len)) continue;
            if (remotes.count(m.key)) {
                inbox.push_back({m.key, Bytes(m.data, m.data + m.length)});
            } else if (m.length >= 5) {
                engineKeys.insert(m.key);
                route(m);
            }
            delete[] m.data;
        }
        return done();
    }
    std::vector<Msg> received(const KEY& key, uint8_t id) {
        std::vector<Msg> out;
        for (auto& m : inbox)
            if (m.key == key && m.id() == id) out.push_back(m);
        return out;
    }
    bool gets(const KEY& key, uint8_t id, size_t n = 1) {
        return pump([&] { return received(key, id).size() >= n; });
    }
    // A live connection from the remote side to the engine's listen port.
    KEY connect() {
        int sock = dispatch->CreateSock(TRANSPORT_TCP, kLoopback, htons(port));
        EXPECT_NE(-1, sock);
        KEY key(kLoopback, htons(port), sock);
        remotes.insert(key);
        EXPECT_TRUE(dispatch->AddTcpConnection(PROTOCOL_TLIVE, key));
        EXPECT_TRUE(gets(key, CONN_EVENT_CONNECTED));
        return key;
    }
    void send(const KEY& key, const Bytes& bytes) {
        DataMsg m;
        m.key = key;
        m.length = int32_t(bytes.size());
        m.family = DATAMSG_LIVE;
        m.data = const_cast<uint8_t*>(bytes.data());
        ASSERT_GT(dispatch->SendData(m), 0);
    }
    // The engine's KEY of the connection whose remote end is `remote` (by the remote's local port).
    KEY engineKeyOf(const KEY& remote) {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(remote.id, reinterpret_cast<sockaddr*>(&a), &n);
        for (const KEY& k : engineKeys)
            if (k.port == a.sin_port) return k;
        return KEY();
    }
    // A remote peer that completed its handshake with the engine.
    KEY handshaken(const char* id) {
        KEY key = connect();
        send(key, handshake(hash, id));
        EXPECT_TRUE(gets(key, kLiveMsgHeartBeat));
        return key;
    }
    bool closedByEngine(const KEY& remote) { return gets(remote, CONN_EVENT_CLOSED); }

    CDispatchMgrInterface* dispatch = nullptr;
    uint16_t port = 0;
    FakePool pool;
    FakeCdn cdn;
    ModeChannels channels;
    std::unique_ptr<CLivePeerHandle> handler;
    HASH hash;
    int32_t read = 0;
    std::set<KEY> remotes, engineKeys;
    std::vector<Msg> inbox;
};

}  // namespace

TEST_F(LivePeerWire, AnIncomingHandshakeIsAnsweredAndADuplicateIdClosed) {
    KEY remote = connect();
    send(remote, handshake(hash, "TAMM0057AAAA00000002"));
    ASSERT_TRUE(gets(remote, kLiveMsgHeartBeat));
    auto hs = received(remote, kLiveMsgHandShake);
    ASSERT_EQ(1u, hs.size());
    EXPECT_EQ(handshake(hash, kOwnId), hs[0].bytes);
    Bytes beat = received(remote, kLiveMsgHeartBeat)[0].bytes;
    ASSERT_EQ(kLiveHeartBeatSize, beat.size());
    EXPECT_EQ(uint32_t(kStart), be32(beat, 5));
    EXPECT_EQ(uint32_t(read + 9), be32(beat, 9));
    EXPECT_EQ(uint32_t(kStart + 3199), be32(beat, 13));
    EXPECT_EQ(uint32_t(kStartup), be32(beat, 17));
    KEY engineSide = engineKeyOf(remote);
    EXPECT_TRUE(pool.IsKeyExist(engineSide));
    EXPECT_EQ(2, channels.GetPeerStatus(hash, engineSide));

    // Another connection whose id ends in the same 12 bytes is closed after its handshake.
    KEY second = connect();
    send(second, handshake(hash, "XXXX9999AAAA00000002"));
    EXPECT_TRUE(closedByEngine(second));
    EXPECT_EQ(1, channels.GetPeerCount(hash));
    EXPECT_TRUE(received(second, kLiveMsgHandShake).empty());
}

TEST_F(LivePeerWire, AHandshakeForAnUnknownChannelClosesWithTheLog) {
    HASH other;
    other.data[0] = 0x01;
    KEY remote = connect();
    TammEnableLog(true);
    TammSetLogMode(1);
    testing::internal::CaptureStdout();
    send(remote, handshake(other, "TAMM0057AAAA00000002"));
    bool closed = closedByEngine(remote);
    std::string log = testing::internal::GetCapturedStdout();
    TammEnableLog(false);
    TammSetLogMode(2);
    EXPECT_TRUE(closed);
    EXPECT_NE(std::string::npos, log.find("=======Msg Handle channel is not exist!!!")) << log;
    EXPECT_FALSE(pool.IsKeyExist(engineKeyOf(remote)));
}

TEST_F(LivePeerWire, RequestsAreAnsweredWholeOrWithATimeOut) {
    KEY remote = handshaken("TAMM0057AAAA00000002");
    send(remote, run(kLiveMsgRequest, uint32_t(read), 2));
    send(remote, run(kLiveMsgRequest, uint32_t(read + 3), 1));
    send(remote, run(kLiveMsgRequest, 0, 0));
    send(remote, run(kLiveMsgRequest, uint32_t(read + 8), 3));   // read + 10 is not held
    send(remote, run(kLiveMsgRequest, uint32_t(read), 64));      // more than an answer may carry
    send(remote, run(kLiveMsgRequest, 0xFFFFFFF0u, 20));          // past the last index
    ASSERT_TRUE(gets(remote, kLiveMsgPiece, 3));
    ASSERT_TRUE(gets(remote, kLiveMsgTimeOut, 3));
    auto pieces = received(remote, kLiveMsgPiece);
    EXPECT_EQ(pieceMsg(uint32_t(read), 2), pieces[0].bytes);
    Bytes one = pieceMsg(uint32_t(read + 3), 1);  // one piece: its stored digest, the same
    EXPECT_EQ(one, pieces[1].bytes);
    // Count 0: 33 bytes with the digest of no bytes.
    ASSERT_EQ(33u, pieces[2].bytes.size());
    EXPECT_EQ(pieceMsg(0, 0), pieces[2].bytes);
    EXPECT_EQ(sha1(nullptr, 0), Bytes(pieces[2].bytes.begin() + 13, pieces[2].bytes.end()));
    auto timeouts = received(remote, kLiveMsgTimeOut);
    EXPECT_EQ(run(kLiveMsgTimeOut, uint32_t(read + 8), 3), timeouts[0].bytes);
    EXPECT_EQ(run(kLiveMsgTimeOut, uint32_t(read), 64), timeouts[1].bytes);
    EXPECT_EQ(run(kLiveMsgTimeOut, 0xFFFFFFF0u, 20), timeouts[2].bytes);
    // The connection stays after refusals.
    send(remote, run(kLiveMsgRequest, uint32_t(read + 5), 1));
    EXPECT_TRUE(gets(remote, kLiveMsgPiece, 4));
    EXPECT_GT(pool.up.load(), 0);
}

// A peer that floods the engine with requests for 63 pieces and never reads what it asked for:
// the engine builds one answer, whose rest its socket keeps, serves nothing more while that waits
// and drops the peer while it keeps asking; what it counted as sent is what it sent.
TEST_F(LivePeerWire, ARequestFloodFromAPeerThatNeverReadsIsServedOnceThenDropped) {
    for (int32_t i = read + 10; i < read + 63; ++i) ASSERT_TRUE(writePiece(channels, hash, i));
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = kLoopback;
    to.sin_port = htons(port);
    ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to));
    auto frame = [](const Bytes& m) {
        return BuildRandomScrambledFrame(m.data(), uint32_t(m.size()),
                                         CTliveDispatch::MessageCrc(m.data(), uint32_t(m.size())), ScrambleScheme100());
    };
    std::vector<uint8_t> burst = frame(handshake(hash, "TAMM0057AAAA00000009"));
    const int kRequests = 300;
    for (int i = 0; i < kRequests; ++i) {
        std::vector<uint8_t> f = frame(run(kLiveMsgRequest, uint32_t(read), 63));
        burst.insert(burst.end(), f.begin(), f.end());
    }
    ASSERT_EQ(ssize_t(burst.size()), ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL));
    // The handshake binds the connection; then every request is handled, up to the drop.
    ASSERT_TRUE(pump([&] { return !engineKeys.empty(); }));
    const KEY side = *engineKeys.begin();
    EXPECT_TRUE(pump([&] { return !pool.IsKeyExist(side); })) << "the peer was never dropped";
    EXPECT_EQ(-1, channels.GetPeerStatus(hash, side));
    const int64_t answer = 33 + 63 * kLivePieceSize;
    EXPECT_GT(pool.up.load(), 0);
    EXPECT_LE(pool.up.load(), 2 * answer) << pool.up.load() / answer << " answers counted as sent";
    // What the engine had given the peer's socket is bounded, and the connection ends.
    timeval tv{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    size_t got = 0;
    bool closed = false;
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!closed && Clock::now() < deadline) {
        uint8_t chunk[65536];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) got += size_t(n);
        closed = n == 0 || (n < 0 && errno == ECONNRESET);
    }
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_LE(got, size_t(2 * answer + 4096));
}

TEST_F(LivePeerWire, PiecesArriveOnlyAsRequestedAndABadPieceDropsThePeer) {
    channels.mode = 0;  // nothing asked back
    KEY remote = handshaken("TAMM0057AAAA00000002");
    KEY engineSide = engineKeyOf(remote);
    const int32_t free = read + 20;
    // Not requested: verified and discarded.
    send(remote, pieceMsg(uint32_t(free), 1));
    // Count 0 is accepted and writes nothing.
    send(remote, pieceMsg(0, 0));
    // Requested: written.
    channels.AddRequest(hash, engineSide, free + 1);
    channels.ChangeRequestCount(hash, engineSide, true);
    send(remote, pieceMsg(uint32_t(free + 1), 1));
    ASSERT_TRUE(pump([&] { return holds(channels, hash, free + 1); }));
    // Only the piece asked for counts as bytes from the peer.
    EXPECT_EQ(int64_t(kLivePieceSize), pool.down.load());
    AutoPtr<CChannel> channel;
    ASSERT_TRUE(channels.FindChannel(hash, channel));
    EXPECT_EQ(uint64_t(kLivePieceSize), channel->GetTotalPeerBytes());
    EXPECT_FALSE(holds(channels, hash, free));
    EXPECT_EQ(8, channels.GetFreeRequestCount(hash, engineSide));
    EXPECT_EQ(2, channels.GetPeerStatus(hash, engineSide));

    // Each of these costs the peer its connection, and nothing of it is written.
    Bytes badDigest = pieceMsg(uint32_t(free + 2), 2);
    badDigest[40] ^= 1;
    Bytes outside = pieceMsg(uint32_t(kStart + 3200), 1);
    Bytes beforeStart = pieceMsg(uint32_t(kStart - 1), 2);
    Bytes countTooBig = pieceMsg(uint32_t(free + 2), 1);
    WriteBe32(countTooBig.data() + 9, 2);
    const struct {
        const char* what;
        Bytes bytes;
        int32_t index;
    } cases[] = {{"digest", badDigest, free + 2}, {"beyond the window", outside, kStart + 3200},
                 {"before the window", beforeStart, kStart}, {"count not fitting", countTooBig, free + 2}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char id[21];
        snprintf(id, sizeof id, "TAMM0057BBB%c00000003", 'A' + n++);
        KEY bad = handshaken(id);
        KEY side = engineKeyOf(bad);
        channels.AddRequest(hash, side, c.index);
        send(bad, c.bytes);
        EXPECT_TRUE(closedByEngine(bad));
        EXPECT_FALSE(pool.IsKeyExist(side));
        EXPECT_EQ(-1, channels.GetPeerStatus(hash, side));
        EXPECT_FALSE(holds(channels, hash, c.index));
        channels.DelRequest(hash, c.index);
    }
    EXPECT_EQ(2, channels.GetPeerStatus(hash, engineSide));  // the good peer stays
}

TEST_F(LivePeerWire, AConnectionTheEngineOpensSendsItsHandshakeFirst) {
    // The engine's side opens; the test plays the accepting peer.
    int sock = dispatch->CreateSock(TRANSPORT_TCP, kLoopback, htons(port));
    ASSERT_NE(-1, sock);
    KEY ours(kLoopback, htons(port), sock);
    pool.InsertKeyHash(ours, hash);
    channels.AddOnePeer(hash, ours, ours.ip, ours.port, false, 0, 1, nullptr);
    engineKeys.insert(ours);
    ASSERT_TRUE(dispatch->AddTcpConnection(PROTOCOL_TLIVE, ours));
    // Every other connection is the remote's.
    KEY accepted;
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (accepted.id == 0 && Clock::now() < deadline) {
        int32_t len = 0;
        if (!dispatch->RecvData(nullptr, &len)) {
            CFragmentPool::Instance()->Wait(20);
            continue;
        }
        DataMsg m;
        if (!dispatch->RecvData(&m, &len)) continue;
        if (m.key == ours) {
            route(m);
        } else {
            accepted = m.key;
            remotes.insert(accepted);
            inbox.push_back({m.key, Bytes(m.data, m.data + m.length)});
        }
        delete[] m.data;
    }
    ASSERT_NE(0, accepted.id);
    ASSERT_TRUE(gets(accepted, kLiveMsgHandShake));
    EXPECT_EQ(handshake(hash, kOwnId), received(accepted, kLiveMsgHandShake)[0].bytes);
    EXPECT_EQ(1, channels.GetPeerStatus(hash, ours));
    // The peer's handshake completes it and names the peer.
    send(accepted, handshake(hash, "TAMM0057CCCC00000004"));
    ASSERT_TRUE(pump([&] { return channels.GetPeerStatus(hash, ours) == 2; }));
    AutoPtr<CChannel> channel;
    ASSERT_TRUE(channels.FindChannel(hash, channel));
    AutoPtr<ILivePeer> p;
    EXPECT_TRUE(channel->GetPeerGroup()->FindPeerById(reinterpret_cast<const uint8_t*>("TAMM0057CCCC00000004"), p));
}
