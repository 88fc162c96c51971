// fuzz-deps: p2p_core
// A run of live-peer messages (ids 30, 31, 201-206, any length and content, on three
// connections) through the live-peer handlers, against a channel holding a few pieces: nothing
// crashes, no answer is sized from a peer's count, and nothing unverified is written.
#include <cstring>
#include <map>
#include <vector>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/DispatchMgr.h"
#include "p2p/core/peers/LivePeer.h"
#include "p2p/core/peers/LivePeerHandler.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

class Dispatch : public CDispatchMgr {
public:
    Dispatch() : CDispatchMgr(&pool) {}
    int SendData(DataMsg& msg) override {
        if (msg.length > int32_t(kMaxFramedMessage)) abort();  // no answer beyond the framings' bound
        return msg.length;
    }
    bool CloseConnection(const KEY&) override { return true; }
    CDataPool pool;
};

class Pool : public ILivePeerPool {
public:
    bool IsKeyExist(const KEY& key) override { return bound.count(key) != 0; }
    bool GetHashByKey(const KEY& key, HASH& out) override {
        auto it = bound.find(key);
        if (it == bound.end()) return false;
        out = it->second;
        return true;
    }
    // A key that is already bound keeps its first hash, and the call returns false.
    bool InsertKeyHash(const KEY& key, const HASH& hash) override { return bound.emplace(key, hash).second; }
    void DelKeyHash(const KEY& key) override { bound.erase(key); }
    bool IsUpLimit(const HASH&) override { return false; }
    bool IsDownLimit(const HASH&) override { return false; }
    bool IsFirstState255() override { return false; }
    void AddDownBytes(int32_t) override {}
    void AddUpBytes(int32_t) override {}
    std::map<KEY, HASH> bound;
};

// MakeGroup is a plain function that receives only a hash, so it reaches the dispatcher through
// this pointer, which must be set before a group is made.
Dispatch* g_dispatch = nullptr;
ILivePeerGroup* MakeGroup(const HASH&) { return new CLivePeerGroup(g_dispatch); }

const uint8_t kIds[] = {30, 31, 201, 202, 203, 204, 205, 206};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One channel for the whole run (its ring is 25 MB); each input starts it on a new stream,
    // with earlier requests expired and no peers.
    static Dispatch dispatch;
    static CChannelMgr* channels = [] {
        g_dispatch = &dispatch;
        SetLivePeerGroupFactory(&MakeGroup);
        TammUseManualTick(1000000);
        return new CChannelMgr();
    }();
    static int32_t startup = 0;
    HASH hash;
    hash.data[0] = 1;
    const KEY keys[3] = {KEY(0x0100007F, 0x1234, 3), KEY(0x0100007F, 0x1235, 4), KEY(0x0100007F, 0x1236, 5)};
    channels->CreateChannel(hash, "http://live.example/a.flv", "t");
    channels->SetChannelState(hash, 1);
    TammAdvanceManualTick(10000);
    channels->DelAllTimeOutRequest();
    for (const KEY& key : keys) channels->DelOnePeer(hash, key);
    channels->UpdateBitField(hash, 0, ++startup, 1000, 4199, true, true);
    std::vector<uint8_t> piece(kLivePieceSize, 7);
    uint8_t sha1[20];
    CSHA1::HashBuffer(piece.data(), piece.size(), sha1);
    for (int32_t i = 3890; i < 3900; ++i) channels->WritePiece(hash, i, sha1, piece.data());
    Pool pool;
    // Only the first two keys are bound and added, with different statuses; messages on the third
    // arrive from a connection the pool does not know at the start.
    for (int k = 0; k < 2; ++k) {
        pool.InsertKeyHash(keys[k], hash);
        channels->AddOnePeer(hash, keys[k], keys[k].ip, keys[k].port, false, 0, 1, nullptr);
        channels->SetPeerStatus(hash, keys[k], k == 0 ? 2 : 1);
    }
    LivePeerLinks links;
    links.pool = &pool;
    links.channels = channels;
    links.dispatch = &dispatch;
    CLivePeerHandle handler(links);

    for (int steps = 0; size > 0 && steps < 32; ++steps) {
        // One byte makes three choices: 0x8A gives id 201 (138 % 8 = 2), the third key (17 % 3 =
        // 2) and, by its top bit, a raw length field.
        uint8_t pick = uint8_t(fuzzinput::Take(data, size, 1));
        uint32_t length = uint32_t(fuzzinput::Take(data, size, 2)) % 20000;
        bool rawLength = pick & 0x80;
        const KEY& key = keys[(pick >> 3) % 3];
        // Five bytes are the least a message can have: a four-byte length and the id.
        if (length < 5) length = 5;
        std::vector<uint8_t> msg(length, 0);
        // When the input runs short, the rest of the message stays zero.
        size_t body = std::min<size_t>(size, length - 5);
        if (body) std::memcpy(msg.data() + 5, data, body);
        data += body;
        size -= body;
        // From nine bytes up, four body bytes exist to copy over the length field.
        if (rawLength && length >= 9)
            std::memcpy(msg.data(), msg.data() + 5, 4);  // a length field that may disagree
        else
            WriteBe32(msg.data(), length - 4);
        msg[4] = kIds[pick % 8];
        DataMsg m;
        m.key = key;
        m.length = int32_t(length);
        m.family = DATAMSG_LIVE;
        m.transport = 1;
        m.data = msg.data();
        switch (msg[4]) {
        case 30: handler.HdConnected(m); break;
        case 31: handler.HdDisConnected(m); break;
        case 201: handler.HdHandShake(m); break;
        case 202: handler.HdBitfield(m); break;
        case 203: handler.HdRequest(m, true); break;
        case 204: handler.HdPieceResp(m); break;
        case 205: handler.HdPieceTimeOut(m); break;
        default: handler.HdKeyFrameRsp(m); break;
        }
        handler.DownNextPiece(key, 1);
    }
    // Every held piece is the one its digest names.
    std::vector<uint8_t> got(kLivePieceSize);
    // Covers 1000 to 4199, the same bounds given to UpdateBitField above; pieces that cannot be
    // read are skipped.
    for (int32_t i = 1000; i < 4200; ++i) {
        uint8_t stored[20], actual[20];
        if (!channels->ReadPieceForUpload(hash, i, stored, got.data())) continue;
        CSHA1::HashBuffer(got.data(), got.size(), actual);
        if (std::memcmp(stored, actual, 20) != 0) abort();
    }
    return 0;
}
