// Live peers and their group: ids and version classes, the request budget, piece maps, the table
// operations and the heartbeat the group sends through the dispatch manager.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/peers/LivePeer.h"

namespace {

const uint32_t kIp = inet_addr("127.0.0.1");

// Shorter text is padded with 'x' to 20 bytes and longer text is cut there, so the result fits
// wherever a raw 20-byte id without a terminator is read.
std::vector<uint8_t> id(const char* text) {
    std::vector<uint8_t> out(20, 'x');
    std::memcpy(out.data(), text, std::min<size_t>(20, std::strlen(text)));
    return out;
}

// Records what the group hands to the dispatch manager.
class RecordingDispatch : public CDispatchMgr {
public:
    RecordingDispatch() : CDispatchMgr(&pool) {}
    // Nothing reaches a socket. The bytes are copied because the test compares them after the
    // sender has returned, and returning the full length reports a whole send.
    int SendData(DataMsg& msg) override {
        std::lock_guard<std::mutex> guard(mutex);
        sent.push_back({msg.key, std::vector<uint8_t>(msg.data, msg.data + msg.length), msg.family});
        return msg.length;
    }
    struct Sent {
        KEY key;
        std::vector<uint8_t> bytes;
        uint8_t family;
    };
    CDataPool pool;
    std::mutex mutex;
    std::vector<Sent> sent;
};

uint32_t be32At(const std::vector<uint8_t>& b, size_t at) { return ReadBe32(b.data() + at); }

}  // namespace

