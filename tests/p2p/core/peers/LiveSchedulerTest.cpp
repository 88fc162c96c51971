// The live-peer scheduler and the handlers' checks, with the dispatch manager's sends and closes
// recorded and the engine clock manual: requests per download mode, runs broken by a missing
// piece, the request budget and its time-out, wrong lengths, and the tie-break between two
// connections of one pair of engines.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "p2p/core/base/thread.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/base/PeerId.h"
#include "tests/p2p/core/peers/LivePeerTestSupport.h"

using namespace livetest;

namespace {

const uint32_t kIp = inet_addr("127.0.0.1");

class RecordingDispatch : public CDispatchMgr {
public:
    RecordingDispatch() : CDispatchMgr(&pool) {}
    int SendData(DataMsg& msg) override {
        std::lock_guard<std::mutex> g(m);
        if (refuse) return -1;
        sent.push_back({msg.key, Bytes(msg.data, msg.data + msg.length)});
        return msg.length;
    }
    bool CloseConnection(const KEY& key) override {
        std::lock_guard<std::mutex> g(m);
        closed.insert(key);
        return true;
    }
    // The messages sent to `key` with this id.
    std::vector<Bytes> to(const KEY& key, uint8_t id) {
        std::lock_guard<std::mutex> g(m);
        std::vector<Bytes> out;
        for (auto& s : sent)
            if (s.key == key && s.bytes.size() > 4 && s.bytes[4] == id) out.push_back(s.bytes);
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> g(m);
        sent.clear();
    }
    struct Sent {
        KEY key;
        Bytes bytes;
    };
    CDataPool pool;
    std::mutex m;
    std::vector<Sent> sent;
    std::set<KEY> closed;
    bool refuse = false;  // every send fails whole
};

CDispatchMgrInterface* g_dispatch = nullptr;
ILivePeerGroup* MakeGroup(const HASH&) { return new CLivePeerGroup(g_dispatch); }

class LiveScheduler : public ::testing::Test {
protected:
    void SetUp() override {
        TammUseManualTick(5000000);
        g_dispatch = &dispatch;
        SetLivePeerGroupFactory(&MakeGroup);
        hash.data[0] = 0x5A;
        read = openChannel(channels, hash);
        ASSERT_GT(read, kStart);
        LivePeerLinks links;
        links.pool = &pool;
        links.cdn = &cdn;
        links.channels = &channels;
        links.dispatch = &dispatch;
        links.backlog = [this](const KEY&, uint8_t, SendBacklog& out) {
            out = backlog;
            return true;
        };
        handler.reset(new CLivePeerHandle(links));
        addPeer(peer, "TAMM0057AAAA00000001");
    }
    void TearDown() override {
        handler.reset();
        SetLivePeerGroupFactory(nullptr);
        g_dispatch = nullptr;
        TammSetTickSource(nullptr);
    }
    void addPeer(const KEY& key, const char* id) {
        pool.InsertKeyHash(key, hash);
        channels.AddOnePeer(hash, key, key.ip, key.port, false, 0, 1, reinterpret_cast<const uint8_t*>(id));
        channels.SetPeerStatus(hash, key, 2);
    }
    DataMsg msg(const KEY& key, Bytes& bytes) {
        DataMsg m;
        m.key = key;
        m.length = int32_t(bytes.size());
        m.family = DATAMSG_LIVE;
        m.transport = 1;
        m.data = bytes.data();
        return m;
    }
    // The peer announces every piece from `from` to `to` (both included) but those in `lacking`.
    void announce(int32_t from, int32_t to, std::set<int32_t> lacking = {}) {
        uint8_t map[kLiveMapBytes] = {};
        for (int32_t i = from; i <= to; ++i)
            if (!lacking.count(i)) setBit(map, i);
        Bytes beat = heartbeat(map, kStart, to, kStartup);
        handler->HdBitfield(msg(peer, beat));
    }
    std::vector<std::pair<uint32_t, uint32_t>> requests() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (auto& r : dispatch.to(peer, kLiveMsgRequest)) out.push_back({be32(r, 5), be32(r, 9)});
        return out;
    }
    bool dropped(const KEY& key) {
        AutoPtr<ILivePeer> p;
        AutoPtr<CChannel> channel;
        channels.FindChannel(hash, channel);
        return dispatch.closed.count(key) && !pool.IsKeyExist(key) && !channel->FindPeer(key, p);
    }

