// The dispatch manager: protocol recognition, records and their buffers, connection events, the
// bounds on what a connection may buffer, socket ownership, and framed traffic over loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/Scrambler.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/peers/BtDispatch.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/peers/ProtocolSniffer.h"
#include "p2p/core/peers/TammHttpDispatch.h"
#include "p2p/core/peers/TliveDispatch.h"
#include "tests/p2p/core/peers/FramingTestSupport.h"

using namespace framing;

namespace {

using Clock = std::chrono::steady_clock;
const uint32_t kLoopback = inet_addr("127.0.0.1");

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A frame decoded with the Ex pair and a 100-byte window (how the recogniser tries protocol 10).
Bytes exFrame(const Bytes& msg, uint8_t pad) {
    static const ScrambleScheme ex100{100, &EncodeBufferEx, &DecodeBufferEx, 108};
    return frame(msg, 0xCAFEF00Du, 0x0BADBEEFu, pad, ex100);
}

}  // namespace

TEST(ProtocolSniffer, RecognitionTable) {
    const ScrambleScheme& s = ScrambleScheme100();
    Bytes hs = peerHandshake("TAMM protocol");
    Bytes live = liveHandshake(0);
    Bytes id13 = message(13, {1});
    Bytes id13ThenHs = frame(id13, 1, 2, 6, s);
    append(id13ThenHs, frame(hs, 3, 4, 7, s));
    Bytes shortPad = frame(hs, 1, 2, 15, s);  // 100 bytes: p + 85 fits
    Bytes longPad = frame(hs, 1, 2, 24, s);   // p above 23: never a handshake frame
    const struct {
        const char* what;
        Bytes bytes;
        int32_t transport;
        int protocol;
    } cases[] = {
        {"tunnel request", text("POST /service HTTP/1.1\r\nContent-Length: 68\r\n\r\n"), TRANSPORT_TCP, 1},
        {"tunnel request, Content-Length 0", text("POST /service HTTP/1.1\r\nContent-Length: 0\r\n\r\n"), TRANSPORT_TCP,
         0},
        {"tunnel head not ended", text("POST /service HTTP/1.1\r\nContent-Length: 68\r\n"), TRANSPORT_TCP, 0},
        {"tunnel over reliable UDP", text("POST /service HTTP/1.1\r\nContent-Length: 68\r\n\r\n"), TRANSPORT_TUDP, 0},
        {"policy request", text("<policy-file-request/>"), TRANSPORT_TCP, 3},
        {"policy request over UDP", text("<policy-file-request/>"), TRANSPORT_UDP, 0},
        {"scrambled live handshake", frame(live, 5, 6, 3, s), TRANSPORT_TCP, 4},
        {"scrambled live handshake over reliable UDP", frame(live, 5, 6, 3, s), TRANSPORT_TUDP, 4},
        {"scrambled handshake", frame(hs, 5, 6, 2, s), TRANSPORT_TCP, 2},
        {"scrambled handshake, pad 15", shortPad, TRANSPORT_TCP, 2},
        {"scrambled handshake, pad 24", longPad, TRANSPORT_TCP, 0},
        {"scrambled id 13 then handshake", id13ThenHs, TRANSPORT_TCP, 2},
        {"scrambled handshake over reliable UDP", frame(hs, 5, 6, 2, s), TRANSPORT_TUDP, 0},
        {"Ex-scrambled handshake", exFrame(hs, 2), TRANSPORT_TCP, 10},
        {"plain handshake", peerHandshake("BitTorrent protocol"), TRANSPORT_TCP, 3},
        {"plain handshake over reliable UDP", peerHandshake("TAMM protocol"), TRANSPORT_TUDP, 3},
        {"unscrambled live handshake", live, TRANSPORT_TCP, 0},
        {"noise", filled(300, 9), TRANSPORT_TCP, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.protocol, SniffProtocol(c.bytes.data(), uint32_t(c.bytes.size()), c.transport)) << c.what;

    // A scrambled handshake frame is recognised only once it is all there.
    Bytes f = frame(hs, 5, 6, 10, s);
    for (uint32_t n = 1; n < f.size(); ++n) EXPECT_EQ(0, SniffProtocol(f.data(), n, TRANSPORT_TCP)) << n;
}

TEST(ProtocolSniffer, SecondRecognitionOfAStalledPlainConnection) {
    const ScrambleScheme& s = ScrambleScheme100();
    Bytes msg = message(4, be32(3));
    EXPECT_EQ(2, ResniffProtocol(frame(msg, 1, 2, 3, s).data(), uint32_t(frame(msg, 1, 2, 3, s).size()), TRANSPORT_TCP));
    Bytes plus = frame(msg, 1, 2, 3, ScrambleScheme1024());
    EXPECT_EQ(10, ResniffProtocol(plus.data(), uint32_t(plus.size()), TRANSPORT_TCP));
    Bytes post = text("POST /service HTTP/1.1\r\nContent-Length: 9\r\n\r\n");
    EXPECT_EQ(1, ResniffProtocol(post.data(), uint32_t(post.size()), TRANSPORT_TCP));
    EXPECT_EQ(3, ResniffProtocol(msg.data(), uint32_t(msg.size()), TRANSPORT_TUDP));
    Bytes partial(msg.begin(), msg.end() - 1);
    EXPECT_EQ(0, ResniffProtocol(partial.data(), uint32_t(partial.size()), TRANSPORT_TUDP));
    Bytes id12 = message(12, filled(24, 1));
    EXPECT_EQ(0, ResniffProtocol(id12.data(), uint32_t(id12.size()), TRANSPORT_UDP));
}

TEST(ConnRecord, BufferGrowsInStepsAndKeepsAZeroAfterTheData) {
    ConnRecord r;
    Bytes block = filled(kRecvBufferStep, 1);
    block[block.size() - 1] = 0xFF;
    r.Append(block.data(), uint32_t(block.size()));
    EXPECT_EQ(2 * kRecvBufferStep, r.capacity);
    EXPECT_EQ(0, r.Data()[r.length]);
    r.Consume(100);
    EXPECT_EQ(kRecvBufferStep - 100, r.length);
    EXPECT_EQ(0xFF, r.Data()[r.length - 1]);
    EXPECT_EQ(0, r.Data()[r.length]);
    ConnRecord small;
    small.Append(block.data(), 10);
    EXPECT_EQ(kRecvBufferStep, small.capacity);
}

namespace {

// A manager over the engine's fragment queues, fed by hand.
class DispatchMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        CEngineSettings settings = CEngineSettings::Get();
        m_saved = settings;
        settings.peerListenIp = kLoopback;
        CEngineSettings::Set(settings);
        CNetworkInterface::Instance();
        CNetworkInterface::Start();
        mgr.reset(new CDispatchMgr(&pool));
    }
    void TearDown() override {
        mgr.reset();
        CNetworkInterface::Stop();
        CNetworkInterface::FreeInstance();
        CEngineSettings::Set(m_saved);
        for (int fd : raw) ::close(fd);
    }
    void push(const KEY& key, uint8_t kind, const Bytes& bytes = {}, bool reliable = false) {
        Fragment f;
        f.key = key;
        f.kind = kind;
        f.length = uint32_t(bytes.size());
        if (!bytes.empty()) {
            f.data = new uint8_t[bytes.size()];
            std::memcpy(f.data, bytes.data(), bytes.size());
        }
        CFragmentPool* queue = reliable ? CFragmentPool::TudpInstance() : CFragmentPool::Instance();
        ASSERT_TRUE(queue->PushFragment(f));
    }
    // Frames what is queued and takes every message.
    std::vector<Msg> take(bool reliable = false) {
        std::vector<Msg> out;
        int32_t len = 0;
        auto recv = [&](DataMsg* m) { return reliable ? mgr->RecvTudpData(m, &len) : mgr->RecvData(m, &len); };
        while (recv(nullptr)) {
            DataMsg m;
            if (!recv(&m)) break;
            out.push_back({std::string(reinterpret_cast<char*>(m.data), size_t(m.length)), m.family, m.transport});
            delete[] m.data;
        }
        return out;
    }
    // Takes messages until `done` holds or 3 s pass.
    std::vector<Msg> takeUntil(const std::function<bool(const std::vector<Msg>&)>& done) {
        std::vector<Msg> all;
        auto deadline = Clock::now() + std::chrono::seconds(3);
        while (!done(all) && Clock::now() < deadline) {
            CFragmentPool::Instance()->Wait(20);
            for (Msg& m : take()) all.push_back(m);
        }
        return all;
    }
    ConnInfo info(const KEY& key) {
        ConnInfo i;
        EXPECT_TRUE(mgr->GetConnInfo(key, i));
        return i;
    }
    int rawConnect(uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = kLoopback;
        a.sin_port = htons(port);
        EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
        raw.push_back(fd);
        return fd;
    }
    static std::string readFor(int fd, size_t want) {
        std::string got;
        auto deadline = Clock::now() + std::chrono::seconds(3);
        char buf[4096];
        while (got.size() < want && Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, size_t(n));
        }
        return got;
    }

    CDataPool pool;
    std::unique_ptr<CDispatchMgr> mgr;
    std::vector<int> raw;
    KEY key{kLoopback, htons(5000), 900};
    CEngineSettings m_saved;
};

}  // namespace

