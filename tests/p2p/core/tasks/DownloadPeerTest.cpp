// Download peers and their group: ids, bitfield rules, speeds, miner traffic and the table.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "p2p/core/tasks/DownloadPeer.h"
#include "p2p/core/services/MinerFlowCounter.h"

namespace {

// Drives single peers and then a table of them directly, with made-up 20-byte ids and loopback
// addresses, so no socket is opened. Each test owns a miner flow counter that is declared before
// the peers or group given its address, and so outlives them. Byte counts fed to a peer change its
// sliding window, its lifetime total and, once a miner id is set, that shared counter. The group
// test reaches peers through counted references and sees their changes in the group's sums.
const uint32_t kIp = inet_addr("127.0.0.1");

// Builds an id of exactly 20 bytes: shorter text is padded with 'x' and longer text is cut. There
// is no terminating zero, so the result must be compared by length, never as a C string.
std::vector<uint8_t> id(const char* text) {
    std::vector<uint8_t> out(20, 'x');
    std::memcpy(out.data(), text, std::min<size_t>(20, std::strlen(text)));
    return out;
}

}  // namespace

TEST(DownloadPeer, IdsGiveVendorVersionAndZeroVersion) {
    CMinerFlowCounter miners;
    CPeer none(kIp, 1, false, 0, 1, nullptr, 1, &miners);
    uint8_t got[20];
    none.GetPeerId(got);
    EXPECT_EQ(0, std::memcmp(got, "00000000000000000000", 20));
    EXPECT_EQ(2, none.GetVendorPeer());

    auto vendor = id("TAMM0057ABCD00112233");
    CPeer peer(kIp, 1, false, 0, 1, vendor.data(), 1, &miners);
    EXPECT_EQ(1, peer.GetVendorPeer());
    EXPECT_EQ(57, peer.GetVersion());
    EXPECT_FALSE(peer.HasZeroVersion());
    auto bt = id("-XX1234-000000000000");
    peer.SetPeerId(bt.data());  // once a vendor peer, always one
    EXPECT_EQ(1, peer.GetVendorPeer());
    auto zero = id("TAMM0001ABCD00112233");
    CPeer old(kIp, 1, false, 0, 1, zero.data(), 1, &miners);
    EXPECT_TRUE(old.HasZeroVersion());
    // The tail starts after the first eight bytes, here "TAMM0001", so the caller passes a pointer
    // into the id and not its start. The group's lookups by id below take the same tail.
    EXPECT_TRUE(old.IdTailEquals(zero.data() + 8));
    EXPECT_FALSE(old.GetProtocolEx());
    old.SetProtocolEx();
    EXPECT_TRUE(old.GetProtocolEx());
}

TEST(DownloadPeer, BitfieldRules) {
    CMinerFlowCounter miners;
    auto vendor = id("TAMM0057ABCD00112233");
    CPeer peer(kIp, 1, false, 0, 1, vendor.data(), 1, &miners);
    EXPECT_FALSE(peer.HasPiece(0));
    peer.SetBit(0);  // no bitfield: nothing
    EXPECT_FALSE(peer.HasPiece(0));
    EXPECT_FALSE(peer.NeedPiece(0));  // status 0, no bitfield
    EXPECT_EQ(0, peer.InitFullBitField(0));

    EXPECT_EQ(1, peer.InitBitField(2));
    EXPECT_EQ(2, peer.GetStatus());
    EXPECT_EQ(0, peer.InitBitField(5));  // keeps the old one
    EXPECT_EQ(2, peer.GetBitFieldLength());
    // Index 9 falls in byte 9 / 8 = 1, at bit 9 % 8 = 1 counted from the top, so the mask is 0x80
    // >> 1 = 0x40.
    peer.SetBit(9);
    EXPECT_TRUE(peer.HasPiece(9));
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x40}), peer.GetBitField());  // most significant bit first
    peer.SetBit(16);  // = length * 8: outside
    EXPECT_FALSE(peer.HasPiece(16));
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x40}), peer.GetBitField());
    EXPECT_TRUE(peer.NeedPiece(0));
    EXPECT_FALSE(peer.NeedPiece(9));
    peer.ClearBit(9);
    EXPECT_TRUE(peer.NeedPiece(9));

    // Replacing the bitfield also replaces its length: one byte covers indexes 0 to 7, so 8 is now
    // out of range although the old field had two bytes.
    const uint8_t replaced[] = {0xFF};
    peer.SetBitField(replaced, 1);
    EXPECT_TRUE(peer.HasPiece(7));
    EXPECT_FALSE(peer.HasPiece(8));

    auto bt = id("-XX1234-000000000000");
    CPeer other(kIp, 2, false, 0, 1, bt.data(), 1, &miners);
    EXPECT_EQ(1, other.InitFullBitField(1));
    EXPECT_TRUE(other.HasPiece(3));
    other.ClearBit(3);
    EXPECT_FALSE(other.NeedPiece(3));  // not a vendor peer

    CPeer miner(kIp, 3, false, 0, 1, vendor.data(), 1, &miners);
    miner.InitBitField(1);
    EXPECT_TRUE(miner.NeedPiece(0));
    // A miner id alone turns the answer round: the bit for piece 0 is still clear, yet the peer no
    // longer counts as needing it.
    miner.SetMinerUserId(77);
    EXPECT_EQ(2, miner.GetPeerKind());
    EXPECT_FALSE(miner.NeedPiece(0));
}

