#pragma once
// The engine's one table of tasks, keyed by HASH. Every other part reaches a task only through
// it: lookups hand out counted references, so a task removed meanwhile stays alive until the
// caller lets go. Two more indexes: HTTP key URL to hash, and folder to the tasks made for it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "p2p/core/base/Lock.h"
#include "p2p/core/tasks/CTask.h"
#include "p2p/core/tasks/TaskLinks.h"
#include "p2p/core/tasks/TaskMgrLinks.h"

class CTaskMgr : public ITaskManagerLink, public ITaskMgr {
public:
    // Created on first call; FreeInstance deletes it (a later Instance makes a new, empty one).
    static CTaskMgr* Instance();
    static void FreeInstance();

    CTaskMgr();
    ~CTaskMgr() override;

    // 2 when the hash is held (nothing changes); else Init's result, negative: task discarded.
    int CreateDownloadTask(const HASH& hash, const std::string& path, bool start, bool keepRunning,
                           const TaskCfgRecord* row);
    // A type-2 download from the metainfo file `metaName` in the data folder, saved into
    // `saveFolder`: 2 when the caller's `hash` is held already (nothing changes); else the task's
    // hash (the SHA-1 of its piece digests) goes into `hash` and 0, or -1 when the metainfo
    // announces the engine's own tracker (the task stays). Negative without a loadable metainfo:
    // nothing registered.
    int CreateSeedTask(const std::string& metaName, const std::string& saveFolder, HASH& hash, bool start,
                       const TaskCfgRecord* row);
    // Upload of a local file: "<path>|<second text>|..."; 0 with the hash in `hash`, or -1.
    int CreateUploadTask(const std::string& text, HASH& hash, bool start, const TaskCfgRecord* row);
    // HTTP and playlist tasks (12 to 15): 2 when held (its URLs refreshed, key URL indexed);
    // else Init's result (negative: task discarded, nothing registered). Paused unless `run`.
    int CreateHttpTask(const HASH& hash, const std::string& path, int32_t type, const std::string& orgUrl,
                       const std::string& keyUrl, const std::string& refUrl, bool run, const TaskCfgRecord* row);
    // Drops the task from every index and releases the table's reference; 0.
    int RemoveTask(const HASH& hash);

    bool FindTask(const HASH& hash, AutoPtr<CTask>& out);
    bool TaskExists(const HASH& hash);
    // The task whose save folder plus file name is exactly `path`, counted.
    bool FindTaskByPath(const std::string& path, AutoPtr<CTask>& out);
    bool GetTaskPath(const HASH& hash, std::string& out);
    bool FindHashByKeyUrl(const std::string& keyUrl, HASH& out);
    std::string GetHttpOrgUrl(const HASH& hash);
    std::string GetRefUrl(const HASH& hash);
    int64_t GetMakeTime(const HASH& hash);

    // 1 run, 2 pause, 3 stop and remove, 4 run this one and pause the others (keep-running
    // tasks go on); -1 without the task or for another state.
    int SetTaskState(const HASH& hash, uint8_t state);
    int GetTaskState(const HASH& hash);
    void RunAllTasks();
    void PauseAllTasks();

    int GetTaskCount();
    int GetRunningTaskCount();
    int GetDownloadingTaskCount();
    int GetSharedTaskCount();
    bool GetAllTaskHash(std::set<HASH>& out);
    // Tasks not copying their whole file elsewhere, or whose copy is done.
    bool GetTaskHashByCopyState(std::set<HASH>& out);
    bool SetTaskShared(const HASH& hash, bool shared) override;
    bool IsWaitingPeers(const HASH& hash);
    void SetWaitingPeers(const HASH& hash, bool waiting);
    void ClearAllWaitingPeers();
    void SetQuerySize(const HASH& hash, uint64_t size);
    uint64_t GetQuerySize(const HASH& hash);
    int SetPlayPos(const HASH& hash, uint64_t position);
    int64_t GetDownloadedLength(const HASH& hash);

