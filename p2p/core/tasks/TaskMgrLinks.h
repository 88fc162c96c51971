#pragma once
// The task manager as the message pool uses it (CTaskMgr serves it; the pool asks the engine's
// one manager unless it was given another). The task manager is also the rate-limit queues'
// task throttle.
#include <cstdint>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/net/MsgLimitLayer.h"

class ITaskMgr : public ITaskThrottle {
public:
    ~ITaskMgr() override = default;

    virtual bool IsTaskExist(const HASH& hash) = 0;
    // 1 running, 2 paused, 3 stopped; -1 without a task.
    virtual int GetTaskStatus(const HASH& hash) = 0;
    virtual bool IsTaskFinished(const HASH& hash) = 0;
    // 12 file, 13 HTTP download, 14 and 15 playlist; 0 without a task.
    virtual int GetTaskType(const HASH& hash) = 0;
    // Peers of every kind for kind 0, else of that kind (2 = miner).
    virtual int GetPeerCount(const HASH& hash, int kind) = 0;
    virtual int GetDownloadMode(const HASH& hash) = 0;
    // The need-peers-now flag, cleared by the call.
    virtual bool CheckNeedPeers(const HASH& hash) = 0;
    virtual void SetPeersRequested(const HASH& hash, bool requested) = 0;
    virtual uint64_t GetNextDownPos(const HASH& hash) = 0;
    // Makes the blocks of a held-back request requestable again.
    virtual void CancelPeerRequest(const HASH& hash, const KEY& key, uint32_t index, uint32_t begin,
                                   uint32_t length) = 0;
    virtual void UpdateDownPacing(const HASH& hash, int32_t size) = 0;
    virtual void UpdateUpPacing(const HASH& hash, int32_t size) = 0;
    // 0, or -1 when the task or peer is missing.
    virtual int DelOnePeer(const HASH& hash, const KEY& key) = 0;
    // 0..3, -1 when the task or peer is missing.
    virtual int GetPeerStatus(const HASH& hash, const KEY& key) = 0;
    virtual bool PeerNeedPiece(const HASH& hash, const KEY& key, uint32_t index) = 0;
    virtual bool HasUpLimit(const HASH& hash) = 0;
    virtual bool HasDownLimit(const HASH& hash) = 0;
    // The task side's periodic step.
    virtual void OnTimer() = 0;

