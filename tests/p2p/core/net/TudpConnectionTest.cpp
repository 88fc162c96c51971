// The reliable-UDP connection over loopback UDP, one side the engine (its reliable listen
// socket and a connection manager whose timer passes the test runs on a manual clock), the
// other a raw socket playing the peer packet by packet.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "p2p/core/base/thread.h"
#include "p2p/core/net/ConnectMgr.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/net/UdpBatch.h"
#include "p2p/core/net/TudpTestKit.h"

namespace {

using namespace tudptest;

constexpr uint64_t kT0 = 5000000;

class TudpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        TammUseManualTick(kT0);
        CNetworkInterface::Instance();
        CNetworkInterface::Start();
        frags.Start();
        mgr = std::make_unique<CConnectMgr>(&frags);
        mgr->StartWithoutTimer();
        CNetworkInterface::SetReliableUdp(mgr.get());
        engineFd = CNetworkInterface::CreateUdpListenSock(0, true);
        ASSERT_NE(engineFd, -1);
        ASSERT_TRUE(CNetworkInterface::AddListenSock(engineFd));
        enginePort = CThreadMgr::Instance()->GetListenPort(engineFd);
        key = KEY(kLoopback, htons(peer.port()), engineFd);
    }
    void TearDown() override {
        CNetworkInterface::Stop();
        CNetworkInterface::SetReliableUdp(nullptr);
        mgr.reset();
        CNetworkInterface::FreeInstance();
        TammSetTickSource(nullptr);
    }

    void send(const std::string& d) { peer.sendTo(enginePort, d); }
    void tick(uint64_t ms) {
        TammAdvanceManualTick(ms);
        mgr->RunTimers();
    }
    AutoPtr<CConnection> conn() {
        AutoPtr<CConnection> c;
        mgr->FindConnection(key, c);
        return c;
    }
    // Waits until the poll thread has handled everything sent so far: an old DATA packet is
    // answered at once with an ACK, which comes back behind the answers to earlier datagrams.
    Packet sync() {
        send(Wire(0, 0, TUDP_DATA, "x"));
        for (;;) {
            Packet p = peer.next();
            if (p.size == 0 || (p.type == TUDP_ACK && p.seq != 0)) return p;
            early.push_back(p);
        }
    }
    // The peer opens; the engine accepts.
    void acceptFromPeer() {
        send(Wire(0, 0, TUDP_SYN));
        Packet synAck = peer.next();
        ASSERT_EQ(synAck.type, TUDP_SYNACK);
        send(Wire(0, 1, TUDP_ACK));
        ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_ACCEPTED) == 1; }));
    }
    // The engine opens; the peer answers.
    void connectToPeer() {
        ASSERT_TRUE(mgr->Connect(key));
        ASSERT_EQ(peer.next().type, TUDP_SYN);
        send(Wire(0, 1, TUDP_SYNACK));
        Packet ack = peer.next();
        ASSERT_EQ(ack.type, TUDP_ACK);
        ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_CONNECTED) == 1; }));
    }

    // Rounds of one small packet sent and acknowledged: only new acknowledgement opens the window.
    void ackRounds(int rounds) {
        AutoPtr<CConnection> c = conn();
        for (int i = 0; i < rounds; ++i) {
            ASSERT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>("w"), 1), 1);
            ASSERT_EQ(peer.next().type, TUDP_DATA);
            send(Wire(1, c->GetSendOffset(), TUDP_ACK));
            sync();
        }
    }

    // Six full packets sent and seen by the peer.
    void sendSixPackets() {
        std::string bytes(1400 * 6, 'r');
        ASSERT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size())), int(bytes.size()));
        for (int i = 0; i < 6; ++i) ASSERT_EQ(peer.next().type, TUDP_DATA);
    }

    RawPeer peer;
    CFragmentPool frags;
    FragmentLog log{&frags};
    std::unique_ptr<CConnectMgr> mgr;
    int engineFd = -1;
    uint16_t enginePort = 0;
    KEY key;
    std::vector<Packet> early;
};

TEST_F(TudpConnectionTest, PassiveHandshakeAnswersWithTheExactSynAckAndReportsAccepted) {
    send(Wire(0, 0, TUDP_SYN));
    std::string synAck;
    ASSERT_TRUE(peer.recv(&synAck));
    EXPECT_EQ(synAck, std::string("\x00\x00\x00\x0d" "\x00\x00\x00\x00" "\x01\x00\x00\x00" "\x03", 13));
    EXPECT_EQ(log.count(FRAGMENT_ACCEPTED), 0);
    send(Wire(0, 1, TUDP_ACK));
    ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_ACCEPTED) == 1; }));
    EXPECT_EQ(log.got[0].key, key);
    send(Wire(1, 1, TUDP_DATA, "hello"));
    ASSERT_TRUE(log.waitFor([&] { return log.data() == "hello"; }));
}

