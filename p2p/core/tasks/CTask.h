#pragma once
// The task base: one download or upload task, identified by its HASH. It owns its table row,
// its metainfo, progress and playlist objects, its data files and the pieces it is fetching;
// the subclasses say how data is read, written and set up from disk. Held by the task table as
// a counted reference.
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/base/RefCountedObject.h"
#include "p2p/core/tasks/DownloadPeer.h"
#include "p2p/core/tasks/CPiece.h"
#include "p2p/core/tasks/CTammFile.h"
#include "p2p/core/tasks/TaskCfgRecord.h"
#include "p2p/core/tasks/TaskFiles.h"
#include "p2p/core/tasks/TaskSchedule.h"
#include "p2p/core/tasks/TaskTraffic.h"

class CHttpAgentInterface;

// What a task's fetch planning reads of the task manager's marks.
struct TaskPlayView {
    uint64_t playPos = 0;
    uint32_t videoRate = 0;  // bits per second, 0 unknown
    bool playing = false;
    bool keepRunning = false;
    bool secondPlaylist = false;  // an offset-bearing playlist waits for the origin one
};

// The record a task fills for its next HTTP agent download.
struct HttpReqInfo {
    std::string url;
    std::string referer;
    uint64_t start = 0;
    uint32_t length = 0;
    uint8_t segment = 0;  // 1 a segment of a playlist task, 0 the playlist itself
};

// Hands a playlist or segment request to the agent: its answer (1 started), -1 refused.
int SendSegmentRequest(CHttpAgentInterface* agent, const HASH& hash, const HttpReqInfo& req);

// A peer of the task's table as the piece choice sees it while it works on the peer.
struct TaskPeerView {
    const uint8_t* bits = nullptr;  // its bitfield
    uint32_t bitsLength = 0;
    int kind = 1;                   // 2 miner
    bool multiBlock = false;        // takes 8 blocks a request
    // The request slots (guarded by the task's request lock).
    int32_t slotIndex[2] = {-1, -1};
    uint32_t slotOffset[2] = {0, 0};
    int slotCount = 0;
    int status = 2;
};

// A byte range of the task's data asked of a peer that fetches by range.
struct TaskByteRange {
    uint64_t offset = 0;
    uint64_t length = 0;
};

class CTask : public RefCountedObject {
public:
    enum Status : uint8_t { RUNNING = 1, PAUSE = 2, STOP = 3 };

    CTask();
    // Drops the task's data from the in-memory cache, then the objects and data files it owns.
    ~CTask() override;

    // Sets the task up from its files; negative: the task cannot start.
    virtual int Init(bool flag) = 0;
    // Type 14: the playlist has every segment; other types: the progress says complete.
    virtual bool IsFinished();
    virtual int ReadData(uint8_t* buffer, uint32_t length, uint32_t index, uint32_t offset, bool peer) = 0;
    virtual int WriteData(const uint8_t* data, uint32_t length, uint32_t index, uint32_t offset) = 0;
    virtual void RemoveTaskFiles() = 0;
    virtual int WriteHttpData(const uint8_t* data, uint64_t start, uint32_t length) = 0;
    // Bytes the task's files occupy on disk (data files, seed and progress files).
    virtual int64_t GetDiskUsage();
    // Sets the content length (seed geometry), sets the progress up for it and clears the
    // request bits; false when the progress cannot be set up.
    bool ResetFileLength(uint64_t length);

    // --- download mode and CDN fetches (CTaskFetch.cpp) ---
    // Decides the mode (0 to 5) from the video buffered ahead of the player and, in modes 0 and
    // 1, keeps one HTTP agent download going.
    void UpdateDownloadMode(const TaskPlayView& view);
    int GetDownloadMode() const { return m_mode.load(); }
    void SetDownloadMode(int mode) { m_mode.store(mode); }
    // 0 filled, -2 modes 2-5 or nothing left, -1 another mode (file tasks).
    int GetNextHttpRange(const TaskPlayView& view, HttpReqInfo& out);
    // 0 filled, -2 modes 2-5, -1 nothing to fetch (playlist tasks).
    int DownNextM3u8Ts(const TaskPlayView& view, HttpReqInfo& out);
    // The player found no data at the play position: fetch it from the CDN at once.
    void DownEmergencyData(const TaskPlayView& view);
    bool TakeModeChanged() { return m_modeChanged.exchange(false); }
    // Bytes held without a gap from `position` (progress pieces), 0 when its piece is missing.
    uint64_t ContinuousLength(uint64_t position);
    void GetHttpRange(int32_t& first, int32_t& last);
    // The agent the fetches go to (none: nothing is sent); the engine installs its own.
    static void SetAgent(CHttpAgentInterface* agent);
    static CHttpAgentInterface* Agent();