    // The task manager as the storage classes ask it.
    uint32_t GetPieceSize(const HASH& hash) override;
    uint64_t GetTaskFileLength(const HASH& hash) override;
    uint64_t GetPlayPos(const HASH& hash) override;
    bool GetTask(const HASH& hash, AutoPtr<CTask>& task) override { return FindTask(hash, task); }
    bool IsTaskExist(const HASH& hash) override { return TaskExists(hash); }
    int AddDownloadTask(const HASH& hash, const std::string& path, int32_t type, const std::string& orgUrl,
                        const std::string& keyUrl, const std::string& refUrl, bool init,
                        const TaskCfgRecord* row) override;
    int ChangeTaskStatus(const HASH& hash, uint8_t status) override { return SetTaskState(hash, status); }
    int64_t GetAllTaskSize() override;
    void RunAllTask() override { RunAllTasks(); }
    void PauseAllTask() override { PauseAllTasks(); }

    // The task manager as the message pool asks it.
    int GetTaskStatus(const HASH& hash) override { return GetTaskState(hash); }
    bool IsTaskFinished(const HASH& hash) override;
    int GetTaskType(const HASH& hash) override;
    void SetPeersRequested(const HASH& hash, bool requested) override { SetWaitingPeers(hash, requested); }
    int GetDownloadMode(const HASH& hash) override;
    bool CheckNeedPeers(const HASH& hash) override;
    uint64_t GetNextDownPos(const HASH& hash) override;
    void CancelPeerRequest(const HASH& hash, const KEY& key, uint32_t index, uint32_t begin,
                           uint32_t length) override;
    void UpdateDownPacing(const HASH& hash, int32_t size) override;
    void UpdateUpPacing(const HASH& hash, int32_t size) override;
    // Each task's own limits and pacing (CTaskMgrFetch.cpp).
    bool HasUpLimit(const HASH& hash) override;
    bool HasDownLimit(const HASH& hash) override;
    bool IsUploadLimited(const HASH& hash) override;
    bool IsDownloadLimited(const HASH& hash) override;
    void OnTimer() override { OnTaskTimer(); }

