// The task peer-wire handler over a recording dispatch manager, a pool of key bindings and a
// task side that keeps its peers in a real CPeerGroup: handshakes, the checks that close
// a connection, serving only verified pieces, the serving window, block requests and time-outs.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <dirent.h>
#include <fstream>
#include <list>
#include <sstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/net/MsgLimitLayer.h"
#include "p2p/core/net/Scrambler.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/tasks/DownloadPeer.h"
#include "p2p/core/peers/PeerWire.h"
#include "p2p/core/peers/MsgHandle.h"
#include "p2p/core/services/MinerFlowCounter.h"
#include "p2p/core/tasks/TaskMgrLinks.h"
#include "tests/support/TempDir.h"

using namespace peerwire;

namespace {

// In network byte order and outside the private LAN ranges, so the handler applies the rate limits
// to this peer.
const uint32_t kPublicIp = inet_addr("198.51.100.7");

class RecordingDispatch : public CDispatchMgr {
public:
    RecordingDispatch() : CDispatchMgr(&pool) {}
    // Copies the bytes, so a test can look at them after the handler has let go of its buffer.
    // With refuse set, nothing is recorded and -1 plays a failed send.
    int SendData(DataMsg& msg) override {
        if (refuse) return -1;
        sent.push_back({msg.key, Bytes(msg.data, msg.data + msg.length)});
        return msg.length;
    }
    bool CloseConnection(const KEY& key) override {
        closed.insert(key);
        return true;
    }
    struct Sent {
        KEY key;
        Bytes bytes;
    };
    CDataPool pool;
    std::vector<Sent> sent;
    // A set of connections, so closing one twice looks the same as closing it once. Entries stay
    // until a test clears them, even if the same key is accepted again.
    std::set<KEY> closed;
    bool refuse = false;
};

class Pool : public IPeerWirePool {
public:
    bool GetHashByKey(const KEY& key, HASH& out) override {
        auto it = bound.find(key);
        if (it == bound.end()) return false;
        out = it->second;
        return true;
    }
    // Returns false and keeps the old hash when the key is already bound, since emplace does not
    // overwrite.
    bool InsertKeyHash(const KEY& key, const HASH& hash) override { return bound.emplace(key, hash).second; }
    void DelKeyHash(const KEY& key) override { bound.erase(key); }
    void AddDownBytes(int32_t n) override { down += n; }
    void AddUpBytes(int32_t n) override { up += n; }
    void SendHaveToPeers(const HASH&, uint32_t index) override { haves.push_back(index); }
    bool IsUploadPaused() override { return false; }
    void AddTimeoutKey(const KEY&, uint8_t) override { ++timeoutKeys; }
    void AddWaitPieceKey(const KEY&) override { ++waitKeys; }
    bool IsUpLimit(const HASH&) override { return upLimit; }
    bool IsDownLimit(const HASH&) override { return downLimit; }
    bool upLimit = false, downLimit = false;
    std::map<KEY, HASH> bound;
    int32_t down = 0, up = 0;
    std::vector<uint32_t> haves;
    int timeoutKeys = 0, waitKeys = 0;
};

// One task of 10 pieces of 32 KiB (the last 10000 bytes), peers in a CPeerGroup.
class Tasks : public ITaskMgr {
public:
    Tasks() : group(&miners) {
        // Every piece but number 3 is verified. GetTaskBitField must say the same: 0xEF 0xC0 is
        // 1110 1111 11 for pieces 0 to 9, highest bit first, with the six spare bits zero. Change
        // both together.
        for (uint32_t i = 0; i < 10; ++i) verified.insert(i);
        verified.erase(3);
    }
    bool IsTaskExist(const HASH& h) override { return h == hash; }
    int GetTaskStatus(const HASH& h) override { return h == hash ? 1 : -1; }
    bool IsTaskFinished(const HASH&) override { return false; }
    int GetTaskType(const HASH&) override { return 12; }
    int GetPeerCount(const HASH&, int kind) override { return group.GetPeerCount(kind); }
    int GetDownloadMode(const HASH&) override { return 0; }
    bool CheckNeedPeers(const HASH&) override { return false; }
    void SetPeersRequested(const HASH&, bool) override {}
    uint64_t GetNextDownPos(const HASH&) override { return 0; }
    void CancelPeerRequest(const HASH&, const KEY&, uint32_t index, uint32_t, uint32_t) override {
        cancelled.push_back(index);
        // Cancelling gives the request slot back. The guard keeps the count from going below zero
        // when a test cancels more requests than it made, as the seven time-outs do.
        if (outstanding > 0) --outstanding;
    }
    void UpdateDownPacing(const HASH&, int32_t) override {}
    void UpdateUpPacing(const HASH&, int32_t) override {}
    int DelOnePeer(const HASH&, const KEY& key) override { return group.DelOnePeer(key, nullptr, nullptr); }
    int GetPeerStatus(const HASH& h, const KEY& key) override {
        AutoPtr<CPeer> p;
        return h == hash && group.FindPeer(key, p) ? p->GetStatus() : -1;
    }
    bool PeerNeedPiece(const HASH&, const KEY&, uint32_t) override { return false; }
    bool HasUpLimit(const HASH&) override { return false; }
    bool HasDownLimit(const HASH&) override { return false; }
    void OnTimer() override {}
    bool IsUploadLimited(const HASH&) override { return false; }
    bool IsDownloadLimited(const HASH&) override { return false; }