    // --- peer piece scheduling (CTaskPieces.cpp) ---
    // The piece to ask `peer` for: a started piece first when allowed, else the three passes.
    int32_t GetNextIndex(const TaskPeerView& peer, const TaskPlayView& view);
    // Lowest piece in progress with a block neither held nor requested that the peer has; -1.
    int32_t FindStartedPiece(const TaskPeerView& peer);
    // Fills the 17-byte request: 0, -1 no piece, -2 excluded by mode, memory or nothing left.
    int DownNextPiece(TaskPeerView& peer, const TaskPlayView& view, uint8_t request[17]);
    // A block from a peer: 0, or WriteData's result when it completed its piece.
    int WriteBlock(const uint8_t* data, uint32_t length, int32_t index, uint32_t offset);
    // Expires old block requests; 1 when no piece is in progress.
    int CheckTimeStamp();
    uint64_t GetPiecesMemSize();
    static constexpr uint64_t kPiecesMemLimit = 31457280;
    // Request slots of a peer.
    void AddPeerRequest(TaskPeerView& peer, int32_t index, uint32_t offset);
    bool RemovePeerRequest(TaskPeerView& peer, int32_t index, uint32_t offset);
    bool RemoveReceivedRequest(TaskPeerView& peer, int32_t index, uint32_t offset, uint32_t length);
    bool CancelRequest(TaskPeerView& peer, int32_t index, uint32_t offset, uint32_t length);
    bool ResetPeerRequests(TaskPeerView& peer);
    // The choice for a peer that fetches by range: the lowest piece it has and the task lacks,
    // unrequested first; no type, mode or agent-range rule. -1 none.
    int32_t GetFirstIndex(const TaskPeerView& peer);
    // The next blocks of that piece as a byte range of the task's data; false: nothing to ask.
    bool DownNextRange(TaskPeerView& peer, const TaskPlayView& view, TaskByteRange& out);

    // --- the task's peers by KEY: its one peer table and each peer's request slots ---
    CPeerGroup* GetPeerGroup() { return m_peers.Get(); }
    // Every piece held: the peer is a complete source (status 2); false without the peer or a bitfield.
    bool SetPeerFullBitField(const KEY& key);
    // Each of these works on the peer's own request slots under the request lock; -1 / false
    // for a peer not in the table.
    int DownNextPiece(const KEY& key, const TaskPlayView& view, uint8_t request[17], uint64_t nowMs = 0);
    bool DownNextRange(const KEY& key, const TaskPlayView& view, TaskByteRange& out, uint64_t nowMs = 0);
    bool RemoveReceivedRequest(const KEY& key, int32_t index, uint32_t offset, uint32_t length, uint64_t nowMs = 0);
    bool CancelRequest(const KEY& key, int32_t index, uint32_t offset, uint32_t length);
    bool RemovePeerRequest(const KEY& key, int32_t index, uint32_t offset);
    // Gives back every block of the peer's outstanding requests and empties its slots (a
    // departure, or requests left unanswered); false for a peer not in the table.
    bool ReleasePeerRequests(const KEY& key);
    // Releases the requests of every peer whose slots saw nothing for `timeoutMs`; the count.
    int ReleaseStaleRequests(uint64_t nowMs, uint64_t timeoutMs);
    // Requests outstanding (0 for a peer not in the table).
    int GetPeerRequestCount(const KEY& key);
    // Bytes of requested blocks peers delivered into the task.
    uint64_t GetBlockBytesFromPeers() const { return m_blockBytes.load(); }
    void AddBlockBytesFromPeers(uint32_t n) { m_blockBytes.fetch_add(n); }