    // The peer asks for `count` pieces from `first`: the id of what it was answered, 0 for nothing.
    uint8_t ask(uint32_t first, uint32_t count) {
        dispatch.clear();
        Bytes request = run(kLiveMsgRequest, first, count);
        handler->HdRequest(msg(peer, request), true);
        std::lock_guard<std::mutex> g(dispatch.m);
        return dispatch.sent.empty() ? 0 : dispatch.sent.back().bytes[4];
    }
    void hold(int32_t from, int32_t to) {
        for (int32_t i = from; i <= to; ++i) ASSERT_TRUE(writePiece(channels, hash, i));
    }

    RecordingDispatch dispatch;
    FakePool pool;
    FakeCdn cdn;
    ModeChannels channels;
    std::unique_ptr<CLivePeerHandle> handler;
    HASH hash;
    int32_t read = 0;
    KEY peer{kIp, htons(6001), 11};
    SendBacklog backlog;  // what the peer's connection has not taken
};

}  // namespace

TEST_F(LiveScheduler, AHeartbeatAsksByTheDownloadMode) {
    const struct {
        int mode;
        std::vector<std::pair<uint32_t, uint32_t>> want;
    } cases[] = {
        {0, {}},  // the CDN only: the map is kept, nothing is asked
        {1, {{uint32_t(read), 4}}},
        {2, {{uint32_t(read), 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        channels.mode = c.mode;
        dispatch.clear();
        channels.DelOnePeer(hash, peer);
        addPeer(peer, "TAMM0057AAAA00000001");
        announce(read, read + 100);
        EXPECT_EQ(c.want, requests());
        AutoPtr<CChannel> channel;
        ASSERT_TRUE(channels.FindChannel(hash, channel));
        AutoPtr<ILivePeer> p;
        ASSERT_TRUE(channel->FindPeer(peer, p));
        uint8_t map[kLiveMapBytes];
        int32_t start, max, startup;
        p->GetPieceInfo(map, start, max, startup);
        EXPECT_EQ(read + 100, max);
        EXPECT_EQ(kStartup, startup);
        // Give the pieces back for the next case.
        for (auto& r : c.want)
            for (uint32_t i = 0; i < r.second; ++i) {
                channels.DelRequest(hash, int32_t(r.first + i));
                channels.SetRequestBit(hash, int32_t(r.first + i), false);
            }
    }
}

TEST_F(LiveScheduler, ARunBrokenByAMissingPieceAsksForOnePiece) {
    channels.mode = 2;
    announce(read, read + 50, {read + 1});
    ASSERT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{uint32_t(read), 1}}), requests());
    // The piece that broke the run was given back: the next call starts there, with the 7
    // slots left.
    dispatch.clear();
    EXPECT_EQ(7, handler->P2pDownNextPiece(hash, peer, 8));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{uint32_t(read + 2), 7}}), requests());
    EXPECT_EQ(0, handler->P2pDownNextPiece(hash, peer, 8));  // all 8 slots taken
}