    bool GetPeerKeyById(const HASH&, const uint8_t id[20], KEY& out) override {
        // The group looks peers up by the last 12 bytes of the id, so the first eight, "TAMM" and
        // the version digits, play no part in finding a duplicate.
        return group.GetPeerKeyById(id + 8, out);
    }
    int AddOnePeer(const HASH&, const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t nat, uint8_t conn,
                   const uint8_t id[20], int kind) override {
        return group.AddOnePeer(key, ip, port, flag, nat, conn, id, kind);
    }
    AutoPtr<CPeer> peer(const KEY& key) {
        AutoPtr<CPeer> p;
        group.FindPeer(key, p);
        return p;
    }
    int GetPeerProtocol(const HASH&, const KEY& key) override {
        auto p = peer(key);
        return p ? p->GetVendorPeer() : 0;
    }
    void SetPeerProtocol(const HASH&, const KEY& key, int protocol) override {
        auto p = peer(key);
        // Protocol 1 is recorded by writing "TAMM" over the first four bytes of the peer's id,
        // keeping the rest. Any other protocol leaves the id alone.
        if (p && protocol == 1) {
            uint8_t id[20];
            p->GetPeerId(id);
            std::memcpy(id, "TAMM", 4);
            p->SetPeerId(id);
        }
    }
    void SetPeerId(const HASH&, const KEY& key, const uint8_t id[20]) override {
        if (auto p = peer(key)) p->SetPeerId(id);
    }
    void SetPeerStatus(const HASH&, const KEY& key, int status) override {
        if (auto p = peer(key)) p->SetStatus(status);
    }
    int GetPeerVersion(const HASH&, const KEY& key) override {
        auto p = peer(key);
        return p ? p->GetVersion() : 0;
    }
    bool LoadSeedFile(const HASH&) override { return hasMeta; }
    bool GetTaskShape(const HASH&, uint32_t& count, uint32_t& length, uint64_t& size) override {
        count = 10;
        length = 32768;
        // The last piece is shorter than the others: 10000 bytes rather than 32768. The bounds
        // tests on piece 9 depend on this size.
        size = 9 * 32768ull + 10000;
        return true;
    }
    bool GetTaskBitField(const HASH&, std::vector<uint8_t>& out) override {
        out = {0xEF, 0xC0};
        return true;
    }
    bool HasVerifiedPiece(const HASH&, uint32_t index) override { return verified.count(index) != 0; }
    void SetPeerBitField(const HASH&, const KEY& key, const uint8_t* bits, uint32_t n) override {
        if (auto p = peer(key)) p->SetBitField(bits, int32_t(n));
    }
    void SetPeerHave(const HASH&, const KEY& key, uint32_t index) override {
        if (auto p = peer(key)) p->SetBit(index);
    }
    int32_t ReadPiece(const HASH&, uint64_t offset, uint8_t* out, uint32_t length) override {
        // Each byte is the low byte of its position in the task, so a test can work out the
        // expected block without stored data.
        for (uint32_t i = 0; i < length; ++i) out[i] = uint8_t(offset + i);
        return int32_t(length);
    }
    int WritePieceData(const HASH&, const KEY&, const uint8_t*, uint32_t, uint32_t index, uint32_t) override {
        if (outstanding > 0) --outstanding;
        // The index picks the outcome: a block of piece 5 completes the piece (1), one of piece 7
        // finds the disk full (-3), and others are simply stored (0). The slot is freed in each
        // case.
        return index == 5 ? 1 : index == 7 ? -3 : 0;
    }
    bool GetSeedData(const HASH&, std::vector<uint8_t>& out) override {
        out = seed;
        return true;
    }
    bool SaveTorrentFile(const HASH&, const uint8_t* data, uint32_t length) override {
        saved.assign(data, data + length);
        return true;
    }
    // The seed has a zero byte and 0xFF near its end, so code that treats metainfo as text would
    // lose the tail and fail the comparison.
    Bytes seed = Bytes{'d', '4', ':', 'i', 'n', 'f', 'o', 'd', 'e', 'e', 0x00, 0xFF, 0x7A};
    Bytes saved;
    // At most two requests may be outstanding per task here; the key is not looked at, so peers
    // share the two slots.
    int GetFreeRequestSlots(const HASH&, const KEY&) override { return outstanding >= 2 ? 0 : 2 - outstanding; }
    int DownNextPiece(const HASH&, const KEY&, uint8_t request[17]) override {
        // Hands out consecutive blocks of piece 3, the unverified one: the first call begins at 0,
        // the second at kBlockSize. The counter next is never turned back, so no block is given
        // twice.
        Bytes r = BuildRequest(3, uint32_t(next++) * kBlockSize, kBlockSize);
        std::memcpy(request, r.data(), 17);
        ++outstanding;
        return 0;
    }
    int IncPeerTimeout(const HASH&, const KEY&) override { return ++timeouts; }