    // --- traffic, limits, heartbeat (CTaskTraffic.cpp) ---
    // Counted for the peer of `key` in the table when there is one (by its kind: miner or
    // other), else for the CDN (the all-zero key) or a peer already gone.
    void AddDownloadBytes(int32_t n, const KEY& key);
    void AddUploadBytes(int32_t n, const KEY& key);
    // Sum of the speeds of the task's peers of one kind, bytes/s.
    int32_t GetDownSpeedOfKind(int kind) { return m_peers->GetDownSpeedOfKind(kind); }
    uint32_t GetDownSpeed() const { return m_traffic.GetDownSpeed(); }
    uint32_t GetUpSpeed() const { return m_traffic.GetUpSpeed(); }
    void SetDownSpeed(uint32_t limit);
    void SetUpSpeed(uint32_t limit) { m_traffic.SetUpLimit(limit); }
    TaskTraffic& Traffic() { return m_traffic; }
    // Queues a heartbeat record when one is due, with the table's miner and tracker-peer counts.
    void SendHeartbeat();
    void SetTaskText(const char text[32]);

    // A segment of a type 14 task from the agent: a first part shorter than the segment is
    // dropped (0); a whole segment goes to its file (bytes written or negative), or, when that
    // fails, to the in-memory cache. The last segment posts event 0. -1 for other types.
    int32_t WriteTs(const std::string& name, const uint8_t* data, int32_t offset, int32_t length, int32_t total);

    // Sets the task up from its metainfo file: progress, request bits and data file. true at
    // once when the progress file exists (Init loads such a task); false when any step fails.
    bool LoadSeedFile();
    // Metainfo received from outside: kept only when its piece digests hash to the task's HASH
    // (else its file goes), then the task is set up for it as LoadSeedFile does.
    bool SaveTorrentFile(const uint8_t* bytes, uint32_t length);

    // The file of a multi-file task the player plays: 2 when there is no such data file, else 0
    // (the download cursor moves to its start, its end piece is set).
    int SetPlayFileIndex(uint8_t index);
    // The play file's end piece from a byte count inside it (after the files before it when
    // there are several); 0, -1 for a piece size of 0.
    int SetPlayFileEndFrom(uint64_t bytes);
    int32_t GetPlayFileEnd() const { return m_playFileEnd.load(); }
    uint8_t GetPlayFileIndex() const { return m_playFile.load(); }
    uint64_t GetDownloadCursor() const { return m_downloadCursor.load(); }
    // The cursor goes to the first piece missing at or after `position`'s piece; 0 when the
    // rest is complete to the end.
    void SetDownloadPos(uint64_t position);

    // The content file (save folder + file name) exists with the seed's content length.
    bool CheckFileSize();
    // Clears the piece's bit among the pieces under request; false outside the bitfield.
    bool ClearPieceRequested(uint32_t index);
    bool IsPieceRequested(uint32_t index);
    void SetPieceRequested(uint32_t index);
    // Renames every data file to its final name; true.
    bool FinishDataFiles();
    // Neither leaves a stopped task.
    void Pause();
    void Run();
    void Stop();
    void RemovePiece(int32_t index);
    AutoPtr<CPiece> GetPiece(int32_t index);
    void AddPiece(CPiece* piece);  // takes the caller's reference
    // 12 and 14 only, and only when it changes: updates the row and stops sharing the task.
    void SetType(uint8_t type);

    const HASH& GetHash() const { return m_cfg.hash; }
    uint8_t GetType() const { return m_type.load(); }
    uint8_t GetStatus() const { return m_status.load(); }
    void SetStatus(uint8_t status) { m_status.store(status); }
    // A copy of the row, with the current status and type.
    TaskCfgRecord GetCfg();
    // Copies a stored row into the task (status and type stay the task's).
    void SetCfg(const TaskCfgRecord& row);
    // Copies of the folder (ending in '/' unless empty) and the file name of the content.
    std::string GetSavePath() const { return m_strSavePath; }
    std::string GetFileName() const { return m_strFileName; }
    std::string ContentPath() const { return m_strSavePath + m_strFileName; }
    ITaskSeed* GetSeed() { return m_seed.get(); }
    ITaskProgress* GetMem() { return m_mem.get(); }
    ITaskPlaylist* GetPlaylist() { return m_m3u8.get(); }
    // The data files, in content order.
    std::vector<CTammFile*> DataFiles();
    uint64_t GetDownloadedBytes() const { return m_downBytes.load(); }
    uint64_t GetUploadedBytes() const { return m_upBytes.load(); }
    // Bytes that went out to peers; the peer side counts them once they are sent.
    void AddSentToPeers(uint64_t n) { m_upBytes.fetch_add(n); }
    bool IsUnfinished() const { return m_unfinished.load(); }

protected:
    // A content offset that lies past every data file.
    static constexpr int64_t kPastFiles = INT64_MIN;
    // Runs `step(file, offset in file, bytes done so far, chunk)` over the data files for
    // `length` bytes from content offset `start`, each file taking only its own part. The bytes
    // done (fewer when a step comes up short), the first negative step result, or kPastFiles.
    typedef std::function<int(CTammFile* file, uint64_t offset, uint64_t done, uint32_t chunk)> FilePartStep;
    int64_t ForEachFilePart(uint64_t start, uint64_t length, const FilePartStep& step);
    // Reads content bytes through the data files (ForEachFilePart's results).
    int64_t ReadContent(uint64_t start, uint8_t* buffer, uint64_t length);
    // The seed, progress and playlist file paths in the data folder.
    std::string SeedFilePath();
    std::string MemFilePath();
    void AppendDataFile(CTammFile* file);  // takes ownership
    void AllocRequestBits(uint32_t bytes);
    // Progress and request bits for the seed's geometry, and the data file when there is none.
    bool SetUpFromSeed();
    // The play file's end piece from the metainfo's file lengths.
    void UpdatePlayFileEnd();
    std::vector<uint64_t> SeedFileLengths();

