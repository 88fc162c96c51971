/*
 * Keeps a download's progress as a piece bitfield plus a byte counter in m_record, stored as
 * "<name>.mem" in the data folder. Init or InitFinished has to create the record first; without
 * one, SetPiece, SetDownLength and Flush change nothing. A caller marks a piece with SetPiece,
 * adds its bytes with SetDownLength and then calls Flush, because the first two touch memory only.
 * m_lock guards the shared fields, and methods ending in Locked expect it to be held already.
 * DataFilePieceCheck builds the callback with which Init can rebuild a record from the content
 * file.
 */
#include "p2p/core/tasks/CMem.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"

CMem::CMem(const std::string& name) : m_name(name) {}

std::string CMem::Path() const { return TaskLinks::DataFolder() + m_name + ".mem"; }

void CMem::SetPieceCheck(PieceCheck check) {
    CAutoLock lock(&m_lock);
    m_check = std::move(check);
}

// Also drops the memory-only mark, so InitFinished has to set that flag after this call, not
// before.
void CMem::ResetLocked(uint64_t length, uint32_t pieceSize) {
    m_length = length;
    m_pieceSize = pieceSize;
    m_pieceCount = ProgressPieceCount(length, pieceSize);
    m_record = Progress();
    m_record.fileSize = int64_t(length);
    m_record.bitfield.assign(ProgressBitfieldLength(length, pieceSize), 0);
    m_hasRecord = true;
    m_memoryOnly = false;
}

bool CMem::Init(uint64_t length, uint32_t pieceSize) {
    CAutoLock lock(&m_lock);
    m_setAside = false;
    // Sizes in the record are int64_t, hence the upper limit on the length. A refused geometry
    // leaves an earlier record as it was.
    if (length == 0 || pieceSize == 0 || length > uint64_t(INT64_MAX) || ProgressPieceCount(length, pieceSize) == 0)
        return false;
    const std::string path = Path();
    ProgressFileState state = ProgressFileState::kMissing;
    std::optional<Progress> loaded = ReadProgressFile(path, length, pieceSize, &state);
    // Needed even when a record was loaded: it sets the geometry fields the bitfield lookups
    // depend on, and the loaded record then replaces the empty one.
    ResetLocked(length, pieceSize);
    if (loaded) {
        m_record = std::move(*loaded);
        return true;
    }
    if (state == ProgressFileState::kDamaged) {
        TammWriteLog(4, "%s.mem does not fit the task, set aside\n", m_name.c_str());
        // If the file cannot be set aside it is removed instead, and m_setAside stays false.
        m_setAside = SetProgressFileAside(path);
        if (!m_setAside) unlink(path.c_str());
        // Only what the data file still proves counts as held.
        if (m_check) {
            uint32_t proved = 0;
            // The check runs with m_lock held, so it must not wait for a thread that needs this
            // object. Stopping the engine ends the scan early, and pieces not reached stay
            // missing.
            for (uint32_t i = 0; i < m_pieceCount && TaskLinks::EngineRunning(); ++i) {
                if (!m_check(i)) continue;
                // Bits count from the high end of each byte: piece 10 is in byte 1 with mask 0x80
                // >> 2 = 0x20.
                m_record.bitfield[i / 8] |= uint8_t(0x80 >> (i % 8));
                m_record.downloaded += int64_t(ProgressPieceLength(length, pieceSize, i));
                ++proved;
            }
            TammWriteLog(0, "%s.mem rebuilt: %u of %u pieces verified\n", m_name.c_str(), proved, m_pieceCount);
        }
    }
    // Success is reported only once the new or rebuilt record is on disk; if the write fails, the
    // record is dropped again.
    if (WriteProgressFile(path, m_record) != 0) {
        TammWriteLog(0, "CMem::Init fopen error\n");
        m_hasRecord = false;
        m_record = Progress();
        return false;
    }
    return true;
}

void CMem::InitFinished(uint64_t length, uint32_t pieceSize) {
    CAutoLock lock(&m_lock);
    if (length == 0 || pieceSize == 0 || ProgressPieceCount(length, pieceSize) == 0) return;
    ResetLocked(length, pieceSize);
    for (auto& b : m_record.bitfield) b = 0xFF;
    // Bits past the last piece must be zero. With 10 pieces, r is 2 and the last byte becomes
    // 0xC0.
    if (const uint32_t r = m_pieceCount % 8) m_record.bitfield.back() = uint8_t((0xFF << (8 - r)) & 0xFF);
    m_record.downloaded = int64_t(length);
    m_memoryOnly = true;
}

bool CMem::IsExist() { return access(Path().c_str(), F_OK) == 0; }

void CMem::DeleteMemFile() {
    CAutoLock lock(&m_lock);
    m_hasRecord = false;
    m_memoryOnly = false;
    m_record = Progress();
    const std::string path = Path();
    if (access(path.c_str(), F_OK) == 0) unlink(path.c_str());
}

// Decides by the byte counter alone, not by the bitfield. A counter above the length is pulled
// back to it, so a later Flush stores the corrected value.
bool CMem::IsFinished() {
    CAutoLock lock(&m_lock);
    if (!m_hasRecord || m_record.downloaded <= 0) return false;
    if (uint64_t(m_record.downloaded) > m_length) {
        TammWriteLog(0, "!~下载的文件大小比实际文件大!~~~~~~\n");
        m_record.downloaded = int64_t(m_length);
        return true;
    }
    return uint64_t(m_record.downloaded) == m_length;
}

