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
#include "p2p/core/base/Lock.h"
#include "p2p/core/base/RefCountedObject.h"
#include "p2p/core/tasks/CPiece.h"
#include "p2p/core/tasks/CTammFile.h"
#include "p2p/core/tasks/TaskCfgRecord.h"
#include "p2p/core/tasks/TaskFiles.h"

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
    // The download mode (0 to 5) and its update from the task's state; the per-task side's
    // scheduling overrides both (until then a task has mode 0).
    virtual void UpdateDownloadMode() {}
    virtual int GetDownloadMode() { return 0; }
    // Fetches the data at the play position at once (the per-task side's CDN fetches).
    virtual void DownEmergencyData() {}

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

    TaskCfgRecord m_cfg;  // hash and the other columns; status and type live in the atomics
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
};