TEST_F(LiveScheduler, TheBudgetComesBackWithAnswersTimeOutsAndTheChannelTimer) {
    channels.mode = 2;
    announce(read, read + 50);
    ASSERT_EQ(1u, requests().size());
    EXPECT_EQ(0, channels.GetFreeRequestCount(hash, peer));
    dispatch.clear();
    announce(read, read + 50);
    EXPECT_TRUE(requests().empty());  // all 8 outstanding

    // The answer to the first two: written, two slots back, and the peer asked again at once.
    Bytes two = pieceMsg(uint32_t(read), 2);
    handler->HdPieceResp(msg(peer, two));
    EXPECT_TRUE(holds(channels, hash, read));
    EXPECT_TRUE(holds(channels, hash, read + 1));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{uint32_t(read + 8), 2}}), requests());
    EXPECT_EQ(int64_t(2 * kLivePieceSize), pool.down.load());

    // A 205 for the rest of the first run frees those pieces and slots.
    dispatch.clear();
    Bytes timeout = run(kLiveMsgTimeOut, uint32_t(read + 2), 6);
    handler->HdPieceTimeOut(msg(peer, timeout));
    EXPECT_EQ(6, channels.GetFreeRequestCount(hash, peer));
    EXPECT_EQ(6, handler->P2pDownNextPiece(hash, peer, 8));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{uint32_t(read + 2), 6}}), requests());

    // Unanswered for more than 5000 ms: the channel timer gives pieces and slots back, and a
    // late answer is verified and discarded, and not counted as received.
    TammAdvanceManualTick(5001);
    channels.DelAllTimeOutRequest();
    EXPECT_EQ(8, channels.GetFreeRequestCount(hash, peer));
    int64_t before = pool.down.load();
    Bytes late = pieceMsg(uint32_t(read + 2), 1);
    handler->HdPieceResp(msg(peer, late));
    EXPECT_FALSE(holds(channels, hash, read + 2));
    EXPECT_EQ(before, pool.down.load());
    EXPECT_FALSE(dispatch.closed.count(peer));
}

TEST_F(LiveScheduler, DownNextPieceSplitsBetweenTheCdnAndThePeer) {
    announce(read, read + 50);  // mode from the channel: 0, nothing asked yet
    const struct {
        int mode;
        std::vector<FakeCdn::Call> cdnCalls;
        uint32_t peerCount;
    } cases[] = {{0, {{8, false}}, 0}, {1, {{4, false}}, 4}, {2, {}, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        channels.mode = c.mode;
        cdn.calls.clear();
        dispatch.clear();
        channels.DelAllTimeOutRequest();
        EXPECT_EQ(0, handler->DownNextPiece(peer, 1));
        EXPECT_EQ(c.cdnCalls, cdn.calls);
        auto r = requests();
        if (c.peerCount == 0) {
            EXPECT_TRUE(r.empty());
        } else {
            ASSERT_EQ(1u, r.size());
            EXPECT_EQ(c.peerCount, r[0].second);
        }
        TammAdvanceManualTick(5001);
    }
    EXPECT_EQ(-1, handler->DownNextPiece(KEY(kIp, htons(9), 99), 1));
}

TEST_F(LiveScheduler, MessagesOfTheWrongLengthDropTheConnection) {
    const struct {
        const char* what;
        Bytes bytes;
        void (CLivePeerHandle::*handle)(const DataMsg&);
    } cases[] = {
        {"heartbeat of 420 bytes", Bytes(420, 0), &CLivePeerHandle::HdBitfield},
        {"time-out of 14 bytes", Bytes(14, 0), &CLivePeerHandle::HdPieceTimeOut},
        {"key frame of 10 bytes", Bytes(10, 0), &CLivePeerHandle::HdKeyFrameRsp},
        {"connected of 7 bytes", Bytes(7, 0), &CLivePeerHandle::HdConnected},
    };
    int n = 0;
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        KEY key(kIp, htons(7000 + n), 100 + n);
        ++n;
        addPeer(key, "TAMM0057BBBB00000002");
        WriteBe32(c.bytes.data(), uint32_t(c.bytes.size() - 4));
        c.bytes[4] = 1;
        ((*handler).*(c.handle))(msg(key, c.bytes));
        EXPECT_TRUE(dropped(key));
    }
    KEY key(kIp, htons(7100), 200);
    addPeer(key, "TAMM0057CCCC00000003");
    Bytes shortRequest(12, 0);
    handler->HdRequest(msg(key, shortRequest), true);
    EXPECT_TRUE(dropped(key));
    // A well-formed key-frame answer changes nothing.
    Bytes keyFrame(9, 0);
    WriteBe32(keyFrame.data(), 5);
    keyFrame[4] = kLiveMsgKeyFrame;
    handler->HdKeyFrameRsp(msg(peer, keyFrame));
    EXPECT_FALSE(dispatch.closed.count(peer));
}