// The record test is needed besides the range test, because DeleteMemFile replaces the bitfield
// but leaves m_pieceCount unchanged.
bool CMem::HasPieceLocked(uint32_t index) const {
    return m_hasRecord && index < m_pieceCount && (m_record.bitfield[index / 8] & (0x80 >> (index % 8)));
}

bool CMem::HasPiece(uint32_t index) {
    CAutoLock lock(&m_lock);
    return HasPieceLocked(index);
}

// True only when the bit changes from clear to set, so a caller can use the result to count a
// piece's bytes once.
bool CMem::SetPiece(uint32_t index) {
    CAutoLock lock(&m_lock);
    if (!m_hasRecord || index >= m_pieceCount || HasPieceLocked(index)) return false;
    m_record.bitfield[index / 8] |= uint8_t(0x80 >> (index % 8));
    return true;
}

void CMem::SetDownLength(uint64_t bytes) {
    CAutoLock lock(&m_lock);
    if (!m_hasRecord) {
        TammWriteLog(1, "CMem::SetDownLength m_pBitField is NULL\n");
        return;
    }
    // Testing bytes against m_length first keeps the subtraction from wrapping. An overshoot is
    // logged, and the bytes are still added.
    if (bytes > m_length || uint64_t(m_record.downloaded) > m_length - bytes)
        TammWriteLog(0, "######~下载的文件大小超过了实际大小啦!~~~~~~\n");
    // Saturates instead of wrapping; IsFinished clamps to the length.
    const uint64_t room = uint64_t(INT64_MAX) - uint64_t(m_record.downloaded);
    m_record.downloaded += int64_t(bytes < room ? bytes : room);
}

// A failed write leaves the record in memory untouched, so a later call can try again.
int CMem::Flush() {
    CAutoLock lock(&m_lock);
    if (!m_hasRecord || m_memoryOnly) return 0;
    int r = WriteProgressFile(Path(), m_record);
    if (r != 0) TammWriteLog(0, "CMem::WriteMemFile fwrite error\n");
    return r;
}

uint64_t CMem::GetFilesizeFromMemfile() {
    CAutoLock lock(&m_lock);
    return ProgressFileLength(Path());
}

uint32_t CMem::GetBitfieldLength() {
    CAutoLock lock(&m_lock);
    return m_hasRecord ? uint32_t(m_record.bitfield.size()) : 0;
}

std::vector<uint8_t> CMem::GetBitField() {
    CAutoLock lock(&m_lock);
    return m_hasRecord ? m_record.bitfield : std::vector<uint8_t>();
}

bool CMem::CopyBitField(uint8_t* out, uint32_t length) {
    CAutoLock lock(&m_lock);
    if (!out || !m_hasRecord || length != m_record.bitfield.size()) return false;
    std::copy(m_record.bitfield.begin(), m_record.bitfield.end(), out);
    return true;
}

int64_t CMem::GetDownLength() {
    CAutoLock lock(&m_lock);
    return m_hasRecord ? m_record.downloaded : 0;
}

uint32_t CMem::GetPieceCount() {
    CAutoLock lock(&m_lock);
    return m_pieceCount;
}

// Starts below zero by the offset's position inside its piece, then adds whole pieces. With length
// 250, piece size 100, offset 130 and pieces 1 and 2 held: -30, then 70, then 70 + 50 = 120. If
// piece 1 is missing, the -30 becomes 0.
int64_t CMem::GetContinueLen(int64_t offset) {
    CAutoLock lock(&m_lock);
    if (offset < 0 || uint64_t(offset) >= m_length || m_pieceSize == 0 || !m_hasRecord) return 0;
    uint64_t k = uint64_t(offset) / m_pieceSize;
    int64_t run = -int64_t(uint64_t(offset) % m_pieceSize);
    while (k < m_pieceCount && HasPieceLocked(uint32_t(k))) {
        if (k == m_pieceCount - 1) return run + int64_t(m_length - k * m_pieceSize);
        run += m_pieceSize;
        ++k;
    }
    return run < 0 ? 0 : run;
}

bool CMem::WasSetAside() {
    CAutoLock lock(&m_lock);
    return m_setAside;
}

CMem::PieceCheck DataFilePieceCheck(const std::string& contentPath, ITaskSeed* seed) {
    // Asked once: a task without digests (plain HTTP) proves nothing, so its data is not read.
    auto hasDigests = std::make_shared<int>(-1);
    // Copies of the returned function share hasDigests, so the answer holds for all of them.
    return [contentPath, seed, hasDigests](uint32_t index) {
        if (!seed) return false;
        if (*hasDigests < 0) *hasDigests = seed->GetPieceHashes().empty() ? 0 : 1;
        if (*hasDigests == 0) return false;
        const uint64_t length = seed->GetFileLength();
        const uint32_t pieceSize = seed->GetPieceLength();
        const uint64_t n = TaskLimits::PieceLengthOf(length, pieceSize, index);
        if (n == 0) return false;
        // The ".!mv" file is tried first, and the plain path only when that cannot be opened.
        const std::string temp = contentPath + ".!mv";
        int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) fd = open(contentPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        std::vector<uint8_t> bytes(n);
        // Widening the index before multiplying keeps offsets beyond 4 GiB correct. A short read,
        // as from a file not yet grown that far, counts as not proved.
        ssize_t r = pread(fd, bytes.data(), n, off_t(uint64_t(index) * pieceSize));
        close(fd);
        if (r != ssize_t(n)) return false;
        uint8_t digest[20];
        CSHA1::HashBuffer(bytes.data(), n, digest);
        return seed->CheckPieceHash(index, digest);
    };
}