    HASH hash;
    bool hasMeta = true;
    std::set<uint32_t> verified;
    std::vector<uint32_t> cancelled;
    int outstanding = 0, next = 0, timeouts = 0;
    // Declared before group, whose constructor is given its address, so it is built first and
    // destroyed last.
    CMinerFlowCounter miners;
    CPeerGroup group;
};

struct MsgHandleTest : ::testing::Test {
    MsgHandleTest() {
        // The task's hash is the bytes 0x40 to 0x53. The links below hold pointers into this
        // fixture, and handler is declared after limits, dispatch, pool and tasks so that it is
        // destroyed before them.
        for (int i = 0; i < 20; ++i) tasks.hash.data[i] = uint8_t(0x40 + i);
        PeerWireLinks links;
        links.pool = &pool;
        links.tasks = &tasks;
        links.dispatch = &dispatch;
        // Reads the member at each call, so a test can change ownId after the handler has been
        // built.
        links.ownId = [this](uint8_t out[20]) { std::memcpy(out, ownId, 20); };
        links.limits = &limits;
        links.freeSpace = [this](const HASH& h) {
            freed.push_back(h);
            return true;
        };
        links.metainfoKey = kMetainfoKey;
        links.handshakeFlags = [](uint8_t out[4]) { std::memcpy(out, "\x01\x02\x03\x04", 4); };
        links.listenPort = [] { return uint16_t(8000); };
        links.nowMs = [this] { return now; };
        handler = std::make_unique<CMsgHandle>(links);
    }
    DataMsg msg(const Bytes& b, const KEY& k) {
        // The message only points at its bytes. A list never moves its elements, so the data of
        // earlier messages stays valid while later ones are added.
        held.push_back(b);
        DataMsg m;
        m.key = k;
        m.length = int32_t(b.size());
        m.transport = 1;
        m.data = held.back().data();
        return m;
    }
    Bytes handshake(const char* text, const char* id) {
        uint8_t out[kHandshakeSize];
        uint8_t pid[20];
        std::memcpy(pid, id, 20);
        BuildHandshake(out, true, nullptr, tasks.hash, pid);
        // The 20 bytes after the first are cleared before the text goes in, so a shorter text such
        // as "TAMM protocol" is followed by zeros and not by what the builder wrote there.
        std::memset(out + 1, 0, 20);
        std::memcpy(out + 1, text, std::strlen(text));
        return Bytes(out, out + kHandshakeSize);
    }
    // An accepted vendor peer, handshaken (status 2).
    void accept(const char* id = "TAMM0057PEERID000001") {
        handler->HdHandShake(msg(handshake("TAMM protocol", id), key), false);
        // A fatal check in a helper ends only the helper; the calling test goes on.
        ASSERT_EQ(2, tasks.GetPeerStatus(tasks.hash, key));
        dispatch.sent.clear();
    }
    // A dropped peer is gone in three places: the connection is closed, its key is no longer bound
    // to a hash, and the task has forgotten it. Closing alone is not enough.
    bool dropped() { return dispatch.closed.count(key) && !pool.bound.count(key) && !tasks.peer(key); }
    std::vector<uint8_t> ids() {
        std::vector<uint8_t> out;
        // A handshake has no message id, so it is told by its size and listed as 19. For the other
        // messages the id is byte 4, after the four length bytes.
        for (auto& s : dispatch.sent) out.push_back(s.bytes.size() == kHandshakeSize ? 19 : s.bytes[4]);
        return out;
    }

    // The rate-limit queues as a recorder that keeps (and frees) what it takes.
    struct Limits : CMsgLimitLayer {
        ~Limits() override {
            // Whatever was accepted belongs to this queue, so its buffers must come from new[]. A
            // refused message is not kept or freed here and remains the caller's.
            for (auto& m : up) delete[] m.data;
            for (auto& m : down) delete[] m.data;
        }
        bool AddMsgToUpQueue(const HASH&, const DataMsg& m, uint8_t, bool isBounded, bool) override {
            if (!accept) return false;
            up.push_back(m);
            bounded.push_back(isBounded);
            return true;
        }
        bool AddMsgToDownQueue(const HASH&, const DataMsg& m, uint8_t, bool) override {
            if (!accept) return false;
            down.push_back(m);
            return true;
        }
        bool accept = true;
        std::vector<DataMsg> up, down;
        std::vector<bool> bounded;
    };
    static constexpr uint32_t kMetainfoKey = 0x5EED1234u;

