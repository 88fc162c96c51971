#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "p2p/core/peers/TrackerQueue.h"
#include "p2p/core/peers/TrackerWire.h"

namespace {
const uint8_t kId[21] = "TAMM0121AD41EF012345";
const uint8_t kId2[21] = "TAMM01217777EEEEEEEE";

HASH hashOf(uint8_t b) {
    HASH h;
    std::memset(h.data, b, 20);
    return h;
}

std::vector<uint8_t> bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }
std::vector<uint8_t> idBytes(const uint8_t* id) { return std::vector<uint8_t>(id, id + 20); }
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

TEST(TrackerWireTest, RequestsByteForByte) {
    auto login = BuildTrkLogin(kId, htonl(0x7F000001), 0x1234, 3);
    EXPECT_EQ(login, cat(cat(bytes({0, 36, 3, 1, 0, 0, 0, 0}), idBytes(kId)), bytes({127, 0, 0, 1, 0x12, 0x34, 3, 0})));
    EXPECT_EQ(BuildTrkIdOnly(kTrkHeartBeat, kId), cat(bytes({0, 28, 3, 3, 0, 0, 0, 0}), idBytes(kId)));
    EXPECT_EQ(BuildTrkIdOnly(kTrkLogout, kId), cat(bytes({0, 28, 3, 2, 0, 0, 0, 0}), idBytes(kId)));
    auto share = BuildTrkHashMsg(kTrkShare, kId, hashOf(0xAB));
    EXPECT_EQ(share, cat(cat(bytes({0, 48, 3, 4, 0, 0, 0, 0}), idBytes(kId)), std::vector<uint8_t>(20, 0xAB)));
    auto stun = BuildTrkStunRequest(kId, hashOf(1), kId2);
    EXPECT_EQ(stun, cat(cat(cat(bytes({0, 68, 3, 0x11, 0, 0, 0, 0}), idBytes(kId)), std::vector<uint8_t>(20, 1)),
                        idBytes(kId2)));
    auto flags = BuildTrkFlagsRequest(kId, htonl(0x0A000002));
    EXPECT_EQ(flags, cat(cat(bytes({0, 32, 5, 1, 0, 0, 0, 0}), idBytes(kId)), bytes({10, 0, 0, 2})));
}

TEST(TrackerWireTest, DatagramKinds) {
    std::vector<uint8_t> d(36, 0);
    d[1] = 36;
    EXPECT_EQ(ClassifyTrackerDatagram(d.data(), 36), TrkDatagram::Tracker);
    d[1] = 0;
    d[3] = 36;
    EXPECT_EQ(ClassifyTrackerDatagram(d.data(), 36), TrkDatagram::ReliableUdp);
    d[3] = 7;
    EXPECT_EQ(ClassifyTrackerDatagram(d.data(), 36), TrkDatagram::Other);
    EXPECT_EQ(ClassifyTrackerDatagram(d.data(), 2), TrkDatagram::Other);
}

