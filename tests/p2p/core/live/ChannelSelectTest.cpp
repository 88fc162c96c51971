// Piece selection for peers and the CDN, request records and their time-outs, the heartbeat
// and the byte counters.
#include <gtest/gtest.h>

#include <cstring>

#include "ChannelTestSupport.h"

using namespace channeltest;

namespace {

class ChannelSelect : public ChannelWorld {
protected:
    // A started channel with window [0, 3200], the player at 100 and pieces 100..109 held.
    AutoPtr<CChannel> prepared() {
        auto channel = makeChannel();
        startStream(*channel, 55, 0, 350);  // read index 0
        channel->SetNearestKeyframeIndex(100);
        for (int i = 100; i < 110; ++i) writeClipPiece(*channel, i);
        return channel;
    }
    static std::vector<uint8_t> AllOnes() { return std::vector<uint8_t>(kChannelMapBytes, 0xFF); }
};

TEST_F(ChannelSelect, PeerSelectionGates) {
    auto map = AllOnes();
    struct Case {
        const char* what;
        int32_t state, peerStart, peerMax, peerStartup;
        int32_t expected;
    };
    const Case cases[] = {
        {"a peer ahead of us gets the first missing piece", 1, 0, 300, 55, 110},
        {"not running", 2, 0, 300, 55, -1},
        {"another stream", 1, 0, 300, 56, -1},
        {"peer behind the player", 1, 0, 99, 55, -1},
        {"peer behind our newest piece (max write 109)", 1, 0, 108, 55, -1},
        {"peer's window starts past ours", 1, 3201, 3300, 55, -1},
        {"the scan stops before the peer's newest index", 1, 0, 110, 55, -1},
        {"the peer's start bounds the scan", 1, 150, 300, 55, 150},
        {"a peer max past our window is lowered", 1, 0, 99999, 55, 110},
    };
    for (const Case& c : cases) {
        auto channel = prepared();
        channel->SetState(c.state);
        EXPECT_EQ(c.expected, channel->GetDownLoadNextPiece(c.peerStart, c.peerMax, map.data(), c.peerStartup))
            << c.what;
    }
}

TEST_F(ChannelSelect, PeerSelectionSkipsRequestedAndPiecesThePeerLacks) {
    auto channel = prepared();
    auto map = AllOnes();
    map[110 / 8] &= uint8_t(~(0x80 >> (110 % 8)));  // the peer lacks 110
    EXPECT_EQ(111, channel->GetDownLoadNextPiece(0, 300, map.data(), 55));
    EXPECT_EQ(112, channel->GetDownLoadNextPiece(0, 300, map.data(), 55));  // 111 is requested now
    // A pick the scheduler does not use is released and is chosen again.
    channel->CancelRequest(112);
    EXPECT_EQ(112, channel->GetDownLoadNextPiece(0, 300, map.data(), 55));
    // With the player at 100 and our newest at 109, a peer with start 50 and newest 100 has nothing.
    auto fresh = prepared();
    EXPECT_EQ(-1, fresh->GetDownLoadNextPiece(50, 100, map.data(), 55));
}

TEST_F(ChannelSelect, CdnSelection) {
    auto channel = prepared();
    channel->SetMaxIdx(113);
    // From the read index on, skipping held pieces, up to but not including the CDN's newest.
    EXPECT_EQ(110, channel->GetCdnNextPiece());
    EXPECT_EQ(111, channel->GetCdnNextPiece());
    EXPECT_EQ(112, channel->GetCdnNextPiece());
    EXPECT_EQ(-1, channel->GetCdnNextPiece());
    // Released pieces are free for any source.
    channel->SetRequestBit(111, false);
    EXPECT_EQ(111, channel->GetCdnNextPiece());
    // A CDN that reported nothing yet, with the player past 0: nothing.
    channel->SetMaxIdx(0);
    EXPECT_EQ(-1, channel->GetCdnNextPiece());
    channel->SetState(2);
    channel->SetMaxIdx(300);
    EXPECT_EQ(-1, channel->GetCdnNextPiece());
}

TEST_F(ChannelSelect, RequestRecords) {
    auto channel = prepared();
    KEY a(0x0100007F, 0x1234, 7), b(0x0100007F, 0x1234, 8), cdn;
    channel->AddRequest(a, 120);
    channel->AddRequest(b, 120);  // a second request for the index keeps only the later peer
    EXPECT_FALSE(channel->IsRequestFrom(a, 120));
    EXPECT_TRUE(channel->IsRequestFrom(b, 120));
    EXPECT_FALSE(channel->IsRequestFrom(b, 121));
    EXPECT_EQ(0, channel->DelRequest(120));
    EXPECT_EQ(-1, channel->DelRequest(120));
    channel->AddRequest(cdn, 121);
    EXPECT_TRUE(channel->IsRequestFrom(cdn, 121));
}

TEST_F(ChannelSelect, RequestsExpireAfter5000msAndGiveTheSlotBack) {
    auto channel = prepared();
    KEY peerKey(0x0200007F, 0x2222, 3);
    uint8_t id[20] = {'T', 'A', 'M', 'M', '0', '1', '2', '3'};
    channel->AddOnePeer(peerKey, 0x0200007F, 0x2222, true, 0, 1, id);
    auto* group = static_cast<MemoryPeerGroup*>(channel->GetPeerGroup());
    MemoryPeer* peer = group->peer(peerKey);
    ASSERT_NE(nullptr, peer);
    auto map = AllOnes();
    int32_t index = channel->GetDownLoadNextPiece(0, 300, map.data(), 55);
    ASSERT_EQ(110, index);
    channel->AddRequest(peerKey, index);
    peer->ChangeRequestCount(true);
    EXPECT_EQ(7, peer->GetFreeRequestCount());

    TammAdvanceManualTick(5000);
    channel->DelTimeOutRequest();
    EXPECT_TRUE(channel->IsRequestFrom(peerKey, index));  // 5000 ms old: still waiting
    TammAdvanceManualTick(1);
    channel->DelTimeOutRequest();
    EXPECT_FALSE(channel->IsRequestFrom(peerKey, index));
    EXPECT_EQ(8, peer->GetFreeRequestCount());
    EXPECT_EQ(index, channel->GetDownLoadNextPiece(0, 300, map.data(), 55));  // free again
}

TEST_F(ChannelSelect, RequestAgeSurvivesTheWrapOfThe32BitTick) {
    TammUseManualTick(0x1FFFFF000ull);  // low 32 bits 4096 ms before they wrap
    auto channel = prepared();
    KEY cdn;
    channel->AddRequest(cdn, 130);
    TammAdvanceManualTick(4000);
    channel->DelTimeOutRequest();
    TammAdvanceManualTick(1000);  // across the wrap, 5000 ms old
    channel->DelTimeOutRequest();
    EXPECT_TRUE(channel->IsRequestFrom(cdn, 130));
    TammAdvanceManualTick(1);
    channel->DelTimeOutRequest();
    EXPECT_FALSE(channel->IsRequestFrom(cdn, 130));
}

TEST_F(ChannelSelect, HeartbeatGoesOutWhenSomethingChangedAndTwoSecondsPassed) {
    auto channel = prepared();
    auto* group = static_cast<MemoryPeerGroup*>(channel->GetPeerGroup());
    channel->SendHeartBeat();
    EXPECT_TRUE(group->heartbeats.empty());  // created just now
    TammAdvanceManualTick(2001);
    channel->SendHeartBeat();
    ASSERT_EQ(1u, group->heartbeats.size());
    EXPECT_EQ(0, group->heartbeats[0].start);
    EXPECT_EQ(109, group->heartbeats[0].max);
    EXPECT_EQ(55, group->heartbeats[0].startup);
    TammAdvanceManualTick(2001);
    channel->SendHeartBeat();
    EXPECT_EQ(1u, group->heartbeats.size());  // nothing changed
    writeClipPiece(*channel, 110);
    channel->SendHeartBeat();
    TammAdvanceManualTick(2001);
    channel->SendHeartBeat();
    ASSERT_EQ(2u, group->heartbeats.size());
    EXPECT_EQ(110, group->heartbeats[1].max);
}

TEST_F(ChannelSelect, ByteCountersFeedTheHeartbeatReport) {
    auto channel = makeChannel();
    KEY peerKey(0x0300007F, 0x3333, 4), stranger(0x0400007F, 1, 1), cdn;
    uint8_t id[20] = {'T', 'A', 'M', 'M', '0', '0', '0', '1'};
    channel->AddOnePeer(peerKey, 0x0300007F, 0x3333, true, 0, 1, id);
    channel->AddDownloadBytes(8084, cdn);
    channel->AddDownloadBytes(-8084, cdn);  // the speed window expiring: not a report count
    channel->AddDownloadBytes(4096, peerKey);
    channel->AddDownloadBytes(1024, stranger);
    channel->AddUploadBytes(3072, peerKey);
    auto* peer = static_cast<MemoryPeerGroup*>(channel->GetPeerGroup())->peer(peerKey);
    EXPECT_EQ(4096, peer->downloaded);
    EXPECT_EQ(3072, peer->uploaded);
    EXPECT_TRUE(channel->PeerHasZeroVersion(peerKey));
    EXPECT_EQ(1, channel->GetPeerVersion(peerKey));
    EXPECT_EQ(0, channel->GetPeerVersion(stranger));

    channel->ReportHeartBeat(true);
    auto beats = statis.of<ImmediateLogHeartbeat>(ImmediateLogItem::kHeartbeat);
    ASSERT_EQ(1u, beats.size());
    EXPECT_EQ("tag", beats[0]->playId);
    EXPECT_EQ(0, beats[0]->sequence);
    EXPECT_EQ(7, beats[0]->counters[0]);  // 8084 >> 10
    EXPECT_EQ(1, beats[0]->counters[6]);  // live peers
    EXPECT_EQ(5, beats[0]->counters[7]);  // (4096 + 1024) >> 10
    EXPECT_EQ(3, beats[0]->counters[8]);
    EXPECT_EQ(std::string("AB00000000000000000000000000000000000001"), std::string(beats[0]->hashText, 40));
    // Counters restart; not due again for 60 s unless forced.
    channel->ReportHeartBeat(false);
    TammAdvanceManualTick(60001);
    channel->ReportHeartBeat(false);
    beats = statis.of<ImmediateLogHeartbeat>(ImmediateLogItem::kHeartbeat);
    ASSERT_EQ(2u, beats.size());
    EXPECT_EQ(1, beats[1]->sequence);
    EXPECT_EQ(0, beats[1]->counters[0]);
    EXPECT_EQ(0, channel->DelOnePeer(peerKey));
    EXPECT_EQ(-1, channel->DelOnePeer(peerKey));
}

}  // namespace
