#pragma once
// A task that fills a content file on disk: from pieces that peers send (checked against the
// seed's piece digests) and from byte ranges the HTTP agent fetches. Kinds by type: 1 a known
// hash, 2 described by a seed file, 12 HTTP (hash of the key URL), 13 HTTP shared with peers,
// 14 HLS playlist, 15 HLS playlist shared with peers. Besides the content it keeps a progress
// file, a seed and (14, 15) a local playlist in the engine's data folder.
#include <atomic>
#include <cstdint>
#include <string>

#include "p2p/core/tasks/CTask.h"

class CDownLoadTask : public CTask {
public:
    // Type 1: a known hash into a given file path.
    CDownLoadTask(const HASH& hash, const std::string& filePath);
    // Type 2: described by the seed file `seedFileName` (a plain name in the data folder).
    CDownLoadTask(const std::string& seedFileName, const std::string& saveFolder);
    // Types 12 to 15.
    CDownLoadTask(const HASH& hash, const std::string& filePath, int32_t type, const std::string& orgUrl,
                  const std::string& keyUrl, const std::string& refUrl);
    // Removes the task's files when it is stopped.
    ~CDownLoadTask() override;

    // 1 the content is complete and loaded; 0 the task can run (resumed or afresh); -1 failure.
    int Init(bool resume) override;
    // Bytes read (only as far as pieces are held); -2 stopped task or a start at or past the end.
    int ReadData(uint8_t* buffer, uint32_t length, uint32_t index, uint32_t offset, bool peer) override;
    // length; 0 short write; -1 stopped, outside the content or no data file there; -101 digest
    // mismatch; the data file's negative result (-3 disk full) when a write fails.
    int WriteData(const uint8_t* data, uint32_t length, uint32_t index, uint32_t offset) override;
    // Removes the seed file, the progress file and every content file still unfinished.
    void RemoveTaskFiles() override;
    // 1 written; 2 written and the task completed; 0 nothing written; -3 no data file can be made;
    // a data file's negative result when a write fails.
    int WriteHttpData(const uint8_t* data, uint64_t start, uint32_t length) override;
    // Removes every file of the task, finished or not.
    void DeleteAllFiles();

    // The seed builder runs once per task object: true for the first caller only.
    bool BeginSeedBuild() { return !m_seedBuilding.exchange(true); }
    bool IsSeedBuilding() const { return m_seedBuilding.load(); }

private:
    void SetUpObjects(const std::string& objectName);
    // Result of a failed check of Init.
    int Fail(bool resume) const;
    bool ValidateHash();
    bool InitMem();
    bool InitFileList(bool complete);
    int InitPlainHttp(bool resume);
    int InitShared(bool resume);
    int InitPlaylist(bool resume);
    // A download whose progress is complete but whose content still has its unfinished name
    // (the process ended between the last write and the rename) is finished now.
    bool FinishIfComplete();
    void RemovePath(const std::string& path);
    void ClearSeedAndPlaylist();
    // Writes `length` bytes at content offset `start` through the data files. Bytes written, or
    // the first negative result (the rest then goes to the in-memory cache).
    int64_t WriteContent(uint64_t start, const uint8_t* data, uint64_t length, bool http);
    void SyncDataFiles();
    // Reads `length` bytes at content offset `start` through the data files.
    int64_t ReadContent(uint64_t start, uint8_t* buffer, uint64_t length);
    // Writes the progress file when a piece became held (or an earlier write of it failed);
    // 0 or the progress write's negative result.
    int CommitProgress(bool newPiece);
    // Saves a copy of a fragment among the playlist's saved ranges (type 15 only).
    void SaveRange(const uint8_t* data, uint64_t start, uint64_t length);
    // The completion steps, once per task; true when this call completed it.
    bool Complete(bool http);

    std::atomic<bool> m_seedBuilding{false};
    // A progress write failed: the next write call writes it again even without a new piece.
    std::atomic<bool> m_progressDirty{false};
    bool m_badName = false;  // the file or seed name would leave its folder
};