TEST_F(DispatchMgrTest, AnAcceptedConnectionIsRecognisedAndFramedAcrossFragments) {
    push(key, FRAGMENT_ACCEPTED);
    Bytes hs = peerHandshake("TAMM protocol");
    Bytes m = message(4, be32(1));
    push(key, FRAGMENT_DATA, Bytes(hs.begin(), hs.begin() + 30));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(PROTOCOL_BT, info(key).protocol);  // byte 19 and "protocol" already seen
    Bytes rest(hs.begin() + 30, hs.end());
    append(rest, m);
    push(key, FRAGMENT_DATA, rest);
    std::vector<Msg> got = take();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(str(hs), got[0].bytes);
    EXPECT_EQ(str(m), got[1].bytes);
    EXPECT_EQ(TRANSPORT_TCP, got[1].transport);
}

TEST_F(DispatchMgrTest, ALiveConnectionArrivingOverReliableUdpIsRecognised) {
    KEY peer(kLoopback, htons(5100), 950);
    push(peer, FRAGMENT_ACCEPTED, {}, true);
    Bytes live = liveHandshake(0);
    Bytes beat = message(202, filled(416, 3));
    Bytes bytes = frame(live, 5, 6, 3, ScrambleScheme100());
    append(bytes, frame(beat, 7, 8, 2, ScrambleScheme100()));
    push(peer, FRAGMENT_DATA, Bytes(bytes.begin(), bytes.begin() + 40), true);
    EXPECT_TRUE(take(true).empty());
    push(peer, FRAGMENT_DATA, Bytes(bytes.begin() + 40, bytes.end()), true);
    std::vector<Msg> got = take(true);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(str(live), got[0].bytes);
    EXPECT_EQ(DATAMSG_LIVE, got[0].family);
    EXPECT_EQ(str(beat), got[1].bytes);
    EXPECT_EQ(PROTOCOL_TLIVE, info(peer).protocol);
    EXPECT_EQ(TRANSPORT_TUDP, info(peer).transport);
}