    const char* ownId = "TAMM0057OWNID0000001";
    Limits limits;
    std::vector<HASH> freed;
    RecordingDispatch dispatch;
    Pool pool;
    Tasks tasks;
    std::unique_ptr<CMsgHandle> handler;
    KEY key{kPublicIp, htons(7000), 11};
    // The handler's clock, which moves only when a test changes it, so all calls between two
    // changes fall at the same millisecond.
    uint64_t now = 1000;
    std::list<Bytes> held;
};

}  // namespace

TEST_F(MsgHandleTest, AcceptedHandshakesAnswerByProtocol) {
    handler->HdHandShake(msg(handshake("TAMM protocolex", "TAMM0057PEERID000001"), key), false);
    ASSERT_EQ(2u, dispatch.sent.size());
    const Bytes& ours = dispatch.sent[0].bytes;
    EXPECT_EQ(0, std::memcmp(ours.data() + 1, "TAMM protocol", 13));
    EXPECT_EQ(0, std::memcmp(ours.data() + 21, "\x01\x02\x03\x04", 4));
    EXPECT_EQ(0, std::memcmp(ours.data() + 48, "TAMM0057OWNID0000001", 20));
    EXPECT_EQ(BuildBitField((const uint8_t*)"\xEF\xC0", 2), dispatch.sent[1].bytes);
    EXPECT_EQ(2, tasks.GetPeerStatus(tasks.hash, key));
    EXPECT_TRUE(tasks.peer(key)->GetVendorPeer() == 1);

    // The same id again on another connection is closed at once.
    KEY second{kPublicIp, htons(7001), 12};
    // Same id, different port and connection number. The newcomer is closed and the first
    // connection stays, so the group still holds one peer.
    handler->HdHandShake(msg(handshake("TAMM protocol", "TAMM0057PEERID000001"), second), false);
    EXPECT_TRUE(dispatch.closed.count(second));
    EXPECT_EQ(1, tasks.group.GetPeerCount(0));

    // A BitTorrent client gets the other text and its own id back; "-BC" ids get 160 and 161.
    dispatch.sent.clear();
    KEY bt{kPublicIp, htons(7002), 13};
    handler->HdHandShake(msg(handshake("BitTorrent protocol", "-BC0100-abcdefghijkl"), bt), false);
    ASSERT_EQ(4u, dispatch.sent.size());
    EXPECT_EQ(0, std::memcmp(dispatch.sent[0].bytes.data() + 1, "BitTorrent protocolex", 21));
    // The longer text fills bytes 1 to 21, so its final "x" lies on the first flag byte, 0x01.
    // Only the other three flags, from byte 22, can still be seen.
    EXPECT_EQ(0, std::memcmp(dispatch.sent[0].bytes.data() + 22, "\x02\x03\x04", 3));
    EXPECT_EQ(0, std::memcmp(dispatch.sent[0].bytes.data() + 48, "-BC0100-abcdefghijk\x51", 20));
    EXPECT_EQ(BuildCmdDeclare(), dispatch.sent[2].bytes);
    EXPECT_EQ(BuildFixCmd(), dispatch.sent[3].bytes);

    // A vendor peer of a task without metainfo: one metafile request, no bitfield, status 3.
    tasks.hasMeta = false;
    dispatch.sent.clear();
    KEY meta{kPublicIp, htons(7003), 14};
    handler->HdHandShake(msg(handshake("TAMM protocol", "TAMM0057PEERID000003"), meta), false);
    ASSERT_EQ(2u, dispatch.sent.size());
    EXPECT_EQ(BuildMetafileReq(tasks.hash), dispatch.sent[1].bytes);
    EXPECT_EQ(3, tasks.GetPeerStatus(tasks.hash, meta));

    // An unknown task is closed, nothing bound.
    KEY stranger{kPublicIp, htons(7004), 15};
    Bytes other = handshake("TAMM protocol", "TAMM0057PEERID000004");
    // The hash occupies bytes 28 to 47, so flipping a bit of byte 30 makes it name a task that
    // does not exist.
    other[30] ^= 1;
    handler->HdHandShake(msg(other, stranger), false);
    EXPECT_TRUE(dispatch.closed.count(stranger));
    EXPECT_FALSE(pool.bound.count(stranger));
}