// Answers wait behind what the peer's connection has not taken only up to a bound: past it the
// peer is served nothing (no piece read, not even a 205) until its connection drains, and
// dropped when it keeps asking meanwhile or its connection takes nothing for 10 s.
TEST_F(LiveScheduler, APeerWhoseConnectionDoesNotDrainIsServedNoMoreThenDropped) {
    hold(read, read + 62);
    const uint32_t eight = kLivePieceHead + 8 * kLivePieceSize;
    const struct {
        const char* what;
        uint32_t waiting;
        uint64_t stalledMs;
        uint32_t count;
        uint8_t answer;
    } cases[] = {
        {"nothing waits", 0, 0, 63, kLiveMsgPiece},
        {"the answer fits behind what waits", kLiveQueuedAnswerBytes - eight, 9999, 8, kLiveMsgPiece},
        {"it does not", kLiveQueuedAnswerBytes - eight + 1, 0, 8, 0},
        {"a refusal neither", kLiveQueuedAnswerBytes, 0, 64, 0},
        {"drained again", 0, 0, 8, kLiveMsgPiece},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        backlog.bytes = c.waiting;
        backlog.stalledMs = c.stalledMs;
        EXPECT_EQ(c.answer, ask(uint32_t(read), c.count));
        EXPECT_FALSE(dispatch.closed.count(peer));
    }
    // Served once more, then asking on while nothing drains costs the connection.
    backlog.bytes = 400000;
    for (int i = 0; i < kLiveUnservedDrop; ++i) EXPECT_EQ(0, ask(uint32_t(read), 63)) << i;
    EXPECT_FALSE(dispatch.closed.count(peer));
    EXPECT_EQ(0, ask(uint32_t(read), 63));
    EXPECT_TRUE(dropped(peer));

    // Bytes that have not moved for 10 s: the next request or heartbeat drops the peer.
    const KEY second(kIp, htons(6002), 12), third(kIp, htons(6003), 13);
    addPeer(second, "TAMM0057AAAA00000002");
    addPeer(third, "TAMM0057AAAA00000003");
    backlog.bytes = 100;
    backlog.stalledMs = kLiveStallDropMs;
    Bytes request = run(kLiveMsgRequest, uint32_t(read), 1);
    handler->HdRequest(msg(second, request), true);
    EXPECT_TRUE(dropped(second));
    uint8_t map[kLiveMapBytes] = {};
    Bytes beat = heartbeat(map, kStart, read, kStartup);
    handler->HdBitfield(msg(third, beat));
    EXPECT_TRUE(dropped(third));
}

