#pragma once
// A task's metainfo: the bencoded file "<data folder><name>.torrent" (or bytes received from a
// peer) and the values the task uses — length, piece length and count, the piece digests, the
// file list, the name and the trackers. The task hash of a seeded task is the SHA-1 of the
// "pieces" value. Reading is strict: the whole file must be one well-formed value (see
// Bencode.h) and its geometry must agree with itself, else nothing of it is taken.
#include <cstdint>
#include <string>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/tasks/TaskFiles.h"

class CSeed : public ITaskSeed {
public:
    // Larger files are refused unread (2^20 digests are 20 MiB).
    static constexpr uint64_t kMaxFileBytes = 32u << 20;
    // Bounds of converted names and joined paths.
    static constexpr size_t kMaxNameBytes = 511;
    static constexpr size_t kMaxPathBytes = 1447;
    enum Encoding : int32_t { kGbk = 0, kBig5 = 1, kUtf8 = 2 };

    struct FileEntry {
        std::string path;  // "/" + element 1 + "/" + element 2 ...
        uint64_t length = 0;
    };

    explicit CSeed(const std::string& name);

    // The file into the raw buffer; false when missing, empty, too large or unreadable.
    bool Read();
    // Walks the raw buffer; false (and nothing taken) unless it is one well-formed dictionary
    // with piece digests whose count, piece length and total length agree.
    bool Parse();
    bool Load() override;  // Read, then Parse
    // Received metainfo bytes; false when another length is already held.
    bool SetBuffer(const uint8_t* bytes, size_t length);
    // Replaces the file with the raw buffer; false without a buffer or when writing fails.
    bool Save();
    bool Exists();
    bool Delete();
    void Clear() override;

    std::string Path() const;
    std::vector<uint8_t> GetBuffer();
    std::string GetName();
    int32_t GetEncoding();
    std::vector<std::string> GetTrackers();
    // The name alone when the index is past the list; else name + the entry's path.
    std::string GetFilePath(uint32_t index);
    // SHA-1 of the piece digests (zero before a successful Parse).
    HASH GetPiecesHash();

    // ITaskSeed
    bool IsExist() override { return Exists(); }
    bool SaveData(const uint8_t* bytes, uint32_t length) override { return SetBuffer(bytes, length) && Save() && Parse(); }
    void DeleteSeedFile() override { Delete(); }
    std::string GetSeedName() override { return m_name; }
    uint64_t GetFileLength() override;
    uint32_t GetPieceLength() override;
    int32_t GetPieceCount() override;
    std::vector<uint8_t> GetPieceHashes() override;
    bool CheckPieceHash(uint32_t index, const uint8_t digest[20]) override;
    void SetFileLength(uint64_t length) override;
    std::vector<uint8_t> GetInfoData() override;
    std::string GetAnnounce() override;
    // 0 for a single-file metainfo.
    uint32_t GetFileCount() override;
    // Name + "/" + path, without a leading '/' (relative to the save folder).
    std::string GetFilePathAt(uint32_t index) override;
    // The total length when the index is past the list.
    int64_t GetFileLengthAt(uint32_t index) override;

private:
    struct Parsed;
    void ClearLocked();

    const std::string m_name;
    CLock m_lock;
    std::vector<uint8_t> m_buffer;
    bool m_hasBuffer = false;
    int32_t m_encoding = kGbk;
    std::vector<FileEntry> m_files;
    std::vector<std::string> m_trackers;
    std::string m_seedName;  // the "name" value, made file-name safe
    std::string m_announce;
    uint64_t m_length = 0;
    uint32_t m_pieceCount = 0;
    uint32_t m_pieceLength = 0;
    size_t m_piecesAt = 0;  // offsets into m_buffer
    size_t m_infoAt = 0;
    size_t m_infoLength = 0;
    bool m_parsed = false;
};
