#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "p2p/core/base/PeerId.h"

namespace {
std::string idText(const uint8_t id[20]) { return std::string(reinterpret_cast<const char*>(id), 20); }
}  // namespace

TEST(PeerIdTest, LayoutAndCheckDigitsFromClock) {
    struct Case {
        uint64_t clock;
        const char* id;
    } cases[] = {
        {0x000012345678ull, "TAMM012125C112345678"},
        {0ull, "TAMM012175B200000000"},
        {0xFFFFFFFFull, "TAMM0121F2B3FFFFFFFF"},
        {0xABCDEF012345ull, "TAMM0121AD41EF012345"},
        {0x1ABCDEF012345ull, "TAMM0121AD41EF012345"},  // above 48 bits does not count
    };
    for (const Case& c : cases) {
        uint8_t id[20];
        MakePeerIdFrom(c.clock, 121, id);
        EXPECT_EQ(idText(id), c.id) << std::hex << c.clock;
    }
}

TEST(PeerIdTest, VersionOfIdDigits) {
    uint8_t id[20];
    std::memcpy(id, "TAMM0121AD41EF012345", 20);
    EXPECT_EQ(PeerIdVersion(id), 121);
    id[6] = 'x';
    EXPECT_EQ(PeerIdVersion(id), 0);
}

TEST(PeerIdTest, TrackerPeersGetDigitsAndProtocolOfTheirFlag) {
    const uint8_t tail[12] = {'A', 'B', 'C', 'D', '1', '2', '3', '4', '5', '6', '7', '8'};
    struct Case {
        uint8_t flag;
        const char* id;
        int protocol;
    } cases[] = {
        {0, "TAMM0000ABCD12345678", 3}, {1, "TAMM0054ABCD12345678", 3}, {2, "TAMM0057ABCD12345678", 1},
        {3, "TAMM0058ABCD12345678", 2}, {4, "TAMM0000ABCD12345678", 10}, {5, "TAMM0000ABCD12345678", -1},
    };
    for (const Case& c : cases) {
        uint8_t id[20];
        TrackerPeerId(tail, c.flag, id);
        EXPECT_EQ(idText(id), c.id);
        EXPECT_EQ(TrackerFlagProtocol(c.flag), c.protocol) << int(c.flag);
        EXPECT_TRUE(PeerIdTailEquals(id, tail));
    }
}

TEST(PeerIdTest, BitTorrentTrackerPeersGetABitTorrentIdOfTheirAddress) {
    const uint8_t entry[6] = {127, 0, 0, 1, 0x1A, 0xE1};
    uint8_t id[20];
    BtTrackerPeerId(entry, id);
    EXPECT_EQ(idText(id), "-BT0000-7F0000011AE1");
    int vendor = 0, version = 0;
    uint8_t zero = 0;
    ClassifyPeerId(id, vendor, zero, version);
    EXPECT_EQ(2, vendor);  // not a vendor peer: BitTorrent text, single blocks
}

TEST(PeerIdTest, StunClasses) {
    EXPECT_EQ(StunPeerClass(45, 121), 1);
    EXPECT_EQ(StunPeerClass(56, 121), 1);
    EXPECT_EQ(StunPeerClass(57, 121), 2);
    EXPECT_EQ(StunClassProtocol(2), 1);
    EXPECT_EQ(StunPeerClass(80, 104), 4);
    EXPECT_EQ(StunPeerClass(80, 121), 3);
    EXPECT_EQ(StunClassProtocol(4), 10);
    EXPECT_EQ(StunPeerClass(0, 121), 3);
}

TEST(PeerIdTest, OwnIdIsReplacedWhole) {
    uint8_t id[20], back[20];
    MakePeerIdFrom(0x12345678ull, 121, id);
    SetOwnPeerId(id);
    GetOwnPeerId(back);
    EXPECT_EQ(idText(back), idText(id));
    makePeerID();
    GetOwnPeerId(back);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 8), "TAMM0121");
    ClearOwnPeerId();
}