    // --- what the tracker-reply handler asks of the task side ---
    // Queues a share (through TaskLinks' pool) of every finished task whose seed loaded.
    virtual void ShareFinishedTasks() {}
    // false without a task.
    virtual bool SetTaskShared(const HASH& /*hash*/, bool /*shared*/) { return false; }
    // Peers are matched by the last 12 bytes of their 20-byte id.
    virtual bool HasPeerId(const HASH& /*hash*/, const uint8_t /*peerId*/[20]) { return false; }
    virtual bool GetPeerKeyById(const HASH& /*hash*/, const uint8_t /*peerId*/[20], KEY& /*out*/) { return false; }
    // Registers a connection of the task's peer (address and port network order, transport 1
    // TCP or 3 reliable UDP, kind 1 tracker peer, 2 miner): 0, -1 without the task or when the
    // KEY is registered already.
    virtual int AddOnePeer(const HASH& /*hash*/, const KEY& /*key*/, uint32_t /*ip*/, uint16_t /*port*/, bool /*flag*/,
                           uint8_t /*natType*/, uint8_t /*connType*/, const uint8_t /*peerId*/[20], int /*kind*/) {
        return -1;
    }
    // --- what the peer-wire handler asks of the task side (defaults: no task data yet) ---
    // Protocol byte of the peer: 1 vendor, 2 BitTorrent; 0 without the peer.
    virtual int GetPeerProtocol(const HASH& /*hash*/, const KEY& /*key*/) { return 0; }
    virtual void SetPeerProtocol(const HASH& /*hash*/, const KEY& /*key*/, int /*protocol*/) {}
    virtual void SetPeerProtocolEx(const HASH& /*hash*/, const KEY& /*key*/) {}
    virtual void SetPeerId(const HASH& /*hash*/, const KEY& /*key*/, const uint8_t /*peerId*/[20]) {}
    virtual void SetPeerStatus(const HASH& /*hash*/, const KEY& /*key*/, int /*status*/) {}
    virtual int GetPeerVersion(const HASH& /*hash*/, const KEY& /*key*/) { return 0; }
    virtual bool PeerHasZeroVersion(const HASH& /*hash*/, const KEY& /*key*/) { return false; }
    // Whether the task's metainfo is loaded; its piece count, piece length and size.
    virtual bool LoadSeedFile(const HASH& /*hash*/) { return false; }
    virtual bool GetTaskShape(const HASH& /*hash*/, uint32_t& /*pieceCount*/, uint32_t& /*pieceLength*/,
                              uint64_t& /*size*/) { return false; }
    // The task's own bitfield (empty without one).
    virtual bool GetTaskBitField(const HASH& /*hash*/, std::vector<uint8_t>& /*out*/) { return false; }
    // Whether the task holds piece `index` stored and verified.
    virtual bool HasVerifiedPiece(const HASH& /*hash*/, uint32_t /*index*/) { return false; }
    virtual void SetPeerBitField(const HASH& /*hash*/, const KEY& /*key*/, const uint8_t* /*bits*/, uint32_t /*n*/) {}
    virtual void SetPeerHave(const HASH& /*hash*/, const KEY& /*key*/, uint32_t /*index*/) {}
    virtual void ClearPeerHave(const HASH& /*hash*/, const KEY& /*key*/, uint32_t /*index*/) {}
    // Bytes read at `offset` of the task's data (< 1: nothing).
    virtual int32_t ReadPiece(const HASH& /*hash*/, uint64_t /*offset*/, uint8_t* /*out*/, uint32_t /*length*/) {
        return -1;
    }
    // 0 stored, 1 a piece completed and verified, -3 no space, -101 the piece failed its check.
    virtual int WritePieceData(const HASH& /*hash*/, const KEY& /*key*/, const uint8_t* /*data*/, uint32_t /*length*/,
                               uint32_t /*index*/, uint32_t /*begin*/) { return -1; }
    virtual void AddDownloadBytes(const HASH& /*hash*/, const KEY& /*key*/, int32_t /*bytes*/) {}
    virtual void AddUploadBytes(const HASH& /*hash*/, const KEY& /*key*/, int32_t /*bytes*/) {}
    // Bytes a second of the task and of one peer.
    virtual uint32_t GetTaskDownSpeed(const HASH& /*hash*/) { return 0; }
    virtual int32_t GetPeerDownSpeed(const HASH& /*hash*/, const KEY& /*key*/) { return 0; }
    virtual int GetFreeRequestSlots(const HASH& /*hash*/, const KEY& /*key*/) { return 0; }
    // Fills the next 17-byte block request for the peer: 0, or negative (nothing to ask now).
    virtual int DownNextPiece(const HASH& /*hash*/, const KEY& /*key*/, uint8_t /*request*/[17]) { return -1; }
    // A peer that fetches by byte range counts as holding every piece; false without it.
    virtual bool SetPeerFullBitField(const HASH& /*hash*/, const KEY& /*key*/) { return false; }
    // The next byte range of the task's data to ask such a peer for; false: nothing now.
    virtual bool DownNextRange(const HASH& /*hash*/, const KEY& /*key*/, uint64_t& /*offset*/, uint64_t& /*length*/) {
        return false;
    }
    // The new time-out count of the peer.
    virtual int IncPeerTimeout(const HASH& /*hash*/, const KEY& /*key*/) { return 0; }
    virtual void SetPeerMinerUserId(const HASH& /*hash*/, const KEY& /*key*/, uint32_t /*id*/) {}
    // The metainfo file's bytes (false without one).
    virtual bool GetSeedData(const HASH& /*hash*/, std::vector<uint8_t>& /*out*/) { return false; }
    // Keeps the metainfo when its piece hashes give the task's HASH.
    virtual bool SaveTorrentFile(const HASH& /*hash*/, const uint8_t* /*data*/, uint32_t /*length*/) { return false; }
};