    // --- further operations (CTaskMgrOps.cpp); each answers its default without the task ---
    // The 3-second pass: the rate of a played HTTP task from its length and video duration.
    void OnTaskTimer();
    // First key URL (index order) whose part up to its last '/' equals `folder`.
    bool FindKeyUrlByFolder(const std::string& folder, std::string& out);
    // Stops and removes every upload task filed under a folder starting with `path`, then drops
    // the folder entries left empty; 0.
    int DeleteShareFolder(const std::string& path);
    // Running tasks that are not type 4, keep-running or finished.
    void GetRunningTasks(std::vector<HASH>& out);
    int SetTaskNote(const HASH& hash, const std::string& note);             // -1
    bool AddTaskCounter(const HASH& hash, int32_t n);                         // false
    uint64_t GetFileLength(const HASH& hash) { return GetTaskFileLength(hash); }
    uint32_t GetPieceCount(const HASH& hash);                                 // 0
    // Seconds of 0 or more: 0; negative: -1, nothing stored.
    int SetVideoDuration(const HASH& hash, int32_t seconds);
    int32_t GetVideoDuration(const HASH& hash);
    int SetPlaying(const HASH& hash, bool playing);                           // -1
    bool IsPlaying(const HASH& hash);
    int SetPlayFile(const HASH& hash, uint32_t rate);                         // -1
    uint32_t GetRate(const HASH& hash);                                       // 0
    int GetDownloadPos(const HASH& hash, uint64_t& out);                      // -1
    // Moves the download cursor to the first missing piece at or after `offset`; with `remember`
    // also keeps the offset as the play-file position. 0, -1 without the task.
    int SetPlayFilePos(const HASH& hash, uint64_t offset, bool remember);
    uint64_t GetPlayFilePos(const HASH& hash);                                // 0
    bool LoadSeedFile(const HASH& hash);                                      // false
    int GetTaskBitFieldLen(const HASH& hash);                                 // -1
    bool TaskHasPiece(const HASH& hash, uint32_t index);                      // false
    // That file's length of a multi-file metainfo (the total when out of range); -1 without.
    int64_t GetFileLengthAt(const HASH& hash, uint32_t index);
    void SetFileLength(const HASH& hash, uint64_t length);
    uint64_t GetContinueEnd(const HASH& hash);                                // 0
    // Replaces httporgurl when it differs and writes the row.
    void UpdateHttpOrgUrl(const HASH& hash, const std::string& url);
    // Types 12 and 13 only: the whole file is copied to `path` (copy status 0), row written; 0.
    int SetTaskDownload(const HASH& hash, const std::string& path);          // -1
    int SetTaskUnDownload(const HASH& hash);                                  // -1
    bool IsTaskDownload(const HASH& hash);
    void SetCopyStatus(const HASH& hash, int32_t status);
    // Only 12 or 14 and only when it changes: row written, the hash withdrawn from the tracker.
    void SetTaskType(const HASH& hash, int32_t type);
    void UpdateDownloadMode(const HASH& hash);
    // --- the task's fetches and traffic (CTaskMgrFetch.cpp) ---
    // The manager's marks a task's planning reads.
    TaskPlayView PlayView(const HASH& hash);
    // The task's next agent range / playlist or segment request; -1 without the task.
    int GetNextHttpRange(const HASH& hash, HttpReqInfo& out);
    int GetNextTs(const HASH& hash, HttpReqInfo& out);
    // Traffic of a task by key (all-zero: the HTTP agent's data), counted for the peer of the
    // key in the task's table too.
    void AddDownloadBytes(const HASH& hash, int32_t n, const KEY& key);
    void AddUploadBytes(const HASH& hash, int32_t n, const KEY& key = KEY());
    // The peer wire's accounting, by the same counters; bytes sent also count as sent to peers.
    void AddDownloadBytes(const HASH& hash, const KEY& key, int32_t n) override { AddDownloadBytes(hash, n, key); }
    void AddUploadBytes(const HASH& hash, const KEY& key, int32_t n) override;
    uint32_t GetTaskDownSpeed(const HASH& hash);
    uint32_t GetTaskUpSpeed(const HASH& hash);
    void SetTaskDownSpeed(const HASH& hash, uint32_t limit);
    void SetTaskUpSpeed(const HASH& hash, uint32_t limit);
    bool TakeModeChanged(const HASH& hash);
    // Peers that fetch by byte range.
    bool SetPeerFullBitField(const HASH& hash, const KEY& key) override;
    bool DownNextRange(const HASH& hash, const KEY& key, uint64_t& offset, uint64_t& length) override;
    // Metainfo from a peer, kept when it proves the task's HASH (CTask::SaveTorrentFile).
    bool SaveTorrentFile(const HASH& hash, const uint8_t* data, uint32_t length) override;
    // The play file of a multi-file task (CTask::SetPlayFileIndex): 2 no such file, -1 no task.
    int SetPlayFileIndex(const HASH& hash, uint8_t index);
    // 0, -1 without the task or a piece size.
    int SetPlayFileEndFrom(const HASH& hash, uint64_t bytes);
    int GetTaskStatInfo(const HASH& hash, char out[32]);                     // -1
    void SetCdnFailed(const HASH& hash);
    bool IsCdnFailed(const HASH& hash);
    // 32 lower-case hex digits naming this run of the task in play records; false without it.
    bool GetPlayId(const HASH& hash, char out[33]);
    // The playlist's cdn and orgcdn URLs (kept for the playlist kinds only).
    void SetM3u8Cdn(const HASH& hash, const std::string& url);
    void SetM3u8OrgCdn(const HASH& hash, const std::string& url);
    std::string GetM3u8Cdn(const HASH& hash);
    std::string GetM3u8OrgCdn(const HASH& hash);
    // Byte-offset reads and writes through the seed's piece size (-1 without the task or a piece
    // size; WriteData answers 0 for a piece size of 0).
    int ReadData(const HASH& hash, uint8_t* buffer, int32_t length, uint64_t offset, bool peer);
    int WriteData(const HASH& hash, const uint8_t* data, uint32_t length, uint64_t offset);
    int WriteHttpData(const HASH& hash, const uint8_t* data, uint64_t offset, int32_t length);  // -1
    // Sets the content length and sets the progress up again for it.
    void ResetFileLength(const HASH& hash, uint64_t length);
    void DownEmergencyData(const HASH& hash);