TEST_F(TudpConnectionTest, LostHandshakeAckIsMadeGoodByTheFirstData) {
    send(Wire(0, 0, TUDP_SYN));
    ASSERT_EQ(peer.next().type, TUDP_SYNACK);
    send(Wire(1, 1, TUDP_DATA, "abc"));
    ASSERT_TRUE(log.waitFor([&] { return log.data() == "abc"; }));
    ASSERT_EQ(log.got.size(), 2u);
    EXPECT_EQ(log.got[0].kind, FRAGMENT_ACCEPTED);
}

TEST_F(TudpConnectionTest, ActiveHandshakeSendsSynThenAckAndReportsConnected) {
    ASSERT_TRUE(mgr->Connect(key));
    std::string syn;
    ASSERT_TRUE(peer.recv(&syn));
    EXPECT_EQ(syn, std::string("\x00\x00\x00\x0d" "\x00\x00\x00\x00" "\x00\x00\x00\x00" "\x01", 13));
    EXPECT_FALSE(mgr->Connect(key));  // one entry per key
    send(Wire(0, 1, TUDP_SYNACK));
    std::string ack;
    ASSERT_TRUE(peer.recv(&ack));
    EXPECT_EQ(ack, std::string("\x00\x00\x00\x0d" "\x00\x00\x00\x00" "\x01\x00\x00\x00" "\x02", 13));
    ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_CONNECTED) == 1; }));
    EXPECT_EQ(conn()->GetState(), TUDP_CONNECTED);
    // The SYN left the window: no retransmission comes any more.
    tick(10000);
    EXPECT_TRUE(peer.quiet());
}

TEST_F(TudpConnectionTest, UnansweredSynIsSentNineTimesThenTheConnectionCloses) {
    ASSERT_TRUE(mgr->Connect(key));
    int syns = 0;
    if (peer.next().type == TUDP_SYN) ++syns;
    for (int i = 0; i < 8; ++i) {
        tick(2499);
        EXPECT_TRUE(peer.quiet()) << "resend " << i;
        tick(1);
        Packet p = peer.next(0);
        if (p.type == TUDP_SYN) ++syns;
    }
    EXPECT_EQ(syns, 9);
    EXPECT_EQ(log.count(FRAGMENT_CLOSED), 0);
    tick(2500);
    EXPECT_EQ(peer.next(0).type, TUDP_RST);
    log.drain();
    EXPECT_EQ(log.count(FRAGMENT_CLOSED), 1);
    tick(100);
    EXPECT_EQ(mgr->GetConnectionCount(), 0u);
}

TEST_F(TudpConnectionTest, HandshakeAckWithWrongAckClosesWithRst) {
    send(Wire(0, 0, TUDP_SYN));
    ASSERT_EQ(peer.next().type, TUDP_SYNACK);
    send(Wire(0, 2, TUDP_ACK));
    EXPECT_EQ(peer.next().type, TUDP_RST);
    ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_CLOSED) == 1; }));
    EXPECT_EQ(log.count(FRAGMENT_ACCEPTED), 0);
    EXPECT_EQ(conn()->GetState(), TUDP_CLOSED);
    // A second RST or late data adds nothing after the closed fragment.
    send(Wire(0, 0, TUDP_RST));
    send(Wire(1, 1, TUDP_DATA, "late"));
    send(Wire(0, 1, TUDP_SYNACK));
    tick(100);
    EXPECT_EQ(mgr->GetConnectionCount(), 0u);
    log.drain();
    EXPECT_EQ(log.got.size(), 1u);
}

TEST_F(TudpConnectionTest, SecondSynRestartsAnEstablishedConnectionButAStaleCopyDoesNot) {
    acceptFromPeer();
    // A copy of the first SYN that arrives right behind the handshake is ignored.
    send(Wire(0, 0, TUDP_SYN));
    Packet p = sync();
    EXPECT_EQ(p.ack, 1u);
    EXPECT_TRUE(early.empty());
    EXPECT_EQ(log.count(FRAGMENT_CLOSED), 0);
    // One SYN time-out later it is a peer that started over.
    TammAdvanceManualTick(2500);
    send(Wire(0, 0, TUDP_SYN));
    EXPECT_EQ(peer.next().type, TUDP_SYNACK);
    ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_CLOSED) == 1; }));
    EXPECT_EQ(conn()->GetState(), TUDP_SYN_RECEIVED);
    send(Wire(0, 1, TUDP_ACK));
    ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_ACCEPTED) == 2; }));
    EXPECT_EQ(conn()->GetRecvOffset(), 1u);
}

TEST_F(TudpConnectionTest, RepeatedSynAckOnAnOpenConnectionOnlyRepeatsTheAck) {
    connectToPeer();
    ASSERT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>("abc"), 3), 3);
    Packet data = peer.next();
    ASSERT_EQ(data.type, TUDP_DATA);
    send(Wire(0, 1, TUDP_SYNACK));  // duplicated on the way
    Packet again = peer.next();
    EXPECT_EQ(again.type, TUDP_ACK);
    EXPECT_EQ(again.ack, 1u);
    // The unacknowledged data is still there and still resent; no second connected fragment.
    tick(800);
    Packet resent = peer.next(0);
    EXPECT_EQ(resent.type, TUDP_DATA);
    EXPECT_EQ(resent.payload, "abc");
    EXPECT_EQ(conn()->GetSendOffset(), 4u);
    log.drain();
    EXPECT_EQ(log.count(FRAGMENT_CONNECTED), 1);
}