TEST_F(MsgHandleTest, ConnectedSendsOurHandshakeOnlyForABoundConnection) {
    handler->HdConnected(msg(BuildEvent(kConnected), key));  // unbound: nothing
    EXPECT_TRUE(dispatch.sent.empty());
    pool.bound[key] = tasks.hash;
    uint8_t id[20];
    std::memcpy(id, "TAMM0057PEERID000009", 20);
    tasks.AddOnePeer(tasks.hash, key, key.ip, key.port, false, 0, 1, id, 1);
    Bytes flagged = BuildEvent(kConnected);
    // An event with this byte set must not lead to a handshake, even though the connection is
    // bound and the peer is known.
    flagged[5] = 1;
    handler->HdConnected(msg(flagged, key));
    EXPECT_TRUE(dispatch.sent.empty());
    handler->HdConnected(msg(BuildEvent(kConnected), key));
    ASSERT_EQ(1u, dispatch.sent.size());
    EXPECT_EQ(0, std::memcmp(dispatch.sent[0].bytes.data() + 1, "TAMM protocol", 13));
    EXPECT_EQ(1, tasks.GetPeerStatus(tasks.hash, key));
    // Our handshake first, then theirs: the id is stored, bitfield sent, status 2.
    dispatch.sent.clear();
    handler->HdHandShake(msg(handshake("TAMM protocol", "TAMM0057PEERID00000A"), key), true);
    // Only the bitfield goes out. A second handshake from our side would show up here as 19.
    EXPECT_EQ(std::vector<uint8_t>{5}, ids());
    EXPECT_EQ(2, tasks.GetPeerStatus(tasks.hash, key));
    // One byte too many: an event of the wrong size drops the peer even after a complete
    // handshake.
    Bytes wrong = BuildEvent(kConnected);
    wrong.push_back(0);
    handler->HdConnected(msg(wrong, key));
    EXPECT_TRUE(dropped());
}

TEST_F(MsgHandleTest, MessagesOutsideTheTaskCloseTheConnection) {
    // The limits are missed by as little as possible. Ten pieces need a two-byte bitfield and end
    // at index 9. On piece 9, 8192 + 1809 = 10001 is one past its 10000 bytes; on piece 0, 32760 +
    // 9 = 32769 is one past 32768. A block of 8193 bytes fits the piece, so only the block size
    // can refuse it.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"bitfield one byte long", BuildBitField((const uint8_t*)"\xff\xc0\x00", 3)},
        {"bitfield one byte short", BuildBitField((const uint8_t*)"\xff", 1)},
        {"have outside", BuildHave(10)},
        {"request outside", BuildRequest(10, 0, 100)},
        {"request beyond the piece", BuildRequest(9, 8192, 1809)},
        {"piece beyond the piece", BuildPiece(0, 32760, (const uint8_t*)"12345678", 9)},
        {"oversized piece", BuildPiece(0, 0, Bytes(8193, 0).data(), 8193)},
        {"unknown id", Bytes{0, 0, 0, 1, 12}},
        {"choke with a payload", Bytes{0, 0, 0, 2, 0, 0}},
    };
    for (const auto& c : cases) {
        // The same key and id are used for each case. The drop before has removed the peer, but
        // the record of the close remains and would make dropped() look at old news.
        dispatch.closed.clear();
        accept();
        (c.bytes.size() > 4 && c.bytes[4] == kPiece) ? handler->HdPiece(msg(c.bytes, key))
        : (c.bytes[4] == kBitField)                  ? handler->HdBitField(msg(c.bytes, key))
        : (c.bytes[4] == kHave)                      ? handler->HdHave(msg(c.bytes, key))
        : (c.bytes[4] == kRequest)                   ? handler->HdRequest(msg(c.bytes, key), true)
                                                     : handler->HdChoke(msg(c.bytes, key));
        EXPECT_TRUE(dropped()) << c.name;
        EXPECT_TRUE(dispatch.sent.empty()) << c.name;
    }
    accept();
    // Two bytes are the right size for ten pieces. Piece 9 is the bit 0x40 of the second byte, and
    // since the peer has piece 3, which the task lacks, we answer that we are interested.
    handler->HdBitField(msg(BuildBitField((const uint8_t*)"\xff\xc0", 2), key));
    EXPECT_FALSE(dropped());
    EXPECT_TRUE(tasks.peer(key)->HasPiece(9));
    EXPECT_EQ(std::vector<uint8_t>{kInterested}, ids());
}