    // --- the playlist service (CTaskMgrPlaylist.cpp), types 14 and 15 ---
    std::string GetHttpOrgUrlOf(const HASH& hash) { return GetHttpOrgUrl(hash); }
    // Keeps an offset-bearing playlist (parsed, never written) for the next save; false when the
    // text is refused.
    bool SetM3u8Reference(const HASH& hash, const char* text, int32_t length);
    // Saves the origin playlist as the local playlist, with each segment's byte range from the
    // reference when every segment matches; a type 15 task learns its length from it (or becomes
    // type 14 without offsets). Drops the reference. A text with a URI that leaves http(s) is
    // refused.
    bool SaveM3u8WithOffsets(const HASH& hash, const char* text, int32_t length);
    bool IsM3u8Saved(const HASH& hash);
    int WriteM3u8Ts(const HASH& hash, const std::string& name, const uint8_t* data, int32_t offset, int32_t length,
                    int32_t total);
    int ReadM3u8Data(const HASH& hash, const std::string& name, uint8_t* buffer, int32_t offset, int32_t length,
                     bool flag);
    void SetPlayingTs(const HASH& hash, const std::string& name);
    // SetPlayingTs and, for type 15, the play position inside the segment's range.
    void SetPlayingTsPos(const HASH& hash, const std::string& name, int32_t offset);
    bool IsPlayingSequential(const HASH& hash);
    void ClearPlayingTs(const HASH& hash);
    // The playlist's size for a name holding ".m3u8", else the segment's; 0 without.
    int64_t GetM3u8FileSize(const HASH& hash, const std::string& name);

    // The engine API's names for two of the above.
    bool GetCacheTasks(std::set<HASH>& out) { return GetTaskHashByCopyState(out); }
    void ClearAllTaskMark() { ClearAllWaitingPeers(); }

    // --- each task's peers: the task's one table (CTask::GetPeerGroup) by KEY ---
    // Outstanding block requests of a peer that got no answer for this long are given back.
    static constexpr uint64_t kSlotTimeoutMs = 30000;
    // The clock of those request ages (milliseconds; a steady clock unless one is given).
    void SetPeerClock(std::function<uint64_t()> nowMs);