// Length field against datagram length, before anything is copied.
TEST_F(TudpConnectionTest, DatagramLengthsAreCheckedFirst) {
    acceptFromPeer();
    // Whole and inside the bounds: 13 (an empty DATA) and 1413 are taken.
    send(Wire(1, 1, TUDP_DATA, ""));
    send(Wire(1, 1, TUDP_DATA, std::string(1400, 'a')));
    ASSERT_TRUE(log.waitFor([&] { return log.data().size() == 1400; }));
    EXPECT_EQ(peer.next().ack, 1401u);  // the second in-order packet is acknowledged at once
    // Shorter or longer than its length field says: refused, nothing delivered, still open.
    std::string cut = Wire(1401, 1, TUDP_DATA, std::string(100, 'b')).substr(0, 60);
    send(cut);
    send(Wire(1401, 1, TUDP_DATA, std::string(100, 'b')) + "extra");
    send(std::string("\x00\x00", 2));
    Packet p = sync();
    EXPECT_EQ(p.ack, 1401u);
    EXPECT_EQ(conn()->GetState(), TUDP_CONNECTED);
    EXPECT_EQ(conn()->GetStoredCount(), 0u);
    log.drain();
    EXPECT_EQ(log.data().size(), 1400u);
    // A length field outside 13..1413 closes with an RST.
    send(Wire(1401, 1, TUDP_DATA, "", 12));
    EXPECT_EQ(peer.next().type, TUDP_RST);
    ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_CLOSED) == 1; }));
}

TEST_F(TudpConnectionTest, OversizedLengthFieldClosesTheConnection) {
    acceptFromPeer();
    send(Wire(1, 1, TUDP_DATA, std::string(1401, 'z')));
    EXPECT_EQ(peer.next().type, TUDP_RST);
    ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_CLOSED) == 1; }));
    EXPECT_TRUE(log.data().empty());
}

TEST_F(TudpConnectionTest, PunchByteChangesNothingAndIsNotAnswered) {
    acceptFromPeer();
    send("0");
    Packet p = sync();
    EXPECT_TRUE(early.empty());
    EXPECT_EQ(p.ack, 1u);
    EXPECT_EQ(log.count(FRAGMENT_CLOSED), 0);
}

TEST_F(TudpConnectionTest, SendCutsTheStreamIntoPacketsOf1400) {
    connectToPeer();
    std::string bytes(3000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    ASSERT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>(bytes.data()), 3000), 3000);
    Packet first = peer.next();
    EXPECT_TRUE(peer.quiet());  // window 1
    send(Wire(1, 1401, TUDP_ACK));  // window 2: both others leave
    Packet second = peer.next(), third = peer.next();
    EXPECT_EQ(first.seq, 1u);
    EXPECT_EQ(second.seq, 1401u);
    EXPECT_EQ(third.seq, 2801u);
    EXPECT_EQ(first.length, 1413u);
    EXPECT_EQ(third.length, 213u);
    EXPECT_EQ(first.ack, 1u);
    EXPECT_EQ(first.payload + second.payload + third.payload, bytes);
    EXPECT_EQ(mgr->Send(key, nullptr, -1), -1);
}

// The application's thread and the one that reads ACKs both let packets out, and batches go to
// the kernel outside the window's lock: the wire must still carry the stream in order, each
// packet once, while the peer acknowledges each packet the moment it sees it (so a record is
// often acknowledged while the batch that sent it is still on its way out).
TEST_F(TudpConnectionTest, SendsOfTwoThreadsReachTheWireInStreamOrder) {
    int size = 8 << 20;  // the whole window fits: nothing is lost on the way to the peer
    ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    connectToPeer();
    std::string bytes(2u << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13 + i / 977);
    std::atomic<bool> stop{false};
    // Few packets wait at a time, so the application's thread sends as often as the other.
    std::thread app([&] {
        CSliderWnd* window = conn()->GetWindow();
        for (size_t at = 0; at < bytes.size() && !stop.load();) {
            const int n = int(std::min<size_t>(4 * 1400, bytes.size() - at));
            if (window->GetQueued() - window->GetInFlight() > 4 ||
                mgr->Send(key, reinterpret_cast<const uint8_t*>(bytes.data() + at), n) != n) {
                std::this_thread::yield();
                continue;
            }
            at += size_t(n);
        }
    });
    std::string got;
    uint32_t next = 1;
    bool inOrder = true;
    while (got.size() < bytes.size()) {
        Packet p = peer.next();
        if (p.size == 0) break;
        if (p.type != TUDP_DATA) continue;
        if (p.seq != next) {
            inOrder = false;
            break;
        }
        got += p.payload;
        next += uint32_t(p.payload.size());
        send(Wire(1, next, TUDP_ACK));
    }
    stop = true;
    app.join();
    EXPECT_TRUE(inOrder) << "packet at " << next << " out of order";
    EXPECT_TRUE(got == bytes);
    EXPECT_EQ(conn()->GetWindow()->GetStats().repairs + conn()->GetWindow()->GetStats().timeouts, 0u);
    ASSERT_TRUE(log.waitFor([&] { return conn()->GetWindow()->GetInFlight() == 0; }));
    EXPECT_EQ(conn()->GetWindow()->GetQueued(), 0u);
}