TEST(TrackerWireTest, PeerEntriesReadWholeOnly) {
    std::vector<uint8_t> reply(32 + 20 * 2 + 7, 0);
    TrkPut16(reply.data(), uint16_t(reply.size()));
    std::memcpy(reply.data() + 32, "ABCD12345678", 12);
    reply[44] = 127, reply[47] = 1, reply[48] = 0x1F, reply[49] = 0x90, reply[50] = 1, reply[51] = 4;
    auto entries = ReadTrkPeerEntries(reply.data(), uint32_t(reply.size()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(std::memcmp(entries[0].tail, "ABCD12345678", 12), 0);
    EXPECT_EQ(entries[0].ip, htonl(0x7F000001));
    EXPECT_EQ(ntohs(entries[0].port), 8080);
    EXPECT_EQ(entries[0].natType, 1);
    EXPECT_EQ(entries[0].versionFlag, 4);
    EXPECT_TRUE(ReadTrkPeerEntries(reply.data(), 31).empty());
}

TEST(TrackerQueueTest, SequencesAdvanceByLength) {
    CTrackerQueue q;
    auto share = BuildTrkHashMsg(kTrkShare, kId, hashOf(1));
    EXPECT_EQ(q.Queue(share.data(), false, 1000, kId), 0u);
    CTrackerQueue q2;
    auto login = BuildTrkLogin(kId, 0, 0, 0);
    q2.Advance(36);
    EXPECT_EQ(q2.Queue(login.data(), true, 1000, kId), 36u);
    EXPECT_EQ(q2.Queue(share.data(), false, 1000, kId), 72u);
    EXPECT_EQ(q2.TakeLogoutSequence(), 120u);
    EXPECT_EQ(q2.TakeLogoutSequence(), 121u);
}

TEST(TrackerQueueTest, PriorityPlacesBehindLoginOrAtHead) {
    CTrackerQueue q;
    auto login = BuildTrkLogin(kId, 0, 0, 0);
    auto peers = BuildTrkHashMsg(kTrkGetPeers, kId, hashOf(1));
    auto flags = BuildTrkFlagsRequest(kId, 0);
    q.Queue(login.data(), true, 0, kId);
    q.Queue(peers.data(), true, 0, kId);
    EXPECT_EQ(q.AwaitingCommands(), (std::vector<uint16_t>{kTrkLogin, kTrkGetPeers}));
    EXPECT_TRUE(q.Match(0, kTrkLogin));
    q.Queue(flags.data(), true, 0, kId);
    EXPECT_EQ(q.AwaitingCommands(), (std::vector<uint16_t>{kTrkHandshakeFlags, kTrkGetPeers}));
    EXPECT_FALSE(q.Match(999, kTrkHandshakeFlags));  // no such request: nothing removed
    EXPECT_EQ(q.AwaitingSize(), 2u);
}

TEST(TrackerQueueTest, BeforeLoginOnlyHeadIsSentAndIdIsCurrent) {
    CTrackerQueue q;
    auto login = BuildTrkLogin(kId, 0, 0, 0);
    auto peers = BuildTrkHashMsg(kTrkGetPeers, kId, hashOf(1));
    auto share = BuildTrkHashMsg(kTrkShare, kId, hashOf(2));
    q.Queue(login.data(), true, 10000, kId);
    q.Queue(peers.data(), true, 10000, kId);
    q.Queue(share.data(), false, 10000, kId);
    auto sends = q.TakeSends(10000, false, 10, kId2);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(TrkCommand(sends[0].data()), kTrkLogin);
    EXPECT_EQ(std::memcmp(sends[0].data() + 8, kId2, 20), 0);  // rewritten with the new id
    EXPECT_TRUE(q.TakeSends(12000, false, 10, kId2).empty());  // not due yet
    sends = q.TakeSends(15000, true, 10, kId2);
    ASSERT_EQ(sends.size(), 3u);  // login again, get peers, then the pending share
    EXPECT_EQ(TrkCommand(sends[2].data()), kTrkShare);
    EXPECT_EQ(q.PendingSize(), 0u);
}

TEST(TrackerQueueTest, UnansweredRequestsLeaveAfterBoundedResendsLoginStays) {
    CTrackerQueue q;
    auto login = BuildTrkLogin(kId, 0, 0, 0);
    auto peers = BuildTrkHashMsg(kTrkGetPeers, kId, hashOf(1));
    q.Queue(login.data(), true, 0, kId);
    q.Queue(peers.data(), true, 0, kId);
    uint64_t now = 0;
    for (int pass = 0; pass < 20; ++pass, now += 5000) q.TakeSends(now, true, 10, kId);
    EXPECT_EQ(q.AwaitingCommands(), (std::vector<uint16_t>{kTrkLogin}));
}

// A reply takes the place of a waiting request only when sequence, command and (for the hashed
// requests) hash all agree: a guessed sequence with another command, or a get-peers answer for
// another hash, removes nothing and is not taken.
TEST(TrackerQueueTest, AReplyMatchesOnlyItsRequestsSequenceCommandAndHash) {
    CTrackerQueue q;
    auto heartBeat = BuildTrkIdOnly(kTrkHeartBeat, kId);
    auto peers = BuildTrkHashMsg(kTrkGetPeers, kId, hashOf(1));
    const uint32_t hb = q.Queue(heartBeat.data(), true, 0, kId);
    const uint32_t gp = q.Queue(peers.data(), true, 0, kId);
    const HASH one = hashOf(1), two = hashOf(2);
    const struct {
        uint32_t sequence;
        uint16_t command;
        const uint8_t* hash;
        bool taken;
    } cases[] = {
        {gp, kTrkHeartBeat, nullptr, false},  // the get-peers' sequence under another command
        {hb, kTrkGetPeers, one.data, false},  // the heartbeat's sequence as a get-peers answer
        {gp, kTrkGetPeers, two.data, false},  // the right request, another hash
        {gp + 1, kTrkGetPeers, one.data, false},
        {gp, kTrkGetPeers, one.data, true},
        {gp, kTrkGetPeers, one.data, false},  // once only
        {hb, kTrkHeartBeat, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sequence " << c.sequence << " command " << c.command);
        EXPECT_EQ(q.Match(c.sequence, c.command, c.hash), c.taken);
    }
    EXPECT_TRUE(q.AwaitingEmpty());
}
