#pragma once
// The task manager as the message pool uses it (CTaskMgr serves it; the pool asks the engine's
// one manager unless it was given another). The task manager is also the rate-limit queues'
// task throttle.
#include <cstdint>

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
};