TEST(LivePeer, IdsGiveTheVendorAndVersionClasses) {
    // The version comes from characters 4 to 7, which must all be digits: "TAMM0057" gives 57,
    // while "-XX1234-" has "234-" there and gives 0. The vendor class does not depend on it: ABCD
    // has version 1234 in class 2.
    const struct {
        const char* id;
        int vendor, version;
        bool zero;
    } cases[] = {
        {"TAMM0057ABCD00112233", 1, 57, false},
        {"TAMM0001ABCD00112233", 1, 1, true},   // "000" after the magic
        {"TAMM00x7ABCD00112233", 1, 0, false},  // a non-digit gives version 0
        {"-XX1234-000000000000", 2, 0, false},
        {"ABCD1234000000000000", 2, 1234, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = id(c.id);
        CLivePeer peer(kIp, htons(1), false, 0, 1, bytes.data());
        EXPECT_EQ(c.vendor, peer.GetVendorPeer()) << c.id;
        EXPECT_EQ(c.version, peer.GetVersion()) << c.id;
        EXPECT_EQ(c.zero, peer.HasZeroVersion()) << c.id;
    }
    // Without an id: twenty "0" characters, not a vendor peer.
    CLivePeer none(kIp, htons(1), true, 3, 1, nullptr);
    uint8_t got[20];
    none.GetPeerId(got);
    EXPECT_EQ(std::string(20, '0'), std::string(reinterpret_cast<char*>(got), 20));
    EXPECT_EQ(2, none.GetVendorPeer());
    EXPECT_EQ(0, none.GetStatus());
    // Once a vendor peer, always one; the zero-version mark follows the new id.
    none.SetPeerId(id("TAMM0000ABCD00112233").data());
    EXPECT_EQ(1, none.GetVendorPeer());
    EXPECT_TRUE(none.HasZeroVersion());
    // Taken alone this id belongs to class 2, as the table above shows. Here class 1 from the id
    // before it sticks, while the version is read anew.
    none.SetPeerId(id("ABCD1234000000000000").data());
    EXPECT_EQ(1, none.GetVendorPeer());
    EXPECT_EQ(1234, none.GetVersion());
}

TEST(LivePeer, RequestBudgetStaysWithinZeroAndEight) {
    CLivePeer peer(kIp, htons(1), false, 0, 1, nullptr);
    EXPECT_EQ(8, peer.GetFreeRequestCount());
    for (int i = 0; i < 9; ++i) peer.ChangeRequestCount(true);
    EXPECT_EQ(0, peer.GetFreeRequestCount());  // not -1
    // 12 answers exceed the 9 calls above, so the outstanding count would fall below zero whether
    // or not the ninth request was counted.
    for (int i = 0; i < 12; ++i) peer.ChangeRequestCount(false);
    // Answers beyond the outstanding requests give no slots beyond the budget.
    EXPECT_EQ(0, peer.GetOutstanding());
    EXPECT_EQ(8, peer.GetFreeRequestCount());
}

TEST(LivePeer, PieceMapsWindowsAndTraffic) {
    CLivePeer peer(kIp, htons(1), false, 0, 1, nullptr);
    uint8_t map[kLiveMapBytes];
    int32_t start = -5, max = -5, startup = -5;
    peer.GetPieceInfo(map, start, max, startup);
    EXPECT_EQ(0, start);
    for (uint8_t b : map) ASSERT_EQ(0, b);  // nothing at creation

    peer.UpdateBitField(nullptr, 1000, 1500, 77, 123456);
    peer.GetPieceInfo(map, start, max, startup);
    for (uint8_t b : map) ASSERT_EQ(0xFF, b);  // no map: every piece present
    EXPECT_EQ(1000, start);
    EXPECT_EQ(1500, max);
    EXPECT_EQ(123456, startup);
    uint8_t given[kLiveMapBytes];
    // Values wrap at 256, so byte 300 holds 44. Neighbours differ, which makes a copy shifted by
    // one byte fail the comparison.
    for (int i = 0; i < kLiveMapBytes; ++i) given[i] = uint8_t(i);
    peer.UpdateBitField(given, 1001, 1501, 0, 9);
    peer.GetPieceInfo(map, start, max, startup);
    EXPECT_EQ(0, std::memcmp(map, given, sizeof map));

    peer.AddDownloadBytes(100);
    // A negative amount lowers the window alone: 100 - 40 = 60 there, while the total keeps 100.
    peer.AddDownloadBytes(-40);  // an expired window record
    peer.AddUploadBytes(7);
    EXPECT_EQ(100, peer.GetDownloadTotal());
    EXPECT_EQ(60, peer.GetDownloadWindow());
    EXPECT_EQ(7, peer.GetUploadTotal());
}

// One thread replaces map and window while the other reads them, with all values derived from the
// same n. If an update or a read stopped treating them as one unit, a read could mix two rounds.
// This depends on timing, so a pass is no proof.
TEST(LivePeer, TheMapIsNeverReadWithTheWindowOfAnotherHeartbeat) {
    CLivePeer peer(kIp, htons(1), false, 0, 1, nullptr);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        uint8_t map[kLiveMapBytes];
        for (int32_t n = 1; !stop.load(); ++n) {
            std::memset(map, uint8_t(n), sizeof map);
            peer.UpdateBitField(map, n, n + 1, 0, n + 2);
        }
    });
    // No ASSERT may stand between here and the join: its early return would destroy a joinable
    // std::thread, which ends the process.
    int mismatches = 0;
    for (int i = 0; i < 20000; ++i) {
        uint8_t map[kLiveMapBytes];
        int32_t start = 0, max = 0, startup = 0;
        peer.GetPieceInfo(map, start, max, startup);
        // The writer begins at 1, so a start of 0 is still the state from creation.
        if (start == 0) continue;
        // Both ends of the map are checked, since a copy interrupted midway would leave an old
        // byte at one of them. For n = 300 the window is 300 and 301, the start-up time 302 and
        // each map byte 44.
        if (max != start + 1 || startup != start + 2 || map[0] != uint8_t(start) || map[399] != uint8_t(start))
            ++mismatches;
    }
    // Must come before the join, or the writer's loop never ends.
    stop = true;
    writer.join();
    EXPECT_EQ(0, mismatches);
}