// Each peer's pieces come out of a budget of 4 MiB a second with a burst of a whole window: a
// viewer asking at a stream's rate and a newcomer taking everything a channel holds at once are
// never refused; a peer that asks on faster is answered with 205 and served again as the budget
// refills. Only answers that left count as sent.
TEST_F(LiveScheduler, TheUploadBudgetRefusesOnlyBeyondRateAndBurst) {
    hold(read, read + 7);
    const uint32_t eight = kLivePieceHead + 8 * kLivePieceSize;
    const int burst = int(kLiveUploadBurstBytes / eight);
    // What a second adds to what the burst left.
    const int perSecond = int((kLiveUploadBurstBytes % eight + kLiveUploadBytesPerSecond) / eight);
    // A viewer at 16 Mbit/s for a minute, in 8-piece answers.
    for (int ms = 0; ms < 60000; ms += 32) {
        ASSERT_EQ(kLiveMsgPiece, ask(uint32_t(read), 8)) << ms << " ms in";
        TammAdvanceManualTick(32);
    }
    TammAdvanceManualTick(60000);  // the budget is full again
    // A newcomer catching up: a whole window of answers at once.
    for (int i = 0; i < burst; ++i) ASSERT_EQ(kLiveMsgPiece, ask(uint32_t(read), 8)) << i;
    EXPECT_EQ(kLiveMsgTimeOut, ask(uint32_t(read), 8));
    TammAdvanceManualTick(1000);
    for (int i = 0; i < perSecond; ++i) ASSERT_EQ(kLiveMsgPiece, ask(uint32_t(read), 8)) << i;
    EXPECT_EQ(kLiveMsgTimeOut, ask(uint32_t(read), 8));
    EXPECT_FALSE(dispatch.closed.count(peer));

    // Refused sends count nothing as sent and give the budget back.
    AutoPtr<CChannel> channel;
    ASSERT_TRUE(channels.FindChannel(hash, channel));
    const int64_t up = pool.up.load();
    const uint64_t sent = channel->GetTotalSentBytes();
    EXPECT_EQ(up, int64_t(sent));
    TammAdvanceManualTick(60000);
    dispatch.refuse = true;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, ask(uint32_t(read), 8));
    EXPECT_EQ(up, pool.up.load());
    EXPECT_EQ(sent, channel->GetTotalSentBytes());
    dispatch.refuse = false;
    for (int i = 0; i < burst; ++i) ASSERT_EQ(kLiveMsgPiece, ask(uint32_t(read), 8)) << i;
}

TEST_F(LiveScheduler, TwoEnginesConnectingAtOnceKeepOneConnection) {
    // This engine opened `ours` to the peer named by the tracker; before its answer came, the
    // same peer's own connection arrives with its handshake.
    const char* peerId = "TAMM0057MMMM00000005";
    const struct {
        const char* own;
        bool incomingKept;
    } cases[] = {
        {"TAMM0057ZZZZ00000009", true},   // our tail is higher: the peer's connection survives
        {"TAMM0057AAAA00000001", false},  // ours is lower: ours survives, the new one is closed
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.own);
        SetOwnPeerId(reinterpret_cast<const uint8_t*>(c.own));
        KEY ours(kIp, htons(8000 + n), 300 + n), incoming(kIp, htons(8100 + n), 400 + n);
        ++n;
        pool.InsertKeyHash(ours, hash);
        channels.AddOnePeer(hash, ours, ours.ip, ours.port, false, 0, 1, reinterpret_cast<const uint8_t*>(peerId));
        channels.SetPeerStatus(hash, ours, 1);
        Bytes hs = handshake(hash, peerId);
        handler->HdHandShake(msg(incoming, hs));
        EXPECT_EQ(c.incomingKept, dropped(ours));
        EXPECT_EQ(c.incomingKept, pool.IsKeyExist(incoming));
        EXPECT_EQ(c.incomingKept ? 2 : -1, channels.GetPeerStatus(hash, incoming));
        EXPECT_EQ(!c.incomingKept, dispatch.closed.count(incoming) == 1);
        channels.DelOnePeer(hash, ours);
        channels.DelOnePeer(hash, incoming);
    }
    // With the known peer handshaken, a second connection is a duplicate, whatever the ids.
    SetOwnPeerId(reinterpret_cast<const uint8_t*>("TAMM0057ZZZZ00000009"));
    KEY done(kIp, htons(8200), 500), again(kIp, htons(8201), 501);
    addPeer(done, peerId);
    Bytes hs = handshake(hash, peerId);
    handler->HdHandShake(msg(again, hs));
    EXPECT_TRUE(dispatch.closed.count(again));
    EXPECT_FALSE(dispatch.closed.count(done));
    ClearOwnPeerId();
}
