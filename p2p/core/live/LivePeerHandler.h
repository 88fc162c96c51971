#pragma once
// The live-peer side of the message handlers, as the message pool routes to it: one operation per
// live message id the pool's live reader knows, plus the retry of a connection's piece requests.
// The handlers join CMsgLiveHandle with the live swarm; until they are installed the pool drops
// live messages and closes live connections when they end.
#include <cstdint>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/net/DataPool.h"

// What the live-peer handlers take of the CDN side (CMsgLiveHandle): its class lock, which the
// peer scheduler holds so that peer and CDN picks for one channel never interleave, and its next
// CDN request for a channel.
class ILiveCdnSide {
public:
    virtual ~ILiveCdnSide() = default;
    virtual CLock* GetLock() = 0;
    virtual void HttpDownNextPiece(const HASH& hash, int count, bool probe) = 0;
};

class ILivePeerHandler {
public:
    virtual ~ILivePeerHandler() = default;
    // Each gets one framed message (its 4-byte length included, at least 5 bytes); the caller
    // keeps and frees its bytes.
    virtual void HdConnected(const DataMsg& msg) = 0;      // 30
    virtual void HdDisConnected(const DataMsg& msg) = 0;   // 31
    virtual void HdHandShake(const DataMsg& msg) = 0;      // 201
    virtual void HdBitfield(const DataMsg& msg) = 0;       // 202
    // 203; `useLimit` lets the handler hold the answer back in the upload limit queue.
    virtual void HdRequest(const DataMsg& msg, bool useLimit) = 0;
    virtual void HdPieceResp(const DataMsg& msg) = 0;      // 204
    virtual void HdPieceTimeOut(const DataMsg& msg) = 0;   // 205
    virtual void HdKeyFrameRsp(const DataMsg& msg) = 0;    // 206
    // Asks the connection's peer for pieces again (after a time-out); `reason` as the pool gives it.
    virtual int DownNextPiece(const KEY& key, int reason) = 0;
};