// Speed is the window divided by 10 and never below zero: 9 gives 0, 9 - 59 = -50 gives 0, and -50
// + 1050 = 1000 gives 100. Negative amounts shrink the window but leave the lifetime total alone.
TEST(DownloadPeer, SpeedsTotalsAndMinerTraffic) {
    CMinerFlowCounter miners;
    CPeer peer(kIp, 1, false, 0, 1, nullptr, 1, &miners);
    peer.AddDownloadBytes(9);
    EXPECT_EQ(0, peer.GetDownSpeed());
    peer.AddDownloadBytes(-59);  // expired records
    EXPECT_EQ(-50, peer.GetDownWindow());
    EXPECT_EQ(0, peer.GetDownSpeed());
    EXPECT_EQ(9u, peer.GetDownTotal());
    peer.AddDownloadBytes(1050);
    EXPECT_EQ(100, peer.GetDownSpeed());
    peer.AddUploadBytes(200);
    peer.AddUploadBytes(-20);
    EXPECT_EQ(18, peer.GetUpSpeed());
    EXPECT_EQ(200u, peer.GetUpTotal());

    peer.TickIdle();
    peer.TickIdle();
    EXPECT_EQ(2, peer.GetIdleTicks());
    peer.AddDownloadBytes(-1);
    EXPECT_EQ(2, peer.GetIdleTicks());  // only arriving bytes reset it
    peer.AddDownloadBytes(1);
    EXPECT_EQ(0, peer.GetIdleTicks());

    EXPECT_EQ(0, peer.SetMinerUserId(42));
    // Bytes that arrived before the id was set are not credited to the miner afterwards.
    EXPECT_EQ(0u, miners.GetBytes(42));
    peer.AddDownloadBytes(300);
    peer.AddDownloadBytes(-300);  // expiry does not count against the miner
    EXPECT_EQ(300u, miners.GetBytes(42));

    const uint8_t cookie[4] = {1, 2, 3, 4};
    peer.SetCookie(cookie);
    // The getter writes five bytes, the four of the cookie and a closing zero, so a caller's
    // buffer needs room for five. Filling it with nines first makes that zero visible.
    uint8_t got[5] = {9, 9, 9, 9, 9};
    peer.GetCookie(got);
    EXPECT_EQ(0, std::memcmp(got, "\x01\x02\x03\x04\x00", 5));
}

TEST(DownloadPeerGroup, TableOperations) {
    CMinerFlowCounter miners;
    CPeerGroup group(&miners);
    auto a = id("TAMM0057AAAA00112233");
    auto b = id("TAMM0057BBBB00112233");
    KEY ka(kIp, htons(1000), 5), kb(kIp, htons(1001), 6);
    EXPECT_EQ(0, group.AddOnePeer(ka, kIp, htons(1000), false, 0, 1, a.data(), 1));
    EXPECT_EQ(0, group.AddOnePeer(kb, kIp, htons(1001), false, 0, 1, b.data(), 1));
    EXPECT_EQ(0, group.AddOnePeer(ka, kIp, htons(1000), false, 0, 1, a.data(), 1));  // replaced
    EXPECT_EQ(2, group.GetPeerCount(0));

    AutoPtr<CPeer> held;
    ASSERT_TRUE(group.FindPeerById(b.data() + 8, held));
    EXPECT_EQ(htons(1001), held->GetPort());
    EXPECT_EQ(2, held->RefCount());  // the table's and ours
    KEY found;
    EXPECT_TRUE(group.GetPeerKeyById(a.data() + 8, found));
    EXPECT_EQ(ka, found);
    auto c = id("TAMM0057CCCC00112233");
    EXPECT_FALSE(group.GetPeerKeyById(c.data() + 8, found));
    EXPECT_EQ(ka, found);  // untouched
    AutoPtr<CPeer> byAddr;
    EXPECT_TRUE(group.FindPeerByAddr(kIp, htons(1000), byAddr));
    EXPECT_FALSE(group.FindPeerByAddr(kIp, htons(999), byAddr));

    // The reference points at the table's own peer, not a copy, so these calls move it to kind 2
    // and show up in the group's counts and speeds.
    held->SetMinerUserId(9);
    held->AddDownloadBytes(2000);
    held->AddUploadBytes(500);
    byAddr->AddDownloadBytes(1000);
    EXPECT_EQ(1, group.GetPeerCount(2));
    EXPECT_EQ(1, group.GetPeerCount(1));
    EXPECT_EQ(200, group.GetDownSpeedOfKind(2));
    EXPECT_EQ(100, group.GetDownSpeedOfKind(1));

    // Deleting a peer takes its current windows off the caller's running sums: 10000 - 2000 = 8000
    // down and 1000 - 500 = 500 up.
    int32_t down = 10000, up = 1000;
    EXPECT_EQ(0, group.DelOnePeer(kb, &down, &up));
    EXPECT_EQ(8000, down);
    EXPECT_EQ(500, up);
    EXPECT_EQ(-1, group.DelOnePeer(kb, &down, &up));
    EXPECT_EQ(1, held->RefCount());  // ours outlives the entry
    AutoPtr<CPeer> gone;
    EXPECT_FALSE(group.FindPeer(kb, gone));
    EXPECT_FALSE(gone);
    EXPECT_EQ(1u, group.GetKeys().size());
}