TEST_F(MsgHandleTest, RequestsAreServedOnlyForVerifiedPiecesAndWithinTheWindow) {
    accept();
    handler->HdInterested(msg(BuildSimple(kInterested), key));
    EXPECT_EQ(BuildSimple(kUnchoke), dispatch.sent.at(0).bytes);
    dispatch.sent.clear();

    // 8192 + 1808 = 10000, exactly the end of the last piece, so this is the largest request
    // allowed at that offset.
    Bytes request = BuildRequest(9, 8192, 1808);
    handler->HdRequest(msg(request, key), true);
    ASSERT_EQ(1u, dispatch.sent.size());
    Bytes data(1808);
    for (uint32_t i = 0; i < 1808; ++i) data[i] = uint8_t(9 * 32768 + 8192 + i);
    EXPECT_EQ(BuildPiece(9, 8192, data.data(), 1808), dispatch.sent[0].bytes);
    // Uploaded bytes include the 13 in front of the data: four of length, one of id, four of index
    // and four of offset.
    EXPECT_EQ(1808 + 13, pool.up);

    dispatch.sent.clear();
    Bytes unverified = BuildRequest(3, 0, 8192);
    handler->HdRequest(msg(unverified, key), true);
    ASSERT_EQ(1u, dispatch.sent.size());
    // The refusal carries the index, offset and length of the request, so the peer can tell which
    // block it will not get.
    EXPECT_EQ(BuildReqTimeout(unverified.data()), dispatch.sent[0].bytes);

    dispatch.sent.clear();
    // 16385 bytes still fit in piece 0, so the request is too long without being outside the task:
    // it gets no answer, but the peer stays.
    handler->HdRequest(msg(BuildRequest(0, 0, 16385), key), true);  // ignored
    EXPECT_TRUE(dispatch.sent.empty());
    EXPECT_FALSE(dropped());

    // More than the window in one second: refused with 11, served again the next second.
    dispatch.sent.clear();
    Bytes small = BuildRequest(0, 0, 16);
    for (int i = 0; i < CMsgHandle::kServePerSecond + 5; ++i) handler->HdRequest(msg(small, key), true);
    int pieces = 0, refusals = 0;
    for (auto& s : dispatch.sent) (s.bytes[4] == kPiece ? pieces : refusals)++;
    // The unverified and the oversized request above did not use up the window; only the block
    // served did. So of kServePerSecond + 5 requests, kServePerSecond - 1 are served and the other
    // six refused.
    EXPECT_EQ(CMsgHandle::kServePerSecond - 1, pieces);  // one went to the first request
    EXPECT_EQ(6, refusals);
    now += 1000;
    dispatch.sent.clear();
    handler->HdRequest(msg(small, key), true);
    EXPECT_EQ(kPiece, dispatch.sent.at(0).bytes[4]);
}

TEST_F(MsgHandleTest, MetainfoAnswersAndBlocksShareOnePerPeerBudget) {
    accept();
    // A flood of metainfo requests gets one answer, which counts as sent.
    const Bytes request = BuildMetafileReq(tasks.hash);
    for (int i = 0; i < 50; ++i) handler->HdMetafileReq(msg(request, key));
    ASSERT_EQ(1u, dispatch.sent.size());
    const int32_t metainfo = int32_t(dispatch.sent[0].bytes.size());
    // The whole message is counted, header included, just as for blocks. The sum below relies on
    // this.
    EXPECT_EQ(metainfo, pool.up);
    EXPECT_FALSE(dropped());

    // In the same second 16 KiB blocks are served only within the bytes the budget has left,
    // before the request window is used up.
    dispatch.sent.clear();
    const Bytes block = BuildRequest(0, 0, 16384);
    for (int i = 0; i < CMsgHandle::kServePerSecond; ++i) handler->HdRequest(msg(block, key), true);
    int pieces = 0;
    for (auto& s : dispatch.sent) pieces += s.bytes[4] == kPiece;
    // Each block costs 16384 + 13 bytes, and the division rounds down because a block that no
    // longer fits is not sent in part.
    EXPECT_EQ(int((CMsgHandle::kUploadBytesPerSecond - uint32_t(metainfo)) / (16384 + 13)), pieces);
    // Makes sure that the byte budget stopped the blocks and not the request count, which would
    // hide a broken budget.
    EXPECT_LT(pieces, CMsgHandle::kServePerSecond);

    // The next second serves blocks again; the metainfo only once its interval has passed.
    now += 1000;
    dispatch.sent.clear();
    handler->HdMetafileReq(msg(request, key));
    handler->HdRequest(msg(block, key), true);
    // Only the block is answered: a new second renews the byte budget but not the longer metainfo
    // interval.
    ASSERT_EQ(1u, dispatch.sent.size());
    EXPECT_EQ(kPiece, dispatch.sent[0].bytes[4]);
    now += CMsgHandle::kMetainfoEveryMs;
    dispatch.sent.clear();
    handler->HdMetafileReq(msg(request, key));
    ASSERT_EQ(1u, dispatch.sent.size());
    EXPECT_EQ(10, dispatch.sent[0].bytes[4]);
}

