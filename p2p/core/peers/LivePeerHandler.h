#pragma once
// The live-peer half of the message pool's live handlers (the CDN half is CMsgLiveHandle, which
// stays in live/ below this folder): the handshake, heartbeat, request, piece, time-out and
// key-frame messages of a live connection, and the scheduler that asks one peer for the next run
// of pieces by the channel's download mode. The scheduler holds the CDN side's class lock, so
// peer and CDN picks for a channel never interleave.
#include <cstdint>
#include <functional>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/live/ILivePeerGroup.h"
#include "p2p/core/live/LivePeerHandler.h"
#include "p2p/core/net/DataPool.h"
#include "p2p/core/net/Sock.h"

class CChannelMgrInterface;
class CDispatchMgrInterface;
class CLivePeer;
class CMsgLimitLayer;

constexpr uint32_t kLiveHandshakeBytes = 72;
constexpr uint32_t kLiveRequestBytes = 13;
constexpr uint32_t kLivePieceHead = 33;  // a piece message before its data
constexpr uint8_t kLiveMsgHandShake = 201;
constexpr uint8_t kLiveMsgRequest = 203;
constexpr uint8_t kLiveMsgPiece = 204;
constexpr uint8_t kLiveMsgTimeOut = 205;
constexpr uint8_t kLiveMsgKeyFrame = 206;
// Most pieces one answer may carry: its message must pass every framing's bound. A request for
// more is refused with 205 before anything is read or reserved for it.
constexpr uint32_t kLiveMaxAnswerPieces = 63;
// A peer's answers wait behind what its connection has not taken yet only up to this many bytes
// in all; beyond it the peer is not served until its connection drains.
constexpr uint32_t kLiveQueuedAnswerBytes = 262144;
// A peer that asks this many more times while not served for that reason is dropped, and so is
// one whose connection has taken none of its waiting bytes for kLiveStallDropMs.
constexpr int kLiveUnservedDrop = 16;
constexpr uint64_t kLiveStallDropMs = 10000;

// What the handlers use of the message pool: the KEY-to-HASH binding, the limits and the totals.
class ILivePeerPool {
public:
    virtual ~ILivePeerPool() = default;
    virtual bool IsKeyExist(const KEY& key) = 0;
    virtual bool GetHashByKey(const KEY& key, HASH& out) = 0;
    virtual bool InsertKeyHash(const KEY& key, const HASH& hash) = 0;
    virtual void DelKeyHash(const KEY& key) = 0;
    virtual bool IsUpLimit(const HASH& hash) = 0;
    virtual bool IsDownLimit(const HASH& hash) = 0;
    virtual bool IsFirstState255() = 0;
    virtual void AddDownBytes(int32_t n) = 0;
    virtual void AddUpBytes(int32_t n) = 0;
};

// Null channels, dispatch and limits mean the engine's singletons; a null CDN side leaves the
// scheduler without the shared lock and mode 0 and 1 without their CDN step.
struct LivePeerLinks {
    ILivePeerPool* pool = nullptr;
    ILiveCdnSide* cdn = nullptr;
    CChannelMgrInterface* channels = nullptr;
    CDispatchMgrInterface* dispatch = nullptr;
    CMsgLimitLayer* limits = nullptr;
    // What a connection was given to send and has not placed yet; false when unknown. Null: the
    // socket layer's, for TCP connections (a reliable-UDP connection is judged by its sends).
    std::function<bool(const KEY& key, uint8_t transport, SendBacklog& out)> backlog;
};

// The 72-byte handshake of a channel with a peer id.
void BuildLiveHandshake(uint8_t out[kLiveHandshakeBytes], const HASH& hash, const uint8_t peerId[20]);
// The 13-byte request (203) or time-out (205) of a run.
void BuildLiveRun(uint8_t out[kLiveRequestBytes], uint8_t id, uint32_t first, uint32_t count);

class CLivePeerHandle : public ILivePeerHandler {
public:
    explicit CLivePeerHandle(const LivePeerLinks& links);

    void HdConnected(const DataMsg& msg) override;
    void HdDisConnected(const DataMsg& msg) override;
    void HdHandShake(const DataMsg& msg) override;
    void HdBitfield(const DataMsg& msg) override;
    void HdRequest(const DataMsg& msg, bool useLimit) override;
    void HdPieceResp(const DataMsg& msg) override;
    void HdPieceTimeOut(const DataMsg& msg) override;
    void HdKeyFrameRsp(const DataMsg& msg) override;
    // The mode table: mode 0 the CDN (8), 1 the CDN (4) and the peer (4), 2 the peer (8).
    // 0, or -1 for an unbound KEY.
    int DownNextPiece(const KEY& key, int reason) override;
    // Asks one peer for at most `max` consecutive pieces (and at most its free request slots)
    // in one request message; the number of pieces asked for.
    int P2pDownNextPiece(const HASH& hash, const KEY& key, int max);

private:
    CChannelMgrInterface* Channels();
    CDispatchMgrInterface* Dispatch();
    CMsgLimitLayer* Limits();
    bool Send(const KEY& key, const uint8_t* bytes, uint32_t length);
    enum class Serving { kNow, kHold, kDrop };
    // Whether an answer of `bytes` may go to the peer now: kHold while its connection has not
    // taken what it was sent, kDrop when that lasts (see kLiveUnservedDrop, kLiveStallDropMs).
    Serving CheckServing(const KEY& key, uint8_t transport, uint32_t bytes, CLivePeer* peer);
    bool Backlog(const KEY& key, uint8_t transport, SendBacklog& out);
    // The channel's peer of the KEY, when it is one of ours (the one with the upload budget).
    CLivePeer* FindLivePeer(const HASH& hash, const KEY& key, AutoPtr<ILivePeer>& holder);
    // Removes the peer from the channel, closes the connection and forgets its binding.
    void DropConnection(const HASH& hash, const KEY& key);
    void SendHandshake(const KEY& key, const HASH& hash);
    void SendHeartBeat(const KEY& key, const HASH& hash);
    void RequestByMode(const HASH& hash, const KEY& key);
    // The message's bound HASH when its KEY is bound (else `unboundLog` at level 5, when given)
    // and it has `size` bytes (else the connection is dropped with `lengthLog` at level 4).
    bool Accept(const DataMsg& msg, uint32_t size, const char* unboundLog, const char* lengthLog, HASH& hash);
    // A second connection with a known peer id on an incoming handshake: true when the new
    // connection is to be kept (the older one of ours was dropped).
    bool KeepIncomingOverKnownPeer(const HASH& hash, const KEY& key, const uint8_t peerId[20]);

    LivePeerLinks m_links;
};
