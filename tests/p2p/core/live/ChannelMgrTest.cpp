// The channel table: fixed results for a missing channel, creation, closing, reads through the
// table and the periodic pass.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ChannelTestSupport.h"
#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/live/ChannelMgr.h"

using namespace channeltest;

namespace {

class ChannelMgrTable : public ChannelWorld {};

TEST_F(ChannelMgrTable, MissingChannelResults) {
    CChannelMgr mgr;
    HASH none;
    KEY key(1, 2, 3);
    uint8_t map[kChannelMapBytes] = {}, sha[20] = {}, id[20] = {};
    std::vector<uint8_t> buffer(kLivePieceSize);
    int32_t len = kLivePieceSize, index = 0, value = 5;
    uint64_t big = 9;
    uint32_t out = 0;
    std::string text;
    std::list<HASH> all;

    EXPECT_FALSE(mgr.IsChannelExist(none));
    EXPECT_FALSE(mgr.IsPeerIdExist(none, id));
    EXPECT_EQ(-1, mgr.SetPeerId(none, key, id));
    EXPECT_FALSE(mgr.SetPeerBitField(none, key, map));
    EXPECT_FALSE(mgr.AddOnePeer(none, key, 1, 2, true, 0, 1, id));
    EXPECT_EQ(-1, mgr.GetPeerStatus(none, key));
    EXPECT_FALSE(mgr.SetPeerStatus(none, key, 2));
    EXPECT_EQ(-1, mgr.GetStartIndex(none));
    EXPECT_EQ(-1, mgr.GetMaxWriteIndex(none));
    EXPECT_EQ(-1, mgr.GetStartupTime(none));
    EXPECT_EQ(-1, mgr.GetBitField(none, map));
    EXPECT_EQ(-1, mgr.UpdatePeerBitField(none, key, map, 0, 1, 1, 1));
    EXPECT_EQ(-1, mgr.UpdateBitField(none, 0, 1, 1, 1, true, false));
    EXPECT_FALSE(mgr.WritePiece(none, 0, sha, buffer.data()));
    EXPECT_FALSE(mgr.ReadPieceForUpload(none, 0, sha, buffer.data()));
    EXPECT_EQ(-1, mgr.GetDownLoadNextPiece(none, key));
    EXPECT_EQ(-1, mgr.GetCdnNextPiece(none));
    EXPECT_EQ(0, mgr.ChangeRequestCount(none, key, true));
    EXPECT_EQ(0, mgr.AddRequest(none, key, 1));
    EXPECT_EQ(0, mgr.GetFreeRequestCount(none, key));
    EXPECT_EQ(0, mgr.DelRequest(none, 1));
    EXPECT_FALSE(mgr.IsRequestFrom(none, key, 1));
    EXPECT_FALSE(mgr.PeerExists(none, key));
    EXPECT_EQ(-1, mgr.SetRequestBit(none, 1, true));
    EXPECT_EQ(-1, mgr.DelOnePeer(none, key));
    AutoPtr<CChannel> found;
    EXPECT_FALSE(mgr.FindChannel(none, found));
    EXPECT_EQ(0, mgr.GetChannelCount());
    EXPECT_EQ(0, mgr.GetPeerCount(none));
    EXPECT_EQ(0, mgr.GetAllChannelHash(all));
    EXPECT_TRUE(all.empty());
    EXPECT_FALSE(mgr.PeerHasZeroVersion(none, key));
    EXPECT_EQ(3, mgr.GetChannelState(none));
    EXPECT_EQ(-1, mgr.ReadData(none, buffer.data(), &len, &index));
    EXPECT_EQ(-1, mgr.ReadMetaData(none, buffer.data(), &len));
    EXPECT_EQ(0, mgr.GetPeerVersion(none, key));
    EXPECT_EQ(-1, mgr.SetMetaData(none, buffer.data(), &len));
    EXPECT_EQ(-1, mgr.GetMetaData(none, buffer.data(), &len));
    EXPECT_EQ(-1, mgr.GetMetaDataLen(none));
    EXPECT_FALSE(mgr.HasBuffer(none));
    EXPECT_EQ(0u, mgr.GetRate(none));
    EXPECT_EQ(-1, mgr.GetMode(none));
    EXPECT_EQ(-1, mgr.CancelRequest(none, &value));
    EXPECT_EQ("", mgr.GetUrl(none));
    EXPECT_FALSE(mgr.Get302Url(none, text));
    EXPECT_EQ(0u, mgr.IncCreateCount(none));
    EXPECT_FALSE(mgr.GetCdnUrl(none, text));
    EXPECT_FALSE(mgr.CheckP2pStarted(none));
    EXPECT_FALSE(mgr.NeedGetNearestKeyframeIndex(none, &out));
    // The "nothing" operations leave no channel behind.
    mgr.DeleteChannel(none);
    mgr.SetChannelState(none, 1);
    mgr.SetHeadOffset(none, &big);
    mgr.SetHeadTime(none, &big);
    mgr.SetHeadIndex(none, &value);
    mgr.SetMaxIdx(none, &value);
    mgr.Set302Url(none, "http://x/");
    mgr.SetCdnUrl(none, "http://x/");
    mgr.ClearKeyFrameFlag(none);
    mgr.SetNearestKeyframeIndex(none, 3);
    mgr.SetPlayingTimepoint(none, 10);
    mgr.SetPlaySuccess(none);
    mgr.SetPlayNotSmooth(none);
    mgr.AddDownloadBytes(none, key, 100);
    EXPECT_EQ(0, mgr.GetChannelCount());
}

TEST_F(ChannelMgrTable, ExistingChannelOperations) {
    CChannelMgr mgr;
    EXPECT_TRUE(mgr.CreateChannel(hash, "http://live.example/a.flv", "tag"));
    EXPECT_EQ(0, mgr.GetChannelState(hash));
    mgr.SetChannelState(hash, 1);
    std::string meta = testsupport::metaDataTag({});
    int32_t len = int32_t(meta.size());
    mgr.SetMetaData(hash, reinterpret_cast<const uint8_t*>(meta.data()), &len);
    // Creating it again keeps the channel and its data.
    EXPECT_TRUE(mgr.CreateChannel(hash, "http://live.example/a.flv?other=1", "tag2"));
    EXPECT_EQ(1, mgr.GetChannelCount());
    EXPECT_TRUE(mgr.HasBuffer(hash));
    EXPECT_EQ("http://live.example/a.flv", mgr.GetUrl(hash));
    EXPECT_EQ(1, mgr.GetChannelState(hash));

    // Reads: short or missing buffers ask for 8084; a channel not started yet gives 0, not -1.
    std::vector<uint8_t> buffer(4096);
    int32_t size = 4096, index = 0;
    EXPECT_EQ(-2, mgr.ReadData(hash, buffer.data(), &size, &index));
    EXPECT_EQ(kLivePieceSize, size);
    size = 9000;
    EXPECT_EQ(-2, mgr.ReadData(hash, nullptr, &size, &index));
    EXPECT_EQ(kLivePieceSize, size);
    buffer.resize(kLivePieceSize);
    EXPECT_EQ(0, mgr.ReadData(hash, buffer.data(), &size, &index));
    size = 100;
    EXPECT_EQ(-2, mgr.ReadMetaData(hash, buffer.data(), &size));
    EXPECT_EQ(kLivePieceSize, size);
    EXPECT_EQ(0, mgr.ReadMetaData(hash, buffer.data(), &size));

    // Redirect count and URLs.
    EXPECT_EQ(1u, mgr.IncCreateCount(hash));
    EXPECT_EQ(2u, mgr.IncCreateCount(hash));
    std::string url;
    EXPECT_FALSE(mgr.GetCdnUrl(hash, url));
    mgr.SetCdnUrl(hash, "http://cdn.example:1928/live/hash/abc?enc=base64");
    EXPECT_TRUE(mgr.GetCdnUrl(hash, url));
    EXPECT_EQ(1u, mgr.IncCreateCount(hash));  // a CDN URL starts the count again
    mgr.Set302Url(hash, nullptr);
    EXPECT_FALSE(mgr.Get302Url(hash, url));
    int32_t pick = 5;
    EXPECT_EQ(-1, mgr.CancelRequest(hash, &pick));  // always -1
}

TEST_F(ChannelMgrTable, CloseAllChannelExcept) {
    CChannelMgr mgr;
    HASH other;
    other.data[0] = 0x01;
    mgr.CreateChannel(hash, "http://a/", "a");
    mgr.CloseAllChannelExcept(&hash);  // the only channel is kept
    EXPECT_TRUE(mgr.IsChannelExist(hash));
    EXPECT_TRUE(pool.deleted.empty());
    mgr.CreateChannel(other, "http://b/", "b");
    mgr.CloseAllChannelExcept(&hash);
    EXPECT_FALSE(mgr.IsChannelExist(other));
    ASSERT_EQ(1u, pool.deleted.size());
    EXPECT_TRUE(pool.deleted[0] == other);
    mgr.CreateChannel(other, "http://b/", "b");
    mgr.CloseAllChannelExcept(nullptr);
    EXPECT_EQ(0, mgr.GetChannelCount());
    ASSERT_EQ(3u, pool.deleted.size());
    EXPECT_TRUE(pool.deleted[1] == other);  // table order: other (0x01...) before hash (0xAB...)
    EXPECT_TRUE(pool.deleted[2] == hash);
    // Every closed channel sent its last heartbeat report.
    EXPECT_EQ(3u, statis.of<ImmediateLogHeartbeat>(ImmediateLogItem::kHeartbeat).size());
}

TEST_F(ChannelMgrTable, ADeletedChannelLivesWhileAReaderHoldsIt) {
    CChannelMgr mgr;
    mgr.CreateChannel(hash, "http://a/", "a");
    AutoPtr<CChannel> held;
    ASSERT_TRUE(mgr.FindChannel(hash, held));
    mgr.DeleteChannel(hash);
    EXPECT_FALSE(mgr.IsChannelExist(hash));
    EXPECT_TRUE(statis.of<ImmediateLogHeartbeat>(ImmediateLogItem::kHeartbeat).empty());
    std::string meta = testsupport::metaDataTag({});
    int32_t len = int32_t(meta.size());
    EXPECT_EQ(0, held->SetMetaData(reinterpret_cast<const uint8_t*>(meta.data()), &len));  // still usable
    held = nullptr;
    EXPECT_EQ(1u, statis.of<ImmediateLogHeartbeat>(ImmediateLogItem::kHeartbeat).size());
}

TEST_F(ChannelMgrTable, PeriodicPassRunsOnlyRunningChannels) {
    CChannelMgr mgr;
    HASH paused;
    paused.data[0] = 0x02;
    mgr.CreateChannel(hash, "http://a/", "a");
    mgr.CreateChannel(paused, "http://b/", "b");
    mgr.SetChannelState(hash, 1);
    mgr.SetChannelState(paused, 2);
    TammAdvanceManualTick(3001);
    mgr.OnTimer();
    ASSERT_EQ(1u, pool.queued.size());
    EXPECT_TRUE(pool.queued[0] == hash);
    // While the agent has a download of the channel nothing more is queued.
    agent.downloading = true;
    TammAdvanceManualTick(3001);
    mgr.OnTimer();
    EXPECT_EQ(1u, pool.queued.size());
}

TEST_F(ChannelMgrTable, PeerOperationsGoThroughTheChannelsPeerTable) {
    CChannelMgr mgr;
    mgr.CreateChannel(hash, "http://a/", "a");
    mgr.SetChannelState(hash, 1);
    KEY key(0x0500007F, 0x4444, 9);
    uint8_t id[20] = {'T', 'A', 'M', 'M', '0', '0', '4', '2', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'y'};
    EXPECT_TRUE(mgr.AddOnePeer(hash, key, 0x0500007F, 0x4444, true, 1, 1, id));
    EXPECT_TRUE(mgr.IsPeerIdExist(hash, id));
    EXPECT_TRUE(mgr.PeerExists(hash, KEY(0x0500007F, 0x4444, 77)));  // address and port only
    EXPECT_TRUE(mgr.SetPeerStatus(hash, key, 2));
    EXPECT_EQ(2, mgr.GetPeerStatus(hash, key));
    EXPECT_EQ(42, mgr.GetPeerVersion(hash, key));
    EXPECT_EQ(1, mgr.GetPeerCount(hash));
    mgr.ChangeRequestCount(hash, key, true);
    EXPECT_EQ(7, mgr.GetFreeRequestCount(hash, key));
    // A peer heartbeat on another stream updates the peer but not the channel.
    EXPECT_EQ(-1, mgr.UpdatePeerBitField(hash, key, nullptr, 0, 99, 0, 100));
    EXPECT_EQ(-1, mgr.GetDownLoadNextPiece(hash, key));  // not started: start-up times differ
    EXPECT_EQ(0, mgr.DelOnePeer(hash, key));
    EXPECT_EQ(-1, mgr.GetPeerStatus(hash, key));
}

TEST_F(ChannelMgrTable, FreeInstanceClosesItsChannels) {
    CChannelMgrInterface* mgr = CChannelMgrInterface::Instance();
    EXPECT_EQ(mgr, CChannelMgrInterface::Instance());
    mgr->CreateChannel(hash, "http://a/", "a");
    CChannelMgrInterface::FreeInstance();
    EXPECT_EQ(1u, statis.of<ImmediateLogHeartbeat>(ImmediateLogItem::kHeartbeat).size());
    CChannelMgrInterface::FreeInstance();  // nothing left: harmless
}

// Pieces stored in one run wake the server once: a thread's notices are held while a batch lives
// on it (nested too) and given once at the end; none held, none given; other threads are not held.
TEST(ChannelNotices, ABatchGivesItsThreadsNoticesOnceAtItsEnd) {
    struct Counter : ChannelLinks::IChannelDataListener {
        std::atomic<int> calls{0};
        void OnChannelData() override { ++calls; }
    } counter;
    ChannelLinks::SetDataListener(&counter);
    ChannelLinks::NotifyChannelData();
    EXPECT_EQ(1, counter.calls.load());
    {
        ChannelLinks::NoticeBatch outer;
        ChannelLinks::NotifyChannelData();
        {
            ChannelLinks::NoticeBatch inner;
            ChannelLinks::NotifyChannelData();
        }
        std::thread([] { ChannelLinks::NotifyChannelData(); }).join();
        EXPECT_EQ(2, counter.calls.load());  // only the other thread's
    }
    EXPECT_EQ(3, counter.calls.load());
    { ChannelLinks::NoticeBatch empty; }
    EXPECT_EQ(3, counter.calls.load());
    ChannelLinks::ClearDataListener(&counter);
}

}  // namespace