TEST_F(TudpConnectionTest, DataIsDeliveredInOrderWhateverTheArrivalOrder) {
    acceptFromPeer();
    std::string a(1400, 'a'), b(1400, 'b'), c(200, 'c');
    send(Wire(2801, 1, TUDP_DATA, c));
    EXPECT_EQ(peer.next().ack, 1u);  // the hole is reported at once
    send(Wire(1401, 1, TUDP_DATA, b));
    EXPECT_EQ(peer.next().ack, 1u);
    log.drain();
    EXPECT_EQ(log.count(FRAGMENT_DATA), 0);
    send(Wire(1, 1, TUDP_DATA, a));
    EXPECT_EQ(peer.next().ack, 3001u);
    ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_DATA) == 1; }));
    EXPECT_EQ(log.data(), a + b + c);  // one fragment of 3000 bytes
}

// The same across the 2^32 wrap of the peer's offsets: the run that fills the hole goes on from
// the highest offset to the lowest.
TEST_F(TudpConnectionTest, AFilledHoleDeliversItsRunAcrossTheOffsetWrap) {
    const uint32_t s = 0xFFFFFFFFu - 1500;
    CConnection::SetStartOffset(s + 1);
    struct Restore {
        ~Restore() { CConnection::SetStartOffset(1); }
    } restore;
    acceptFromPeer();
    std::string a(1400, 'a'), b(1400, 'b'), c(200, 'c');
    send(Wire(s + 2801, 1, TUDP_DATA, c));  // past the wrap
    EXPECT_EQ(peer.next().ack, s + 1);
    send(Wire(s + 1401, 1, TUDP_DATA, b));  // across it
    EXPECT_EQ(peer.next().ack, s + 1);
    send(Wire(s + 1, 1, TUDP_DATA, a));
    EXPECT_EQ(peer.next().ack, s + 3001);
    ASSERT_TRUE(log.waitFor([&] { return log.data().size() >= 3000; }));
    EXPECT_EQ(log.data(), a + b + c);
}

// A 68-byte payload (the peer-wire handshake's size) waits for its turn like any other.
TEST_F(TudpConnectionTest, A68BytePacketNeverOvertakesTheStream) {
    acceptFromPeer();
    std::string head(68, 'h'), body(1400, 'b'), tail(68, 't');
    send(Wire(69, 1, TUDP_DATA, body));
    send(Wire(1469, 1, TUDP_DATA, tail));
    sync();
    log.drain();
    EXPECT_EQ(log.count(FRAGMENT_DATA), 0);
    EXPECT_EQ(conn()->GetRecvOffset(), 1u);
    send(Wire(1, 1, TUDP_DATA, head));
    ASSERT_TRUE(log.waitFor([&] { return log.data().size() == 1536; }));
    EXPECT_EQ(log.data(), head + body + tail);
    EXPECT_EQ(conn()->GetRecvOffset(), 1537u);
}

// The first packets are acknowledged one by one (the sender's window starts at 1); then a full
// packet waits for the timer (at most one ACK per 30 ms) or for the eighth, and a short one,
// which ends what the sender had, is acknowledged at once.
TEST_F(TudpConnectionTest, AcknowledgementPolicy) {
    acceptFromPeer();
    const std::string full(1400, 'f');
    uint32_t seq = 1;
    for (int i = 0; i < kTudpQuickAcks; ++i, seq += 1400) {
        send(Wire(seq, 1, TUDP_DATA, full));
        EXPECT_EQ(peer.next().ack, seq + 1400);
    }
    send(Wire(seq, 1, TUDP_DATA, full));
    seq += 1400;
    ASSERT_TRUE(log.waitFor([&] { return log.data().size() == size_t(seq - 1); }));
    EXPECT_TRUE(peer.quiet());
    tick(29);
    EXPECT_TRUE(peer.quiet());
    tick(1);
    Packet ack = peer.next(0);
    EXPECT_EQ(ack.type, TUDP_ACK);
    EXPECT_EQ(ack.ack, seq);
    EXPECT_EQ(ack.seq, 1u);
    tick(100);
    EXPECT_TRUE(peer.quiet());  // nothing new, nothing sent
    for (int i = 0; i < kTudpAckEvery; ++i, seq += 1400) send(Wire(seq, 1, TUDP_DATA, full));
    EXPECT_EQ(peer.next().ack, seq);
    send(Wire(seq, 1, TUDP_DATA, "end"));
    EXPECT_EQ(peer.next().ack, seq + 3);
}

