#pragma once
// The task side as the message pool, the tracker-reply handler and the peer-wire handler see it:
// the task manager's answers for tasks and their peers (each task's one peer table, reached
// through the manager), and the metainfo and piece reads peers ask for. Start-up installs one in
// front of CTaskMgr.
#include <cstdint>
#include <functional>
#include <vector>

#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskMgrLinks.h"

class CTaskPeerSide : public ITaskMgr {
public:
    // Outstanding block requests of a peer that got no answer for this long are given back.
    static constexpr uint64_t kSlotTimeoutMs = CTaskMgr::kSlotTimeoutMs;

    // `tasks` null: the engine's manager. `nowMs` given: the manager's clock of request ages.
    explicit CTaskPeerSide(CTaskMgr* tasks = nullptr, std::function<uint64_t()> nowMs = {});
    ~CTaskPeerSide() override;

    // Bytes of blocks peers delivered into the task and bytes served to peers, since it began.
    uint64_t BytesFromPeers(const HASH& hash);
    uint64_t BytesToPeers(const HASH& hash);

    // --- ITaskThrottle / ITaskMgr: the task manager's answers ---
    bool IsUploadLimited(const HASH& hash) override;
    bool IsDownloadLimited(const HASH& hash) override;
    bool IsTaskExist(const HASH& hash) override;
    int GetTaskStatus(const HASH& hash) override;
    bool IsTaskFinished(const HASH& hash) override;
    int GetTaskType(const HASH& hash) override;
    int GetDownloadMode(const HASH& hash) override;
    bool CheckNeedPeers(const HASH& hash) override;
    void SetPeersRequested(const HASH& hash, bool requested) override;
    uint64_t GetNextDownPos(const HASH& hash) override;
    void UpdateDownPacing(const HASH& hash, int32_t size) override;
    void UpdateUpPacing(const HASH& hash, int32_t size) override;
    bool HasUpLimit(const HASH& hash) override;
    bool HasDownLimit(const HASH& hash) override;
    void OnTimer() override;
    void ShareFinishedTasks() override;
    bool SetTaskShared(const HASH& hash, bool shared) override;
    bool LoadSeedFile(const HASH& hash) override;
    bool GetTaskShape(const HASH& hash, uint32_t& pieceCount, uint32_t& pieceLength, uint64_t& size) override;
    bool GetTaskBitField(const HASH& hash, std::vector<uint8_t>& out) override;
    bool HasVerifiedPiece(const HASH& hash, uint32_t index) override;
    int32_t ReadPiece(const HASH& hash, uint64_t offset, uint8_t* out, uint32_t length) override;
    uint32_t GetTaskDownSpeed(const HASH& hash) override;
    bool GetSeedData(const HASH& hash, std::vector<uint8_t>& out) override;
    bool SaveTorrentFile(const HASH& hash, const uint8_t* data, uint32_t length) override;

    // --- the peers of each task ---
    int GetPeerCount(const HASH& hash, int kind) override;
    bool HasPeerId(const HASH& hash, const uint8_t peerId[20]) override;
    bool GetPeerKeyById(const HASH& hash, const uint8_t peerId[20], KEY& out) override;
    int AddOnePeer(const HASH& hash, const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType,
                   uint8_t connType, const uint8_t peerId[20], int kind) override;
    int DelOnePeer(const HASH& hash, const KEY& key) override;
    int GetPeerStatus(const HASH& hash, const KEY& key) override;
    bool PeerNeedPiece(const HASH& hash, const KEY& key, uint32_t index) override;
    int GetPeerProtocol(const HASH& hash, const KEY& key) override;
    void SetPeerProtocol(const HASH& hash, const KEY& key, int protocol) override;
    void SetPeerProtocolEx(const HASH& hash, const KEY& key) override;
    void SetPeerId(const HASH& hash, const KEY& key, const uint8_t peerId[20]) override;
    void SetPeerStatus(const HASH& hash, const KEY& key, int status) override;
    int GetPeerVersion(const HASH& hash, const KEY& key) override;
    bool PeerHasZeroVersion(const HASH& hash, const KEY& key) override;
    void SetPeerBitField(const HASH& hash, const KEY& key, const uint8_t* bits, uint32_t n) override;
    void SetPeerHave(const HASH& hash, const KEY& key, uint32_t index) override;
    void ClearPeerHave(const HASH& hash, const KEY& key, uint32_t index) override;
    int WritePieceData(const HASH& hash, const KEY& key, const uint8_t* data, uint32_t length, uint32_t index,
                       uint32_t begin) override;
    void AddDownloadBytes(const HASH& hash, const KEY& key, int32_t bytes) override;
    void AddUploadBytes(const HASH& hash, const KEY& key, int32_t bytes) override;
    int32_t GetPeerDownSpeed(const HASH& hash, const KEY& key) override;
    int GetFreeRequestSlots(const HASH& hash, const KEY& key) override;
    int DownNextPiece(const HASH& hash, const KEY& key, uint8_t request[17]) override;
    void CancelPeerRequest(const HASH& hash, const KEY& key, uint32_t index, uint32_t begin,
                           uint32_t length) override;
    int IncPeerTimeout(const HASH& hash, const KEY& key) override;
    void SetPeerMinerUserId(const HASH& hash, const KEY& key, uint32_t id) override;

private:
    CTaskMgr* Tasks();

    CTaskMgr* const m_tasks;
};