TEST_F(DispatchMgrTest, RecordsEventsAndTheQueuePeek) {
    int32_t len = 7;
    EXPECT_FALSE(mgr->RecvData(nullptr, &len));
    // A closed fragment for an unknown KEY does nothing; so does data.
    push(key, FRAGMENT_CLOSED);
    push(key, FRAGMENT_DATA, filled(10, 1));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(0u, mgr->GetConnCount());

    // A registered connection: 30 when it connects, 31 once when it closes.
    KEY out(kLoopback, htons(6000), 901);
    ASSERT_TRUE(mgr->AddTcpConnection(PROTOCOL_TLIVE, out) == false);  // its socket is not a real one
    ASSERT_EQ(1u, mgr->GetConnCount());
    EXPECT_FALSE(mgr->AddTcpConnection(PROTOCOL_TLIVE, out));           // registered already
    push(out, FRAGMENT_CONNECTED);
    push(out, FRAGMENT_CLOSED);
    push(out, FRAGMENT_CLOSED);
    std::vector<Msg> got = take();
    ASSERT_EQ(2u, got.size());
    EXPECT_TRUE(got[0] == liveMsg({0, 0, 0, 2, 30, 0}));
    EXPECT_TRUE(got[1] == closedEvent(DATAMSG_LIVE, 1));
    EXPECT_TRUE(mgr->CloseConnection(out));
    EXPECT_FALSE(mgr->CloseConnection(out));

    // A queued record of negative length is dropped by the peek.
    DataMsg bad;
    bad.length = -5;
    bad.data = new uint8_t[1];
    ASSERT_TRUE(pool.PushMsg(bad));
    EXPECT_FALSE(mgr->RecvData(nullptr, &len));
    EXPECT_EQ(-1, len);
    EXPECT_EQ(0u, pool.GetCount());
}