// Retransmission of an unacknowledged packet: 800 ms times its sends, at most 3500 ms; from the
// second resend on the window falls to 1.
TEST_F(TudpConnectionTest, ResendTimesAndWindowShrink) {
    connectToPeer();
    AutoPtr<CConnection> c = conn();
    // Grow the window first so that the shrink shows.
    ackRounds(3);
    ASSERT_EQ(c->GetWindow()->GetWindow(), 8u);
    const uint32_t at = c->GetSendOffset();
    ASSERT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>(std::string(100, 'p').data()), 100), 100);
    ASSERT_EQ(peer.next().type, TUDP_DATA);
    const uint64_t gaps[] = {800, 1600, 2400, 3200, 3500, 3500};
    for (uint64_t gap : gaps) {
        tick(gap - 1);
        EXPECT_TRUE(peer.quiet()) << gap;
        tick(1);
        Packet p = peer.next(0);
        EXPECT_EQ(p.type, TUDP_DATA) << gap;
        EXPECT_EQ(p.seq, at);
        EXPECT_TRUE(peer.quiet()) << "a 113-byte packet is resent once";
        if (gap == 800) {
            EXPECT_EQ(c->GetWindow()->GetWindow(), 8u);
        } else if (gap == 1600) {
            EXPECT_EQ(c->GetWindow()->GetWindow(), 1u);
            EXPECT_EQ(c->GetWindow()->GetThreshold(), 4u);  // (8 + 1) / 2
        } else {
            EXPECT_EQ(c->GetWindow()->GetThreshold(), 2u);  // max(2, (1 + 1) / 2)
        }
    }
    // A packet of at most 68 bytes (55 of payload) goes twice in a row.
    send(Wire(1, at + 100, TUDP_ACK));
    sync();
    ASSERT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>(std::string(55, 's').data()), 55), 55);
    ASSERT_EQ(peer.next().length, 68u);
    tick(800);
    EXPECT_EQ(peer.next(0).length, 68u);
    EXPECT_EQ(peer.next(0).length, 68u);
    EXPECT_TRUE(peer.quiet());
}

// Each new acknowledgement doubles the window, then adds one; an ACK that acknowledges nothing
// new (repeated, old, or with nothing in flight) leaves it as it is.
TEST_F(TudpConnectionTest, EachNewAcknowledgementGrowsTheWindowDoublingThenByOne) {
    connectToPeer();
    AutoPtr<CConnection> c = conn();
    std::vector<uint32_t> seen{c->GetWindow()->GetWindow()};
    for (int i = 0; i < 8; ++i) {
        ackRounds(1);
        seen.push_back(c->GetWindow()->GetWindow());
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 4, 8, 16, 32, 64, 65, 66}));
    const uint32_t at = c->GetSendOffset();
    for (int i = 0; i < 5; ++i) send(Wire(1, at, TUDP_ACK));
    ASSERT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>("ab"), 2), 2);
    peer.next();
    for (int i = 0; i < 5; ++i) send(Wire(1, at, TUDP_ACK));
    send(Wire(1, 1, TUDP_ACK));
    sync();
    EXPECT_EQ(c->GetWindow()->GetWindow(), 66u);
}

// Three packets queued with window 1: the first leaves at once and each later one as soon as
// the one before is acknowledged; in flight never passes the window.
TEST_F(TudpConnectionTest, QueuedPacketsLeaveAsTheWindowOpens) {
    connectToPeer();
    AutoPtr<CConnection> c = conn();
    std::string bytes(4200, 'q');
    ASSERT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>(bytes.data()), 4200), 4200);
    EXPECT_EQ(peer.next().seq, 1u);
    EXPECT_TRUE(peer.quiet());
    EXPECT_EQ(c->GetWindow()->GetInFlight(), 1u);
    EXPECT_EQ(c->GetWindow()->GetQueued(), 3u);
    // An ACK that ends inside the packet sent is not believed (nor is one beyond it).
    send(Wire(1, 700, TUDP_ACK));
    send(Wire(1, 1402, TUDP_ACK));
    sync();
    EXPECT_TRUE(early.empty());
    EXPECT_EQ(c->GetWindow()->GetQueued(), 3u);
    EXPECT_EQ(c->GetWindow()->GetWindow(), 1u);
    EXPECT_EQ(c->GetWindow()->GetStats().badAcks, 2u);
    tick(100);  // the timer sends nothing more while the window is full
    EXPECT_TRUE(peer.quiet());
    send(Wire(1, 1401, TUDP_ACK));  // window 2 and nothing in flight: both go
    Packet a = peer.next(), b = peer.next();
    EXPECT_EQ(a.seq, 1401u);
    EXPECT_EQ(b.seq, 2801u);
    EXPECT_EQ(c->GetWindow()->GetInFlight(), 2u);
    send(Wire(1, 4201, TUDP_ACK));
    sync();
    EXPECT_EQ(c->GetWindow()->GetInFlight(), 0u);
    EXPECT_EQ(c->GetWindow()->GetQueued(), 0u);
    // An acknowledgement of bytes never sent is not believed.
    ASSERT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>("zz"), 2), 2);
    peer.next();
    send(Wire(1, 9000, TUDP_ACK));
    sync();
    EXPECT_EQ(c->GetWindow()->GetQueued(), 1u);
}