    TaskCfgRecord m_cfg;  // hash and the other columns; status and type live in the atomics
    CLock m_cfgLock;       // the row's columns but the hash, which never changes
    std::atomic<uint8_t> m_status{RUNNING};
    std::atomic<uint8_t> m_type{0};
    std::string m_strSavePath;
    std::string m_strFileName;
    std::unique_ptr<ITaskSeed> m_seed;
    std::unique_ptr<ITaskProgress> m_mem;
    std::unique_ptr<ITaskPlaylist> m_m3u8;

    CLock m_fileLock;  // the data-file list
    std::vector<std::unique_ptr<CTammFile>> m_files;

    CLock m_pieceLock;  // pieces in progress and the request bits
    std::map<int32_t, AutoPtr<CPiece>> m_pieces;
    std::vector<uint8_t> m_requestBits;  // most significant bit first

    std::atomic<uint64_t> m_downBytes{0};
    std::atomic<uint64_t> m_upBytes{0};
    std::atomic<bool> m_unfinished{true};

    std::atomic<int> m_mode{0};
    std::atomic<bool> m_modeChanged{false};
    CLock m_rangeLock;  // the agent's current range and the two planners
    int32_t m_rangeFirst = -1, m_rangeLast = -1;
    std::atomic<uint8_t> m_playFile{0};
    std::atomic<int32_t> m_playFileEnd{0};
    std::atomic<uint64_t> m_downloadCursor{0};
    CLock m_requestLock;  // peers' request slots
    TaskTraffic m_traffic;
    char m_taskText[32] = {};
    AutoPtr<CPeerGroup> m_peers;  // made by the constructor, released by the destructor
    std::atomic<uint64_t> m_blockBytes{0};

private:
    // Sends the next range or segment request when the agent has no download of the task.
    void StartNextFetch(const TaskPlayView& view, bool onlyWhenIdle);
    bool AgentDownloading();
    bool HeldOrCached(uint32_t index);
    // The mode rules of a shared task: the cache's run after `C` counts; true when that makes
    // 40 s (mode 5 set, the update ends). Then the peers' speed rule or the threshold rule.
    bool CacheRuleEnds(uint64_t& C, uint64_t R, uint64_t playPos, int line);
    int SharedMode(uint64_t C, uint64_t R, int M, bool F, uint64_t total, const TaskPlayView& view, uint8_t copyStatus);
    void LogMode(uint64_t playPos, uint64_t R, uint64_t C, int mode, bool F, uint8_t copyStatus);
    // Runs `fn(peer, view)` under the request lock with a view of the peer (its bitfield,
    // kind, blocks a request, status and request slots); the slots and status go back to the
    // peer afterwards. false when the peer is not in the table.
    template <typename Fn>
    bool WithPeer(const KEY& key, Fn fn);
    // The piece choice's common input: the task's held and requested bits for `peer`.
    bool FillChoice(const TaskPeerView& peer, TaskSchedule::PieceChoice& c, std::vector<uint8_t>& have,
                    std::vector<uint8_t>& requested);
    // A new or known piece in progress for `index`; null at the memory limit (`memoryFull`).
    AutoPtr<CPiece> StartPiece(int32_t index, uint32_t timeout, bool& memoryFull);
};