TEST_F(DispatchMgrTest, ABufferOf18432BytesGrowsToTwoSteps) {
    push(key, FRAGMENT_ACCEPTED);
    Bytes hs = peerHandshake("TAMM protocol");
    push(key, FRAGMENT_DATA, hs);
    take();
    Bytes big = be32(40000);  // waits for the rest of a long message
    big.resize(kRecvBufferStep, 1);
    push(key, FRAGMENT_DATA, big);
    take();
    ConnInfo i = info(key);
    EXPECT_EQ(kRecvBufferStep, i.length);
    EXPECT_EQ(2 * kRecvBufferStep, i.capacity);
}

TEST_F(DispatchMgrTest, UnrecognisedBytesAndOverfullBuffersCloseTheConnection) {
    push(key, FRAGMENT_ACCEPTED);
    push(key, FRAGMENT_DATA, filled(kMaxUnrecognisedBytes, 3));
    EXPECT_TRUE(take().empty());
    push(key, FRAGMENT_DATA, filled(10, 4));
    std::vector<Msg> got = take();
    ASSERT_EQ(1u, got.size());
    EXPECT_TRUE(got[0] == closedEvent(DATAMSG_PEER_WIRE, 0));
    EXPECT_TRUE(info(key).failed);
    EXPECT_EQ(0u, info(key).capacity);
    // Later bytes and the socket's own closed fragment add nothing.
    push(key, FRAGMENT_DATA, filled(100, 5));
    push(key, FRAGMENT_CLOSED);
    EXPECT_TRUE(take().empty());

    // A tunnel whose body starts with something no framing state accepts grows to the bound.
    KEY other(kLoopback, htons(5001), 902);
    push(other, FRAGMENT_ACCEPTED);
    Bytes start = text("POST /service HTTP/1.1\r\nContent-Length: 100\r\n\r\n");
    append(start, message(13, filled(4, 1)));  // id 13 with the wrong length
    push(other, FRAGMENT_DATA, start);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(PROTOCOL_TAMM_HTTP, info(other).protocol);
    for (int i = 0; i < 10; ++i) push(other, FRAGMENT_DATA, filled(60000, uint8_t(i)));
    got = take();
    ASSERT_EQ(1u, got.size());
    EXPECT_TRUE(got[0] == closedEvent(DATAMSG_PEER_WIRE, 0));
    EXPECT_EQ(0u, info(other).capacity);
}