// Our receiver repeats its ACK for every packet behind a hole: two repeats resend the missing
// packet at once (in two copies), and a resend that is lost too goes again a few round trips
// later, between two timer passes.
TEST_F(TudpConnectionTest, RepeatedAcksResendTheMissingPacket) {
    connectToPeer();
    ackRounds(4);  // window 16
    const uint32_t at = conn()->GetSendOffset(), hole = at + 1400;
    ASSERT_NO_FATAL_FAILURE(sendSixPackets());
    send(Wire(1, hole, TUDP_ACK));  // the second packet is missing
    send(Wire(1, hole, TUDP_ACK));
    sync();
    EXPECT_TRUE(early.empty());
    send(Wire(1, hole, TUDP_ACK));
    for (int copy = 0; copy < 2; ++copy) {  // a resend goes twice
        Packet resent = peer.next();
        EXPECT_EQ(resent.type, TUDP_DATA);
        EXPECT_EQ(resent.seq, hole);
    }
    send(Wire(1, hole, TUDP_ACK));  // a packet that was on the way ahead of the resent copies
    sync();
    EXPECT_TRUE(early.empty());
    mgr->RunRepairs();
    EXPECT_TRUE(peer.quiet());
    TammAdvanceManualTick(kTudpMinRepairMs);
    mgr->RunRepairs();
    EXPECT_EQ(peer.next(0).seq, hole);
    EXPECT_EQ(peer.next(0).seq, hole);
    EXPECT_EQ(conn()->GetWindow()->GetStats().repairs, 2u);
    // However often the ACK repeats, the loss is repaired by ACKs once; the repair timer's next
    // resend of the same hole waits twice as long.
    for (int i = 0; i < 3000; ++i) send(Wire(1, hole, TUDP_ACK));
    sync();
    EXPECT_TRUE(early.empty());
    EXPECT_EQ(conn()->GetWindow()->GetStats().repairs, 2u);
    TammAdvanceManualTick(kTudpMinRepairMs);
    mgr->RunRepairs();
    EXPECT_TRUE(peer.quiet());
    TammAdvanceManualTick(kTudpMinRepairMs);
    mgr->RunRepairs();
    EXPECT_EQ(peer.next(0).seq, hole);
    // The hole filled: the next loss is a new event.
    send(Wire(1, at + 1400 * 6, TUDP_ACK));
    sync();
    EXPECT_EQ(conn()->GetWindow()->GetQueued(), 0u);
}

// Holes are found one after another (each ACK after a repair shows the next one), so the answers
// that close the loop do not wait for the rest of a socket read: the ACK after a filled hole and
// a resend that repeated ACKs asked for leave while the reading thread's batch is still open.
TEST_F(TudpConnectionTest, TheAnswersThatRepairAHoleLeaveBeforeTheReadEnds) {
    connectToPeer();
    ackRounds(4);  // window 16
    const uint32_t at = conn()->GetSendOffset(), hole = at + 1400;
    ASSERT_NO_FATAL_FAILURE(sendSixPackets());
    const std::string a(1400, 'a'), b(1400, 'b');
    auto inRead = [&](const std::string& d) {
        mgr->OnUdpDataInBurst(key, reinterpret_cast<const uint8_t*>(d.data()), int(d.size()));
    };
    {
        UdpSendScope read;  // as the poll thread holds one around a socket read
        // The sender's side: the ACK repeats; the resend goes at the third, the ones before wait.
        inRead(Wire(1, hole, TUDP_ACK));
        inRead(Wire(1, hole, TUDP_ACK));
        EXPECT_TRUE(peer.quiet());
        inRead(Wire(1, hole, TUDP_ACK));
        for (int copy = 0; copy < 2; ++copy) EXPECT_EQ(peer.next(200).seq, hole);
        // The receiver's side: a packet behind a hole is answered with the read, the one that
        // fills it at once.
        inRead(Wire(1401, 1, TUDP_DATA, b));
        EXPECT_TRUE(peer.quiet());
        inRead(Wire(1, 1, TUDP_DATA, a));
        Packet first = peer.next(200), second = peer.next(200);
        EXPECT_EQ(first.ack, 1u);  // the repeat, in the order made
        EXPECT_EQ(second.ack, 2801u);
    }
    EXPECT_TRUE(peer.quiet());
}