TEST_F(MsgHandleTest, BlockRequestsKeepTwoOutstandingAndTimeOutsRetryFiveTimes) {
    accept();
    EXPECT_EQ(0, handler->DownNextPieceAction(key, 2));
    EXPECT_EQ((std::vector<uint8_t>{kRequest, kRequest}), ids());
    dispatch.sent.clear();
    handler->HdHave(msg(BuildHave(4), key));  // both slots in use: nothing
    EXPECT_TRUE(dispatch.sent.empty());
    // The stored block frees one of the two slots, and that one alone is filled again.
    handler->HdPiece(msg(BuildPiece(3, 0, Bytes(kBlockSize, 1).data(), kBlockSize), key));
    EXPECT_EQ(std::vector<uint8_t>{kRequest}, ids());  // exactly one more
    EXPECT_EQ(int32_t(kBlockSize + 13), pool.down);
    handler->HdPiece(msg(BuildPiece(5, 0, Bytes(kBlockSize, 1).data(), kBlockSize), key));
    // The block of piece 3 before it did not complete a piece, so 5 is the only index announced.
    EXPECT_EQ(std::vector<uint32_t>{5}, pool.haves);  // a completed piece is announced

    Bytes timeout = BuildReqTimeout(BuildRequest(3, 0, kBlockSize).data());
    for (int i = 0; i < 7; ++i) handler->HdReqTimeout(msg(timeout, key));
    // All seven time-outs give their request back, but the peer is put up for a retry only for the
    // first kTimeoutRetries of them.
    EXPECT_EQ(7u, tasks.cancelled.size());
    EXPECT_EQ(CMsgHandle::kTimeoutRetries, pool.timeoutKeys);

    handler->HdChoke(msg(BuildSimple(kChoke), key));
    EXPECT_EQ(3, tasks.GetPeerStatus(tasks.hash, key));
    dispatch.sent.clear();
    handler->HdUnChoke(msg(BuildSimple(kUnchoke), key));
    // After a choke has set status 3, an unchoke alone starts no requests, and asking for blocks
    // returns -1.
    EXPECT_TRUE(dispatch.sent.empty());
    EXPECT_EQ(-1, handler->DownNextPieceAction(key, 2));

    // A refused send releases the request and drops the connection.
    tasks.SetPeerStatus(tasks.hash, key, 2);
    tasks.outstanding = 0;
    dispatch.refuse = true;
    tasks.cancelled.clear();
    EXPECT_EQ(-1, handler->DownNextPieceAction(key, 2));
    // One request is given back, not two: the handler stops at the first failed send.
    EXPECT_EQ(1u, tasks.cancelled.size());
    EXPECT_TRUE(dropped());
}

TEST_F(MsgHandleTest, FixCmdAnswersNotifyPeersAndDisconnectForgetsThePeer) {
    accept();
    handler->HdFixCmd(msg(BuildFixCmd(), key));
    uint8_t own[20];
    std::memcpy(own, "TAMM0057OWNID0000001", 20);
    EXPECT_EQ(BuildNotifyPeers(own, 8000), dispatch.sent.at(0).bytes);
    handler->HdDisConnected(msg(BuildEvent(kClosed), key));
    // The handler also closes and unbinds when the other side has gone, so the same three-part
    // check holds.
    EXPECT_TRUE(dropped());
}

// While a limit is set, public peers' requests and our block requests wait in the rate-limit
// queues (LAN peers are served and asked at once); what the queues refuse is answered with 11 or
// given back. A block that finds the disk full asks for room.
TEST_F(MsgHandleTest, RateLimitQueuesHoldPublicPeersTraffic) {
    accept();
    pool.upLimit = true;
    const Bytes request = BuildRequest(0, 0, 4096);
    handler->HdRequest(msg(request, key), true);
    EXPECT_TRUE(dispatch.sent.empty());
    ASSERT_EQ(1u, limits.up.size());
    // The queue gets the complete 17-byte request, so that it can be handed to HdRequest again
    // later.
    EXPECT_EQ(request, Bytes(limits.up[0].data, limits.up[0].data + 17));
    EXPECT_EQ(uint8_t(DATAMSG_PEER_WIRE), limits.up[0].family);
    EXPECT_FALSE(limits.bounded[0]);  // version 57: the queue's bound does not apply
    // Taken from the queue it is served.
    handler->HdRequest(msg(request, key), false);
    ASSERT_EQ(1u, dispatch.sent.size());
    EXPECT_EQ(kPiece, dispatch.sent[0].bytes[4]);
    dispatch.sent.clear();
    limits.accept = false;
    handler->HdRequest(msg(request, key), true);
    ASSERT_EQ(1u, dispatch.sent.size());
    EXPECT_EQ(BuildReqTimeout(request.data()), dispatch.sent[0].bytes);

    // A LAN peer is served at once.
    dispatch.sent.clear();
    const KEY lan{inet_addr("192.168.1.20"), htons(7100), 21};
    handler->HdHandShake(msg(handshake("TAMM protocol", "TAMM0057PEERID000002"), lan), false);
    dispatch.sent.clear();
    // The limit is still on and the queue still refuses, so an answer here proves that a LAN peer
    // does not go through the queue.
    handler->HdRequest(msg(request, lan), true);
    ASSERT_EQ(1u, dispatch.sent.size());
    EXPECT_EQ(kPiece, dispatch.sent[0].bytes[4]);

    // Our block requests: queued, or given back when the queue is full.
    dispatch.sent.clear();
    pool.downLimit = true;
    limits.accept = true;
    EXPECT_EQ(0, handler->DownNextPieceAction(key, 2));
    EXPECT_TRUE(dispatch.sent.empty());
    EXPECT_EQ(2u, limits.down.size());
    // The queued requests count as outstanding and fill both slots, so they are cleared to make
    // the handler try again.
    tasks.outstanding = 0;
    limits.accept = false;
    // -2 means that the queue was full: the block is given back and the peer kept, unlike the -1
    // of a failed send, which drops it.
    EXPECT_EQ(-2, handler->DownNextPieceAction(key, 2));
    EXPECT_EQ(1u, tasks.cancelled.size());
    EXPECT_FALSE(dropped());

    // Piece 7 is the one for which WritePieceData returns -3.
    handler->HdPiece(msg(BuildPiece(7, 0, Bytes(kBlockSize, 1).data(), kBlockSize), key));
    ASSERT_EQ(1u, freed.size());
    EXPECT_TRUE(freed[0] == tasks.hash);
}