TEST(LivePeerGroup, TableOperations) {
    RecordingDispatch dispatch;
    CLivePeerGroup group(&dispatch);
    KEY a(kIp, htons(4000), 7), b(kIp, htons(4001), 8);
    std::vector<uint8_t> idA = id("TAMM0057AAAA00000001"), idB = id("TAMM0057BBBB00000002");

    group.AddOnePeer(a, kIp, htons(4000), false, 0, 1, idA.data());
    // This reference keeps the old peer alive after its replacement. The count of 1 checked below
    // is this one, which shows that the table let go of its own.
    AutoPtr<ILivePeer> first;
    ASSERT_TRUE(group.FindPeer(a, first));
    // The same KEY again replaces the entry: one entry, the old peer released by the table.
    group.AddOnePeer(a, kIp, htons(4000), false, 0, 1, idB.data());
    EXPECT_EQ(1, group.GetPeerCount());
    EXPECT_EQ(1, first->RefCount());
    AutoPtr<ILivePeer> second;
    ASSERT_TRUE(group.FindPeer(a, second));
    // The old peer still exists, so its address cannot have been reused and differing pointers
    // prove a new object.
    EXPECT_NE(first.Get(), second.Get());

    group.AddOnePeer(b, kIp, htons(4001), false, 0, 1, idA.data());
    EXPECT_EQ(2, group.GetPeerCount());
    EXPECT_EQ(2, group.GetPeerCountUnlocked());
    // Ids match on their last 12 bytes; the first entry in KEY order answers.
    std::vector<uint8_t> otherHead = id("ZZZZ9999AAAA00000001");
    KEY found;
    // Entry a was replaced with idB, so only b's id still ends in AAAA00000001. The different
    // first 8 bytes play no part.
    ASSERT_TRUE(group.GetPeerKeyById(otherHead.data(), found));
    EXPECT_EQ(b, found);
    AutoPtr<ILivePeer> byId;
    EXPECT_TRUE(group.FindPeerById(idB.data(), byId));
    EXPECT_EQ(second.Get(), byId.Get());
    EXPECT_FALSE(group.FindPeerById(id("TAMM0057CCCC00000003").data(), byId));
    EXPECT_EQ(second.Get(), byId.Get());  // untouched
    // Address and port only; the socket id is not compared.
    EXPECT_TRUE(group.PeerExists(KEY(kIp, htons(4001), 99)));
    EXPECT_FALSE(group.PeerExists(KEY(kIp, htons(4002), 8)));

    // Removing takes the peer's 10-second window off the channel's totals.
    second->AddDownloadBytes(300);
    second->AddUploadBytes(20);
    uint32_t down = 1000, up = 100;
    EXPECT_EQ(0, group.DelOnePeer(a, down, up));
    EXPECT_EQ(700u, down);
    EXPECT_EQ(80u, up);
    // A KEY no longer in the table must leave the totals alone, or the same window would be taken
    // off twice.
    EXPECT_EQ(-1, group.DelOnePeer(a, down, up));
    EXPECT_EQ(700u, down);
    EXPECT_EQ(1, group.GetPeerCount());
}

TEST(LivePeerGroup, HeartbeatGoesToHandshakenPeersOnly) {
    uint8_t map[kLiveMapBytes];
    for (int i = 0; i < kLiveMapBytes; ++i) map[i] = uint8_t(i * 7);
    uint8_t beat[kLiveHeartBeatSize];
    BuildLiveHeartBeat(beat, map, 1000, 1500, 123456);
    std::vector<uint8_t> b(beat, beat + sizeof beat);
    // The length field leaves out its own 4 bytes. The message has 421: 4 for the length, 1 for
    // the id, 16 for four numbers and 400 for the map.
    EXPECT_EQ(417u, be32At(b, 0));
    EXPECT_EQ(202, b[4]);
    EXPECT_EQ(1000u, be32At(b, 5));
    EXPECT_EQ(1500u, be32At(b, 9));
    // Derived from the start, not passed in: 1000 + 3200 - 1 = 4199, where 3200 is the number of
    // bits in the 400-byte map.
    EXPECT_EQ(4199u, be32At(b, 13));
    EXPECT_EQ(123456u, be32At(b, 17));
    EXPECT_EQ(0, std::memcmp(b.data() + 21, map, sizeof map));

    RecordingDispatch dispatch;
    CLivePeerGroup group(&dispatch);
    KEY ready(kIp, htons(1), 1), waiting(kIp, htons(2), 2), zero(kIp, htons(3), 3);
    group.AddOnePeer(ready, kIp, htons(1), false, 0, 1, id("TAMM0057AAAA00000001").data());
    group.AddOnePeer(waiting, kIp, htons(2), false, 0, 1, id("TAMM0057BBBB00000002").data());
    group.AddOnePeer(zero, kIp, htons(3), false, 0, 1, id("TAMM0001CCCC00000003").data());
    AutoPtr<ILivePeer> p;
    ASSERT_TRUE(group.FindPeer(ready, p));
    p->SetStatus(2);
    ASSERT_TRUE(group.FindPeer(waiting, p));
    p->SetStatus(1);
    ASSERT_TRUE(group.FindPeer(zero, p));
    p->SetStatus(2);  // handshaken, but an old "000" engine gets no heartbeat

    // The fourth argument, 0, does not show in the message: the bytes sent must equal `beat`,
    // which was built without it.
    EXPECT_EQ(0, group.SendHeartBeat(map, 1000, 1500, 0, 123456));
    ASSERT_EQ(1u, dispatch.sent.size());
    EXPECT_EQ(ready, dispatch.sent[0].key);
    EXPECT_EQ(DATAMSG_LIVE, dispatch.sent[0].family);
    EXPECT_EQ(b, dispatch.sent[0].bytes);
}