TEST_F(DispatchMgrTest, ClosingClosesOnlySocketsTheManagerOwns) {
    // A UDP socket of another owner (the tracker agent's) carries a reliable-UDP connection.
    int foreign = CNetworkInterface::CreateUdpListenSock(0, true);
    ASSERT_NE(-1, foreign);
    ASSERT_TRUE(CNetworkInterface::AddListenSock(foreign));
    KEY viaForeign(kLoopback, htons(7000), foreign);
    push(viaForeign, FRAGMENT_ACCEPTED, {}, true);
    take(true);
    EXPECT_EQ(TRANSPORT_TUDP, info(viaForeign).transport);
    EXPECT_TRUE(mgr->CloseConnection(viaForeign));
    EXPECT_NE(0, CThreadMgr::Instance()->GetListenPort(foreign));  // still open

    // The manager's own listen socket is not closed with a connection that arrived on it.
    int listen = mgr->CreateListenSock(TRANSPORT_TUDP, 0);
    ASSERT_NE(-1, listen);
    ASSERT_TRUE(mgr->AddListenSock(listen));
    KEY viaListen(kLoopback, htons(7001), listen);
    push(viaListen, FRAGMENT_ACCEPTED, {}, true);
    take(true);
    mgr->CloseConnection(viaListen);
    EXPECT_NE(0, CThreadMgr::Instance()->GetListenPort(listen));

    // An accepted TCP connection's socket is the manager's: closing it ends the peer's stream.
    int tcp = mgr->CreateListenSock(TRANSPORT_TCP, 0);
    ASSERT_TRUE(mgr->AddListenSock(tcp));
    int client = rawConnect(CThreadMgr::Instance()->GetListenPort(tcp));
    // The socket layer's accept event for the next connection (false after 3 s).
    std::vector<uint8_t> buffer(70000);
    auto nextAccepted = [&](KEY& key) {
        auto deadline = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < deadline) {
            Fragment f;
            f.data = buffer.data();
            uint32_t cap = uint32_t(buffer.size());
            if (CFragmentPool::Instance()->GetFragment(f, cap) && f.kind == FRAGMENT_ACCEPTED) {
                key = f.key;
                return true;
            }
            CFragmentPool::Instance()->Wait(20);
        }
        return false;
    };
    KEY accepted;
    ASSERT_TRUE(nextAccepted(accepted));
    push(accepted, FRAGMENT_ACCEPTED);
    take();
    EXPECT_TRUE(mgr->CloseConnection(accepted));
    EXPECT_EQ("", readFor(client, 1));  // end of stream

    // The closed descriptor is handed to the next connection; a late close of the old one (its
    // closed event, a handler that drops it again) must not end the newcomer's stream.
    // The old descriptor is free (its peer saw the end of stream): the newcomer's socket in this
    // process is made while a placeholder holds it, so the engine's accept takes it.
    int placeholder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(accepted.id, placeholder);
    int second = ::socket(AF_INET, SOCK_STREAM, 0);
    raw.push_back(second);
    ::close(placeholder);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = kLoopback;
    to.sin_port = htons(CThreadMgr::Instance()->GetListenPort(tcp));
    ASSERT_EQ(0, ::connect(second, reinterpret_cast<sockaddr*>(&to), sizeof to));
    KEY newcomer;
    ASSERT_TRUE(nextAccepted(newcomer));
    ASSERT_EQ(accepted.id, newcomer.id) << "the descriptor was not reused";
    push(newcomer, FRAGMENT_ACCEPTED);
    take();
    EXPECT_FALSE(mgr->CloseConnection(accepted));
    pollfd p{second, POLLIN, 0};
    EXPECT_EQ(0, ::poll(&p, 1, 200)) << "the newcomer's stream ended with the old connection";
    EXPECT_TRUE(mgr->CloseConnection(newcomer));
    EXPECT_EQ("", readFor(second, 1));
}

TEST_F(DispatchMgrTest, FramedTrafficBothWaysOverLoopback) {
    // The engine listens; a raw peer speaks the plain peer wire, then a scrambled peer connects.
    int listen = mgr->CreateListenSock(TRANSPORT_TCP, 0);
    ASSERT_NE(-1, listen);
    ASSERT_TRUE(mgr->AddListenSock(listen));
    uint16_t port = CThreadMgr::Instance()->GetListenPort(listen);

    int plain = rawConnect(port);
    Bytes hs = peerHandshake("TAMM protocol");
    Bytes have = message(4, be32(5));
    Bytes out = hs;
    append(out, have);
    ASSERT_EQ(ssize_t(out.size()), ::send(plain, out.data(), out.size(), 0));
    std::vector<Msg> got = takeUntil([](const std::vector<Msg>& m) { return m.size() >= 2; });
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(str(hs), got[0].bytes);
    EXPECT_EQ(str(have), got[1].bytes);

    // The engine answers on the KEY the messages came with, through the connection's
    // dispatcher: plain bytes.
    DataMsg reply;
    Bytes unchoke = message(1, {});
    ASSERT_EQ(ssize_t(have.size()), ::send(plain, have.data(), have.size(), 0));
    std::vector<Msg> more;
    KEY from;
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
        int32_t len = 0;
        if (mgr->RecvData(nullptr, &len)) {
            DataMsg m;
            ASSERT_TRUE(mgr->RecvData(&m, &len));
            from = m.key;
            delete[] m.data;
            break;
        }
        CFragmentPool::Instance()->Wait(20);
    }
    ASSERT_NE(0, from.id);
    reply.key = from;
    reply.length = int32_t(unchoke.size());
    reply.data = unchoke.data();
    EXPECT_EQ(int(unchoke.size()), mgr->SendData(reply));
    EXPECT_EQ(TRANSPORT_TCP, reply.transport);
    EXPECT_EQ(str(unchoke), readFor(plain, unchoke.size()));

    // A scrambled peer: its frames are recognised and its answer comes back in frames.
    int scrambled = rawConnect(port);
    const ScrambleScheme& s = ScrambleScheme100();
    Bytes frames = frame(message(13, {1}), 1, 2, 6, s);
    append(frames, frame(hs, 3, 4, 7, s));
    ASSERT_EQ(ssize_t(frames.size()), ::send(scrambled, frames.data(), frames.size(), 0));
    got = takeUntil([](const std::vector<Msg>& m) { return m.size() >= 2; });
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(str(message(13, {1})), got[0].bytes);
    EXPECT_EQ(str(hs), got[1].bytes);
}