// Metainfo goes scrambled with the engine's key only when both ends speak a scrambling
// version, and the receiving end unscrambles it before it is stored.
TEST_F(MsgHandleTest, MetainfoIsScrambledOnlyBetweenScramblingVersions) {
    struct Case {
        const char* own;
        const char* peer;
        bool scrambled;
    } cases[] = {
        {"TAMM0057OWNID0000001", "TAMM0057PEERID000001", false},
        {"TAMM0023OWNID0000001", "TAMM0057PEERID000001", false},
        {"TAMM0057OWNID0000001", "TAMM0023PEERID000001", false},
        {"TAMM0023OWNID0000001", "TAMM0080PEERID000001", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.own) + " / " + c.peer);
        ownId = c.own;
        tasks.hasMeta = true;
        // Removes the peer of the case before, and with it the time of its last metainfo answer.
        // The clock stands still here, so without this the next request would come too early to be
        // answered.
        handler->HdDisConnected(msg(BuildSimple(kChoke), key));
        dispatch.closed.clear();
        accept(c.peer);
        handler->HdMetafileReq(msg(BuildMetafileReq(tasks.hash), key));
        ASSERT_EQ(1u, dispatch.sent.size());
        Bytes expect = tasks.seed;
        // Worked out separately from the handler with the same key; the sent message must match it
        // byte for byte.
        if (c.scrambled) EncodeBuffer(expect.data(), expect.data(), int32_t(expect.size()), kMetainfoKey);
        EXPECT_EQ(BuildMetafileRsp(expect.data(), uint32_t(expect.size())), dispatch.sent[0].bytes);
        // Scrambling must really change the bytes, or the scrambled case would pass without
        // testing anything.
        EXPECT_EQ(c.scrambled, expect != tasks.seed);

        // The same bytes coming back are stored as the task's seed, unscrambled.
        tasks.hasMeta = false;
        tasks.saved.clear();
        handler->HdMetafileRsp(msg(dispatch.sent[0].bytes, key));
        EXPECT_EQ(tasks.seed, tasks.saved);
        dispatch.sent.clear();
    }
}

// What an operator reads of a peer's traffic: the handlers' own lines, with their numbers.
TEST_F(MsgHandleTest, LogLinesNameThePeerAndTheNumbers) {
    testsupport::TempDir dir{false};
    TammSetIniRoot(dir.path());
    TammSetLogMode(3);
    TammEnableLog(true);
    accept();
    handler->HdHave(msg(BuildHave(3), key));
    handler->HdRequest(msg(BuildRequest(9, 8192, 16), key), true);
    handler->HdPiece(msg(BuildPiece(0, 0, (const uint8_t*)"12345678", 8), key));
    // This bitfield is too long and drops the peer, so it is accepted again before the next
    // message.
    handler->HdBitField(msg(BuildBitField((const uint8_t*)"\xff\xc0\x00", 3), key));
    accept();
    handler->HdInterested(msg(Bytes{0, 0, 0, 2, kInterested, 0}, key));
    // The log is closed before it is read, so that its lines are in the file. Mode, root and
    // switch are process-wide and are put back for the tests that follow.
    TammCloseLog();
    TammEnableLog(false);
    TammSetLogMode(2);
    TammSetIniRoot("");

    std::string text;
    const std::string folder = dir.path() + "/log/";
    if (DIR* d = opendir(folder.c_str())) {
        // Joins every file in the folder, so the check does not depend on the log's file names or
        // on how lines are split among them.
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(folder + e->d_name);
            std::stringstream all;
            all << in.rdbuf();
            text += all.str();
        }
        closedir(d);
    }
    char ip[16] = {};
    const std::string from = std::string(IpToStr(kPublicIp, ip)) + ":7000";
    // The sizes count the whole message. The bitfield has 4 + 1 + 3 = 8 bytes where ten pieces
    // need 4 + 1 + 2 = 7, and the interest message has 4 + 2 = 6 where 5 would be right.
    for (const std::string& line : {
             "=========have,from@" + from,
             "request piece,index:9,begin:8192 from@" + from,
             "=======piece in,index:0 begin:0 from@tcp " + from,
             std::string("bitfield1 packet check len error,8,7!!!"),
             std::string("interest packet check len error,6!!!"),
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}