    // A copy of one peer's entry, as the tracker-reply handler registered it.
    struct TaskPeer {
        KEY key;
        uint32_t ip = 0;    // network order
        uint16_t port = 0;  // network order
        bool flag = false;
        uint8_t natType = 0;
        uint8_t connType = 0;
        uint8_t peerId[20] = {};
        int kind = 0;
    };
    std::vector<TaskPeer> GetPeers(const HASH& hash);
    void ShareFinishedTasks() override;
    bool HasPeerId(const HASH& hash, const uint8_t peerId[20]) override;
    bool GetPeerKeyById(const HASH& hash, const uint8_t peerId[20], KEY& out) override;
    // -1 without the task or when the KEY is in the table already (the older entry stays).
    int AddOnePeer(const HASH& hash, const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType,
                   uint8_t connType, const uint8_t peerId[20], int kind) override;
    // The peer's outstanding blocks go back first; -1 without the task or the peer.
    int DelOnePeer(const HASH& hash, const KEY& key) override;
    int GetPeerCount(const HASH& hash, int kind) override;
    bool HasPeerAddr(const HASH& hash, uint32_t ip, uint16_t port);
    int32_t GetDownSpeedOfKind(const HASH& hash, int kind);
    // Per peer: each answers its default without the task or the peer.
    int GetPeerStatus(const HASH& hash, const KEY& key) override;                      // -1
    void SetPeerStatus(const HASH& hash, const KEY& key, int status) override;
    bool PeerNeedPiece(const HASH& hash, const KEY& key, uint32_t index) override;     // false
    bool PeerHasPiece(const HASH& hash, const KEY& key, uint32_t index);               // false
    uint8_t GetPeerNatType(const HASH& hash, const KEY& key);                          // 0
    uint8_t GetPeerConnType(const HASH& hash, const KEY& key);                         // 0
    bool IsPeerMiner(const HASH& hash, const KEY& key);                                // false
    bool GetPeerAddFlag(const HASH& hash, const KEY& key);                             // false
    // Adds one to the peer's idle count (received bytes reset it; 255 wraps to 0); 0.
    uint8_t IncPeerIdleCount(const HASH& hash, const KEY& key);
    int IncPeerTimeout(const HASH& hash, const KEY& key) override { return IncPeerIdleCount(hash, key); }
    // 1 vendor, 2 another client; 0.
    int GetPeerProtocol(const HASH& hash, const KEY& key) override;
    void SetPeerProtocol(const HASH& hash, const KEY& key, int protocol) override;
    void SetPeerProtocolEx(const HASH& hash, const KEY& key) override;
    void SetPeerId(const HASH& hash, const KEY& key, const uint8_t peerId[20]) override;
    int GetPeerId(const HASH& hash, const KEY& key, uint8_t out[20]);                  // -1
    int GetPeerVersion(const HASH& hash, const KEY& key) override;                     // 0
    bool PeerHasZeroVersion(const HASH& hash, const KEY& key) override;                // false
    void SetPeerBitField(const HASH& hash, const KEY& key, const uint8_t* bits, uint32_t n) override;
    // A peer that never sent a bitfield starts from an empty one of the task's size.
    void SetPeerHave(const HASH& hash, const KEY& key, uint32_t index) override;
    void ClearPeerHave(const HASH& hash, const KEY& key, uint32_t index) override;
    // An all-zero bitfield of the task's length when the peer has none (status 2); false.
    bool InitPeerBitField(const HASH& hash, const KEY& key);
    int32_t GetPeerDownSpeed(const HASH& hash, const KEY& key) override;               // 0
    int32_t GetPeerUpSpeed(const HASH& hash, const KEY& key);                          // 0
    void SetPeerMinerUserId(const HASH& hash, const KEY& key, uint32_t id) override;
    // 2 minus the peer's outstanding requests; 0 without the task or the peer.
    int GetFreeRequestSlots(const HASH& hash, const KEY& key) override;
    // The task's next block request for the peer (CTask::DownNextPiece); -1 without the task.
    int DownNextPiece(const HASH& hash, const KEY& key, uint8_t request[17]) override;
    // A received block: written only when it answers a request of that peer (else dropped, 0);
    // a run of blocks is stored block by block. 1 a piece completed, -3 no space, -101 the
    // piece failed its check, -1 without the task.
    int RecvPieceData(const HASH& hash, const KEY& key, const uint8_t* data, uint32_t length, uint32_t index,
                      uint32_t begin);
    int WritePieceData(const HASH& hash, const KEY& key, const uint8_t* data, uint32_t length, uint32_t index,
                       uint32_t begin) override {
        return RecvPieceData(hash, key, data, length, index, begin);
    }

private:
    // The manager's own marks beside each task.
    struct Entry {
        AutoPtr<CTask> task;
        bool keepRunning = false;
        bool shared = false;
        bool waitingPeers = false;
        uint64_t querySize = 0;
        uint64_t playPos = 0;
        uint64_t playFilePos = 0;
        uint64_t downloadPos = 0;
        bool playing = false;
        bool cdnFailed = false;
        int32_t videoDuration = 0;
        uint32_t rate = 0;
        uint32_t counter = 0;
        std::string note;
        std::string playId;
        std::string m3u8Cdn, m3u8OrgCdn;
        char statInfo[32] = {};
        std::shared_ptr<ITaskPlaylist> reference;  // SetM3u8Reference's parse, until the next save
    };
    // Runs `fn` on the task's copy of its row, then writes the row to the store.
    template <typename Fn>
    bool UpdateRow(const HASH& hash, Fn fn);
    // Stores a new task (its creation reference) under its hash and folder.
    void Register(CTask* task, const std::string& folder, bool keepRunning);
    // Runs `fn` on the entry under the table lock; false without the hash.
    template <typename Fn>
    bool WithEntry(const HASH& hash, Fn fn) {
        CAutoLock guard(&m_tableLock);
        auto it = m_tasks.find(hash);
        if (it == m_tasks.end()) return false;
        fn(it->second);
        return true;
    }

    CLock m_keyLock;  // order: folder, table, key URL
    std::map<std::string, HASH> m_keyUrls;
    CLock m_tableLock;
    std::map<HASH, Entry> m_tasks;
    CLock m_folderLock;
    std::map<std::string, std::vector<HASH>> m_folders;
    std::function<uint64_t()> m_nowMs;
};
