#pragma once
// A task's progress: which pieces are held and how many bytes are downloaded, kept in the
// progress file (ProgressFile.h) and rewritten whole after each change. A file that does not
// agree with the task's geometry is set aside (".mem.bad"); the record then starts again from
// the pieces the data file still proves (the piece check the task gives), or empty.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "p2p/core/base/Lock.h"
#include "p2p/core/tasks/ProgressFile.h"
#include "p2p/core/tasks/TaskFiles.h"

class CMem : public ITaskProgress {
public:
    // true when piece `index` of the data file hashes to its digest.
    typedef std::function<bool(uint32_t index)> PieceCheck;

    explicit CMem(const std::string& name);

    std::string Path() const;
    // Used only when a damaged file was set aside at Init.
    void SetPieceCheck(PieceCheck check);

    // Loads the file for this geometry, or starts an empty record (written at once); false for
    // an unusable geometry or when the record cannot be written.
    bool Init(uint64_t length, uint32_t pieceSize) override;
    // Every piece held, downloaded = length; memory only (Flush writes nothing).
    void InitFinished(uint64_t length, uint32_t pieceSize) override;
    bool IsExist() override;
    // Drops the record and removes the file.
    void DeleteMemFile() override;
    bool IsFinished() override;
    bool HasPiece(uint32_t index) override;
    bool SetPiece(uint32_t index) override;
    void SetDownLength(uint64_t bytes) override;
    // 0 (also without a record or for a memory-only one), -3 full disk, -1 other failure.
    int Flush() override;
    uint64_t GetFilesizeFromMemfile() override;
    uint32_t GetBitfieldLength() override;

    // A copy of the bitfield (empty without a record).
    std::vector<uint8_t> GetBitField();
    // Copies the bitfield when `length` is its length; false otherwise.
    bool CopyBitField(uint8_t* out, uint32_t length);
    int64_t GetDownLength() override;
    uint32_t GetPieceCount();
    // Bytes held without a gap from `offset` (to the end of the held run that contains it).
    int64_t GetContinueLen(int64_t offset);
    // The last Init found a damaged file and set it aside.
    bool WasSetAside();

private:
    bool HasPieceLocked(uint32_t index) const;
    void ResetLocked(uint64_t length, uint32_t pieceSize);

    const std::string m_name;
    CLock m_lock;
    bool m_hasRecord = false;
    bool m_memoryOnly = false;
    bool m_setAside = false;
    uint64_t m_length = 0;
    uint32_t m_pieceSize = 0;
    uint32_t m_pieceCount = 0;
    Progress m_record;
    PieceCheck m_check;
};

// A piece check over a task's content: piece `index` read from `contentPath` + ".!mv" when that
// exists, else from `contentPath`, hashed and compared with the seed's digest. The seed must
// outlive the check.
CMem::PieceCheck DataFilePieceCheck(const std::string& contentPath, ITaskSeed* seed);