TEST_F(DispatchMgrTest, APolicyRequestIsAnsweredOncePerConnection) {
    // The connection's socket: one end of a pair, placed as an accepted socket.
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    raw.push_back(pair[1]);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = kLoopback;
    peer.sin_port = htons(5002);
    ASSERT_EQ(pair[0], CThreadMgr::Instance()->CreateAcceptedSock(pair[0], peer));
    ASSERT_TRUE(CThreadMgr::Instance()->AddSock(pair[0]));
    KEY k(kLoopback, htons(5002), pair[0]);
    push(k, FRAGMENT_ACCEPTED);
    push(k, FRAGMENT_DATA, text("<policy-file-request/>"));
    EXPECT_TRUE(take().empty());
    const std::string answer = readFor(pair[1], kPolicyAnswerSize);
    EXPECT_EQ(std::string(kPolicyAnswer, kPolicyAnswerSize), answer);

    // Asked again, twice: nothing more goes out. The handshake after them is still read.
    push(k, FRAGMENT_DATA, text("<policy-file-request/>"));
    push(k, FRAGMENT_DATA, text("<policy-file-request/><policy-file-request/>"));
    Bytes hs = peerHandshake("TAMM protocol");
    push(k, FRAGMENT_DATA, hs);
    std::vector<Msg> got = take();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(str(hs), got[0].bytes);
    char byte;
    EXPECT_EQ(-1, ::recv(pair[1], &byte, 1, MSG_DONTWAIT));
}

TEST_F(DispatchMgrTest, AHandshakeEndsAnAcceptedConnectionsHalfOpenState) {
    int listen = mgr->CreateListenSock(TRANSPORT_TCP, 0);
    ASSERT_TRUE(mgr->AddListenSock(listen));
    int client = rawConnect(CThreadMgr::Instance()->GetListenPort(listen));
    CThreadMgr* threads = CThreadMgr::Instance();
    auto deadline = Clock::now() + std::chrono::seconds(3);
    while (threads->GetAcceptedCount(kLoopback, true) == 0 && Clock::now() < deadline) CFragmentPool::Instance()->Wait(20);
    ASSERT_EQ(1, threads->GetAcceptedCount(kLoopback, true));
    Bytes hs = peerHandshake("TAMM protocol");
    ASSERT_EQ(ssize_t(hs.size()), ::send(client, hs.data(), hs.size(), 0));
    std::vector<Msg> got = takeUntil([](const std::vector<Msg>& m) { return !m.empty(); });
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0, threads->GetAcceptedCount(kLoopback, true));
    EXPECT_EQ(1, threads->GetAcceptedCount(kLoopback));
}

