#pragma once
// The task manager as the message pool uses it. Every answer here is the one the task side gives
// for a HASH without a task; that is what the engine gets until start-up installs the task
// manager, which overrides them. The task manager is also the rate-limit queues' task throttle.
#include <cstdint>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/net/MsgLimitLayer.h"

class ITaskMgr : public ITaskThrottle {
public:
    ~ITaskMgr() override = default;

    virtual bool IsTaskExist(const HASH& /*hash*/) { return false; }
    // 1 running, 2 paused, 3 stopped; -1 without a task.
    virtual int GetTaskStatus(const HASH& /*hash*/) { return -1; }
    virtual bool IsTaskFinished(const HASH& /*hash*/) { return false; }
    // 12 file, 13 HTTP download, 14 and 15 playlist; 0 without a task.
    virtual int GetTaskType(const HASH& /*hash*/) { return 0; }
    // Peers of every kind for kind 0, else of that kind (2 = miner).
    virtual int GetPeerCount(const HASH& /*hash*/, int /*kind*/) { return 0; }
    virtual int GetDownloadMode(const HASH& /*hash*/) { return 0; }
    // The need-peers-now flag, cleared by the call.
    virtual bool CheckNeedPeers(const HASH& /*hash*/) { return false; }
    virtual void SetPeersRequested(const HASH& /*hash*/, bool /*requested*/) {}
    virtual uint64_t GetNextDownPos(const HASH& /*hash*/) { return 0; }
    // Makes the blocks of a held-back request requestable again.
    virtual void CancelPeerRequest(const HASH& /*hash*/, const KEY& /*key*/, uint32_t /*index*/, uint32_t /*begin*/,
                                   uint32_t /*length*/) {}
    virtual void UpdateDownPacing(const HASH& /*hash*/, int32_t /*size*/) {}
    virtual void UpdateUpPacing(const HASH& /*hash*/, int32_t /*size*/) {}
    // 0, or -1 when the task or peer is missing.
    virtual int DelOnePeer(const HASH& /*hash*/, const KEY& /*key*/) { return -1; }
    // 0..3, -1 when the task or peer is missing.
    virtual int GetPeerStatus(const HASH& /*hash*/, const KEY& /*key*/) { return -1; }
    virtual bool PeerNeedPiece(const HASH& /*hash*/, const KEY& /*key*/, uint32_t /*index*/) { return false; }
    virtual bool HasUpLimit(const HASH& /*hash*/) { return false; }
    virtual bool HasDownLimit(const HASH& /*hash*/) { return false; }
    // The task side's periodic step.
    virtual void OnTimer() {}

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

    bool IsUploadLimited(const HASH& /*hash*/) override { return false; }
    bool IsDownloadLimited(const HASH& /*hash*/) override { return false; }
};
