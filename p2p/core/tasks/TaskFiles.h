#pragma once
// The per-task file objects a task owns — its metainfo (seed), its progress file and, for the
// playlist kinds, its local playlist — seen through the operations the storage classes call.
// The per-task side implements them and installs an ITaskFiles that makes them
// (TaskLinks::SetFiles); without one a task has none of these objects.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "p2p/core/base/Hash.h"

class M3u8SavedRanges;

// The task's metainfo, named at construction; its file is the data folder + name + ".torrent".
class ITaskSeed {
public:
    virtual ~ITaskSeed() = default;
    virtual bool IsExist() = 0;
    // Reads and parses the file; false when either fails.
    virtual bool Load() = 0;
    // Forgets everything loaded.
    virtual void Clear() = 0;
    // Metainfo bytes from outside: kept, written to the file and parsed; false when any fails.
    virtual bool SaveData(const uint8_t* /*bytes*/, uint32_t /*length*/) { return false; }
    // Removes the file when it exists.
    virtual void DeleteSeedFile() = 0;
    virtual std::string GetSeedName() = 0;
    virtual uint64_t GetFileLength() = 0;
    virtual uint32_t GetPieceLength() = 0;
    virtual int32_t GetPieceCount() = 0;
    // The piece digests, 20 bytes a piece in piece order (GetPieceCount() × 20 bytes).
    virtual std::vector<uint8_t> GetPieceHashes() = 0;
    // true when `digest` is the seed's digest of piece `index` (false outside the pieces).
    virtual bool CheckPieceHash(uint32_t index, const uint8_t digest[20]) = 0;
    // Stores the length and derives piece size (GetPieceSize) and count from it.
    virtual void SetFileLength(uint64_t length) = 0;
    // The raw bencoded value of "info" in the loaded file.
    virtual std::vector<uint8_t> GetInfoData() = 0;
    virtual std::string GetAnnounce() = 0;
    // Files a multi-file metainfo lists (0 for a single file); their paths are relative and
    // unchecked, as the file holds them.
    virtual uint32_t GetFileCount() = 0;
    virtual std::string GetFilePathAt(uint32_t index) = 0;
    virtual int64_t GetFileLengthAt(uint32_t index) = 0;
};

// The task's progress: which pieces are held and how many bytes are downloaded. Its file is the
// data folder + name + ".mem". Every operation locks the object.
class ITaskProgress {
public:
    virtual ~ITaskProgress() = default;
    virtual bool IsExist() = 0;
    // Loads the file, or creates it for this geometry; false on failure.
    virtual bool Init(uint64_t length, uint32_t pieceSize) = 0;
    // A complete record in memory (every piece held); writes no file.
    virtual void InitFinished(uint64_t length, uint32_t pieceSize) = 0;
    // Frees the record and removes the file when it exists.
    virtual void DeleteMemFile() = 0;
    virtual bool IsFinished() = 0;
    virtual bool HasPiece(uint32_t index) = 0;
    // true only when the bit was clear and the index is inside the bitfield.
    virtual bool SetPiece(uint32_t index) = 0;
    virtual void SetDownLength(uint64_t bytes) = 0;
    // The downloaded bytes the record holds (carried over from its file).
    virtual int64_t GetDownLength() = 0;
    // Writes the record to its file (replacing it whole): 0, -3 disk full, -1 other failure.
    virtual int Flush() = 0;
    // The content length recorded in the existing file (0 when none).
    virtual uint64_t GetFilesizeFromMemfile() = 0;
    virtual uint32_t GetBitfieldLength() = 0;
};

// The local playlist of a playlist task (types 14 and 15): data folder + hash hex + ".m3u8".
class ITaskPlaylist {
public:
    virtual ~ITaskPlaylist() = default;
    virtual bool IsExist() = 0;
    virtual bool Load() = 0;
    virtual void Clear() = 0;
    virtual void DeleteFile() = 0;
    // Type 14: every segment is held.
    virtual bool IsComplete() = 0;
    // The saved data ranges of the shared kind (owned by the playlist).
    virtual M3u8SavedRanges& SavedRanges() = 0;

    // What the task manager's playlist service asks of the store. The per-task side's store
    // gives the real answers; these are a store that holds nothing.
    // Parses `text` and, with `writeFile`, replaces the playlist file with it; false when refused.
    virtual bool Save(const char* /*text*/, int32_t /*length*/, bool /*writeFile*/) { return false; }
    // Segment URI lines as they stand, and the end offset of each (inclusive; empty without).
    virtual std::vector<std::string> SegmentNames() { return {}; }
    virtual std::vector<int64_t> SegmentEnds() { return {}; }
    virtual void SetCdn(const std::string& /*url*/) {}
    virtual void SetOrgCdn(const std::string& /*url*/) {}
    // The next pending playlist address (cdn first, then orgcdn), emptied as it is taken; "" none.
    virtual std::string TakePendingUrl() { return std::string(); }
    virtual int64_t GetDownloadLen() { return 0; }
    virtual uint32_t GetAverageRate() { return 0; }
    // Bytes taken, or -1.
    virtual int32_t WriteTs(const std::string& /*name*/, const uint8_t* /*data*/, int32_t /*offset*/,
                            int32_t /*length*/, int32_t /*total*/) {
        return -1;
    }
    // Bytes read, -1 for a name that is not one of the segments.
    virtual int32_t ReadTs(const std::string& /*name*/, uint8_t* /*buffer*/, int32_t /*offset*/, int32_t /*length*/) {
        return -1;
    }
    virtual int32_t ReadM3u8(uint8_t* /*buffer*/, int32_t /*offset*/, int32_t /*length*/) { return -1; }
    virtual int64_t GetM3u8Size() { return 0; }
    virtual int64_t GetTsSize(const std::string& /*name*/) { return 0; }
    // Makes the segment the current one and appends it to the played history; false when the
    // name is not a segment.
    virtual bool SetPlayTs(const std::string& /*name*/) { return false; }
    virtual bool IsPlayingSequential() { return false; }
    virtual void ClearPlayHistory() {}
    // What the fetch planning asks (the per-task side's store answers): the target duration in
    // seconds, the current play index, and whether segment `index` is stored.
    virtual int32_t GetTargetDuration() { return 0; }
    virtual int32_t GetPlayIndex() { return 0; }
    virtual bool HasTs(int32_t /*index*/) { return false; }
};

// Makes the objects above, and builds a seed file from a finished data file.
class ITaskFiles {
public:
    virtual ~ITaskFiles() = default;
    virtual std::unique_ptr<ITaskSeed> CreateSeed(const std::string& name) = 0;
    virtual std::unique_ptr<ITaskProgress> CreateProgress(const std::string& name) = 0;
    virtual std::unique_ptr<ITaskPlaylist> CreatePlaylist(const std::string& hashHex, const std::string& saveFolder,
                                                          const HASH& hash) = 0;
    // Hashes the data file and writes the bencoded seed to seedPath + ".torrent"; 0 or -1.
    virtual int BuildSeedFile(const std::string& dataPath, const std::string& fileName, const std::string& seedPath,
                              const std::string& adUrl, const std::string& trackerUrl, const std::string& textAdUrl,
                              const std::string& pauseAdUrl) = 0;
};