TEST_F(DispatchMgrTest, UnfinishedLongMessagesAreBoundedBySourceAndInTotal) {
    // Each connection: a handshake, then 480 000 bytes of a message that never ends.
    Bytes hs = peerHandshake("TAMM protocol");
    Bytes head = be32(kMaxFramedMessage - 4);
    head.resize(60000, 7);
    auto open = [&](uint32_t ip, int id) {
        KEY k(ip, htons(uint16_t(6000 + id)), 2000 + id);
        push(k, FRAGMENT_ACCEPTED);
        push(k, FRAGMENT_DATA, hs);
        push(k, FRAGMENT_DATA, head);
        for (int i = 1; i < 8; ++i) push(k, FRAGMENT_DATA, filled(60000, uint8_t(i)));
        return k;
    };
    auto closedCount = [](const std::vector<Msg>& got) {
        int n = 0;
        for (const Msg& m : got) n += m == closedEvent(DATAMSG_PEER_WIRE, 0);
        return n;
    };
    const uint64_t held = 27 * kRecvBufferStep;  // what one such record holds
    const int perSource = int(kMaxBufferedPerSource / held);
    const int sources = int(kMaxBufferedTotal / (perSource * held));
    ASSERT_GE(perSource, 1);
    ASSERT_GE(sources, 2);

    // One source: as many such connections as fit its share; one more closes one of them.
    const uint32_t first = inet_addr("127.0.0.2");
    for (int i = 0; i < perSource; ++i) open(first, i);
    EXPECT_EQ(0, closedCount(take()));
    EXPECT_EQ(perSource * held, mgr->GetBufferedBytes(first));
    open(first, perSource);
    EXPECT_EQ(1, closedCount(take()));
    EXPECT_LE(mgr->GetBufferedBytes(first), kMaxBufferedPerSource);

    // Sources that together fill the total; a further source's connection is kept, one of a
    // crowded source goes.
    for (int s = 1; s < sources; ++s)
        for (int i = 0; i < perSource; ++i) open(inet_addr(("127.0.0." + std::to_string(2 + s)).c_str()), 10 * s + i);
    EXPECT_EQ(0, closedCount(take()));
    const uint32_t late = inet_addr("127.0.0.9");
    KEY newcomer = open(late, 90);
    EXPECT_EQ(1, closedCount(take()));
    EXPECT_FALSE(info(newcomer).failed);
    EXPECT_GT(mgr->GetBufferedBytes(late), 0u);
    EXPECT_LE(mgr->GetBufferedBytes(), kMaxBufferedTotal);

    // A closed connection gives its bytes back.
    const uint64_t before = mgr->GetBufferedBytes();
    ASSERT_TRUE(mgr->CloseConnection(newcomer));
    EXPECT_LT(mgr->GetBufferedBytes(), before);
}

TEST_F(DispatchMgrTest, AConnectionWhoseMessagesAreNotReadFastEnoughIsClosed) {
    // Tiny messages on one connection while nobody reads: closed once they cost the bound.
    push(key, FRAGMENT_ACCEPTED);
    push(key, FRAGMENT_DATA, peerHandshake("TAMM protocol"));
    Bytes many;
    for (int i = 0; i < 4000; ++i) append(many, message(9, filled(20, 1)));
    KEY other(kLoopback, htons(5003), 903);
    push(other, FRAGMENT_ACCEPTED);
    push(other, FRAGMENT_DATA, peerHandshake("TAMM protocol"));
    int32_t len = 0;
    const uint64_t perMessage = 64 + 25;
    const int fits = int(kMaxQueuedPerConnection / perMessage);
    for (int sent = 0; sent <= fits + 4000; sent += 4000) push(key, FRAGMENT_DATA, many);
    mgr->RecvData(nullptr, &len);
    EXPECT_TRUE(info(key).failed);
    EXPECT_FALSE(info(other).failed);
    // Read, the queue gives the connection's count back: the other one's messages pass.
    std::vector<Msg> got = take();
    EXPECT_TRUE(got.back() == closedEvent(DATAMSG_PEER_WIRE, 0));
    push(other, FRAGMENT_DATA, many);
    got = take();
    EXPECT_EQ(4000u, got.size());
    EXPECT_FALSE(info(other).failed);
}