// A blind sender (it cannot see what the engine sends, its source may be another's) that opens a
// connection, asks for data and acknowledges where 1400-byte packets would end: the engine keeps
// one packet in flight and sends that address at most twice the bytes that came from it.
TEST_F(TudpConnectionTest, APassiveFarSideIsSentLittleUntilItShowsItReceives) {
    send(Wire(0, 0, TUDP_SYN));
    send(Wire(0, 1, TUDP_ACK));
    send(Wire(1, 1, TUDP_DATA, "give me everything"));
    ASSERT_TRUE(log.waitFor([&] { return log.data().size() == 18; }));
    const std::string bytes(200 * 1000, 'd');
    ASSERT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size())), int(bytes.size()));
    uint32_t seq = 19;
    for (int round = 0; round < 40; ++round) {
        send(Wire(seq, 1 + 1400 * uint32_t(round + 1), TUDP_ACK));
        for (int i = 0; i < 3; ++i) send(Wire(seq, 1, TUDP_ACK));
        if (round % 10 == 9) {
            send(Wire(seq, 1, TUDP_DATA, "more"));
            seq += 4;
        }
        sync();
        tick(1000);
        peer.drain();
    }
    AutoPtr<CConnection> c = conn();
    EXPECT_EQ(c->GetState(), TUDP_CONNECTED);
    EXPECT_FALSE(c->IsProven());
    EXPECT_LE(c->GetWindow()->GetInFlight(), 1u);
    EXPECT_LE(peer.receivedBytes, 2 * peer.sentBytes);
    EXPECT_GT(c->GetWindow()->GetStats().badAcks, 0u);
}

// A far side that acknowledges what it really got proves itself after two packets cut at lengths
// it could not guess; then the window opens and the whole stream arrives.
TEST_F(TudpConnectionTest, APassiveFarSideThatAcknowledgesWhatItGotIsServedInFull) {
    send(Wire(0, 0, TUDP_SYN));
    ASSERT_EQ(peer.next().type, TUDP_SYNACK);
    send(Wire(0, 1, TUDP_ACK));
    send(Wire(1, 1, TUDP_DATA, "request"));
    ASSERT_TRUE(log.waitFor([&] { return log.data().size() == 7; }));
    peer.drain();
    std::string bytes(100 * 1000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13 + i / 1000);
    ASSERT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size())), int(bytes.size()));
    std::string got;
    std::vector<size_t> sizes;
    size_t mostInOneGo = 0;
    for (int step = 0; step < 2000 && got.size() < bytes.size(); ++step) {
        size_t burst = 0;
        for (Packet p = peer.next(200); p.size; p = peer.next(0)) {
            if (p.type != TUDP_DATA) continue;
            ++burst;
            if (p.seq == 1 + got.size()) {
                got += p.payload;
                sizes.push_back(p.payload.size());
            }
        }
        mostInOneGo = std::max(mostInOneGo, burst);
        send(Wire(8, uint32_t(1 + got.size()), TUDP_ACK));
        if (!burst) tick(100);
    }
    ASSERT_TRUE(got == bytes) << got.size();
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_LT(sizes[0], 1400u);
    EXPECT_NE(sizes[0], 68u);
    EXPECT_TRUE(conn()->IsProven());
    EXPECT_GT(mostInOneGo, 1u);
    EXPECT_TRUE(mgr->IsKnownSource(kLoopback));
}

// An RST counts only when its seq (the peer's send offset) lies where the next bytes could come
// from; a blind one from the peer's address changes nothing.
TEST_F(TudpConnectionTest, AnRstCountsOnlyInsideTheReceiveWindow) {
    acceptFromPeer();
    send(Wire(1, 1, TUDP_DATA, std::string(1000, 'a')));
    ASSERT_TRUE(log.waitFor([&] { return log.data().size() == 1000; }));
    peer.drain();
    for (uint32_t seq : {0u, 1u, 1000u, 1001u + kTudpMaxAhead + 1, 0x80000000u}) {
        send(Wire(seq, 1, TUDP_RST));
        Packet p = sync();
        EXPECT_EQ(p.type, TUDP_ACK) << seq;
        EXPECT_TRUE(early.empty()) << seq;
        EXPECT_EQ(conn()->GetState(), TUDP_CONNECTED) << seq;
    }
    send(Wire(1001 + 5000, 1, TUDP_RST));
    EXPECT_EQ(peer.next().type, TUDP_RST);
    ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_CLOSED) == 1; }));
}