TEST_F(DispatchMgrTest, OneConnectionsBacklogDoesNotHoldBackAnothersMessages) {
    // An open connection with thousands of messages waiting, then a newcomer's handshake and
    // two messages: the newcomer's come out by turns with the backlog, not after it, and each
    // connection's messages keep their order.
    KEY flood(kLoopback, htons(5010), 910), newcomer(kLoopback, htons(5011), 911);
    push(flood, FRAGMENT_ACCEPTED);
    push(flood, FRAGMENT_DATA, peerHandshake("TAMM protocol"));
    Bytes many;
    for (uint32_t i = 0; i < 3000; ++i) append(many, message(4, be32(i)));
    push(flood, FRAGMENT_DATA, many);
    int32_t len = 0;
    ASSERT_TRUE(mgr->RecvData(nullptr, &len));  // framed and waiting before the newcomer comes
    push(newcomer, FRAGMENT_ACCEPTED);
    Bytes hello = peerHandshake("TAMM protocol");
    append(hello, message(4, be32(7)));
    append(hello, message(4, be32(8)));
    push(newcomer, FRAGMENT_DATA, hello);

    std::vector<Msg> got;
    int32_t length = 0;
    std::vector<int> newcomerAt;
    while (mgr->RecvData(nullptr, &length)) {
        DataMsg m;
        ASSERT_TRUE(mgr->RecvData(&m, &length));
        if (m.key == newcomer) newcomerAt.push_back(int(got.size()));
        got.push_back({std::string(reinterpret_cast<char*>(m.data), size_t(m.length)), m.family, m.transport});
        delete[] m.data;
    }
    ASSERT_EQ(3u, newcomerAt.size());
    EXPECT_LE(newcomerAt.back(), 6);  // behind at most one flood message each
    EXPECT_EQ(str(peerHandshake("TAMM protocol")), got[size_t(newcomerAt[0])].bytes);
    EXPECT_EQ(str(message(4, be32(7))), got[size_t(newcomerAt[1])].bytes);
    EXPECT_EQ(str(message(4, be32(8))), got[size_t(newcomerAt[2])].bytes);
    ASSERT_EQ(3004u, got.size());
    uint32_t next = 0;
    for (size_t i = 1; i < got.size(); ++i) {
        if (std::find(newcomerAt.begin(), newcomerAt.end(), int(i)) != newcomerAt.end()) continue;
        ASSERT_EQ(str(message(4, be32(next))), got[i].bytes) << "flood message " << next;
        ++next;
    }
    EXPECT_EQ(3000u, next);
}

TEST_F(DispatchMgrTest, MessagesWaitingForTheirTurnStillCountAgainstTheQueuesBound) {
    CEngineSettings settings = CEngineSettings::Get();
    constexpr uint64_t kBound = 64 * 1024, kHandshake = 64 + 68, kMessage = 64 + 9;
    settings.receiveQueueMaxBytes = kBound;
    CEngineSettings::Set(settings);
    mgr.reset(new CDispatchMgr(&pool));
    KEY first(kLoopback, htons(5020), 920), second(kLoopback, htons(5021), 921);
    push(first, FRAGMENT_ACCEPTED);
    push(first, FRAGMENT_DATA, peerHandshake("TAMM protocol"));
    Bytes many;
    // Room left for a handshake and one message, not two.
    for (uint64_t i = 0; i < (kBound - kHandshake - (kHandshake + kMessage)) / kMessage; ++i)
        append(many, message(4, be32(uint32_t(i))));
    push(first, FRAGMENT_DATA, many);
    int32_t len = 0;
    ASSERT_TRUE(mgr->RecvData(nullptr, &len));  // all moved out of the queue to wait their turn
    // The queue is nearly full still: the second connection's handshake and one message fit;
    // the next one does not, and the connection is closed as on any full queue.
    push(second, FRAGMENT_ACCEPTED);
    Bytes hello = peerHandshake("TAMM protocol");
    for (uint32_t i = 0; i < 4; ++i) append(hello, message(4, be32(i)));
    push(second, FRAGMENT_DATA, hello);
    std::vector<std::string> ofSecond;
    size_t total = 0;
    int32_t length = 0;
    while (mgr->RecvData(nullptr, &length)) {
        DataMsg m;
        ASSERT_TRUE(mgr->RecvData(&m, &length));
        if (m.key == second) ofSecond.emplace_back(reinterpret_cast<char*>(m.data), size_t(m.length));
        ++total;
        delete[] m.data;
    }
    ASSERT_EQ(3u, ofSecond.size());
    EXPECT_EQ(str(message(4, be32(0))), ofSecond[1]);
    EXPECT_EQ(std::string({0, 0, 0, 2, 31}), ofSecond[2].substr(0, 5));
    EXPECT_TRUE(info(second).failed);
    EXPECT_EQ(total, ofSecond.size() + 1 + (kBound - kHandshake - (kHandshake + kMessage)) / kMessage);
    // Read, the room comes back: a third connection's messages all pass.
    KEY third(kLoopback, htons(5022), 922);
    push(third, FRAGMENT_ACCEPTED);
    push(third, FRAGMENT_DATA, hello);
    EXPECT_EQ(5u, take().size());
    EXPECT_FALSE(info(third).failed);
}