// Packets ahead of a hole are kept within a memory bound, however short they are; the ones kept
// are delivered once the hole is filled.
TEST_F(TudpConnectionTest, TheOutOfOrderStoreIsBoundedByMemory) {
    acceptFromPeer();
    const size_t most = kTudpMaxStoreBytes / sizeof(TudpPacket);
    AutoPtr<CConnection> c = conn();
    for (uint32_t i = 0; i < 6000; i += 200) {
        // In batches the sockets' buffers hold (each packet is answered with an ACK).
        for (uint32_t k = i; k < i + 200; ++k) send(Wire(2 + k, 1, TUDP_DATA, "x"));
        const size_t expect = std::min<size_t>(i + 200, most);
        ASSERT_TRUE(log.waitFor([&] {
            peer.drain();
            return c->GetStoredCount() == expect;
        })) << c->GetStoredCount() << " of " << expect;
    }
    peer.drain();
    EXPECT_EQ(conn()->GetStoredCount(), most);
    EXPECT_LE(CConnection::TotalStored(), kTudpMaxStoreBytes);
    send(Wire(1, 1, TUDP_DATA, "y"));
    ASSERT_TRUE(log.waitFor([&] { return log.data().size() == 1 + most; }));
    EXPECT_EQ(conn()->GetStoredCount(), 0u);
    EXPECT_EQ(CConnection::TotalStored(), 0u);
}

// A far side that never acknowledges: Send refuses (whole) once the connection's queue holds its
// bound, and a second connection once all queues together hold theirs; a released connection
// gives its share back.
TEST_F(TudpConnectionTest, SendQueuesAreBoundedPerConnectionAndInAll) {
    connectToPeer();
    RawPeer other;
    const KEY second(kLoopback, htons(other.port()), engineFd);
    ASSERT_TRUE(mgr->Connect(second));
    ASSERT_EQ(other.next().type, TUDP_SYN);
    other.sendTo(enginePort, Wire(0, 1, TUDP_SYNACK));
    ASSERT_EQ(other.next().type, TUDP_ACK);
    ASSERT_TRUE(log.waitFor([&] { return log.count(FRAGMENT_CONNECTED) == 2; }));
    const std::string chunk(64 * 1024, 'q');
    auto fill = [&](const KEY& k) {
        int accepted = 0;
        while (accepted < 400 && mgr->Send(k, reinterpret_cast<const uint8_t*>(chunk.data()), int(chunk.size())) > 0)
            ++accepted;
        return accepted;
    };
    const int first = fill(key);
    EXPECT_LT(first, 400);
    EXPECT_LE(size_t(mgr->GetPendingPackets(key)) * sizeof(TudpPacket), kTudpMaxQueuedBytes);
    EXPECT_GT(size_t(mgr->GetPendingPackets(key)) * sizeof(TudpPacket), kTudpMaxQueuedBytes - 2 * chunk.size());
    const int more = fill(second);
    EXPECT_LT(more, first);
    EXPECT_LE(CSliderWnd::TotalQueued(), kTudpMaxQueuedTotal);
    EXPECT_GT(CSliderWnd::TotalQueued(), kTudpMaxQueuedTotal - 2 * chunk.size());
    mgr->Close(key);
    tick(100);
    EXPECT_EQ(mgr->Send(second, reinterpret_cast<const uint8_t*>(chunk.data()), int(chunk.size())), int(chunk.size()));
    mgr->Close(second);
    tick(100);
    EXPECT_EQ(CSliderWnd::TotalQueued(), 0u);
}

TEST_F(TudpConnectionTest, SilenceClosesAfter120sAndAHalfOpenAfter10s) {
    acceptFromPeer();
    tick(119999);
    EXPECT_EQ(conn()->GetState(), TUDP_CONNECTED);
    tick(1);
    EXPECT_EQ(peer.next(0).type, TUDP_RST);
    log.drain();
    EXPECT_EQ(log.count(FRAGMENT_CLOSED), 1);
    tick(100);
    EXPECT_EQ(mgr->GetConnectionCount(), 0u);

    send(Wire(0, 0, TUDP_SYN));
    ASSERT_EQ(peer.next().type, TUDP_SYNACK);
    EXPECT_EQ(mgr->GetHalfOpenCount(), 1u);
    tick(9999);
    EXPECT_EQ(mgr->GetHalfOpenCount(), 1u);
    tick(1);
    EXPECT_EQ(peer.next(0).type, TUDP_RST);
    tick(100);
    EXPECT_EQ(mgr->GetConnectionCount(), 0u);
}

TEST_F(TudpConnectionTest, CloseSendsRstPushesNothingAndTheEntryGoesAtTheNextPass) {
    acceptFromPeer();
    EXPECT_TRUE(mgr->Close(key));
    Packet rst = peer.next();
    EXPECT_EQ(rst.type, TUDP_RST);
    EXPECT_EQ(rst.seq, 1u);
    EXPECT_EQ(rst.ack, 1u);
    EXPECT_FALSE(mgr->Connect(key));  // the closed entry is still there
    EXPECT_EQ(mgr->Send(key, reinterpret_cast<const uint8_t*>("x"), 1), -1);
    tick(100);
    EXPECT_EQ(mgr->GetConnectionCount(), 0u);
    EXPECT_FALSE(mgr->Close(key));
    log.drain();
    EXPECT_EQ(log.count(FRAGMENT_CLOSED), 0);
    EXPECT_TRUE(mgr->Connect(key));
}

}  // namespace
