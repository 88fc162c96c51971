/*
 * Holds the state and set-up common to the task types: status changes, the table row, the bitmap
 * of requested pieces, the data files and the playback position. Metainfo enters through
 * LoadSeedFile or SaveTorrentFile, and both lead to SetUpFromSeed, which sizes the progress and
 * request bits before it makes the data file. Content offsets run across the data files as one
 * stream, which ForEachFilePart cuts into parts for each file. Row, file list and pieces have a
 * lock each, while status, type and cursors are atomics that can be read without one.
 */
#include "p2p/core/tasks/CTask.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/CCacheDataInMem.h"
#include "p2p/core/tasks/M3u8Offsets.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"

CTask::CTask() : m_peers(new CPeerGroup) { m_cfg.maketime = int64_t(time(nullptr)); }

CTask::~CTask() {
    CCacheDataInMem::Instance()->DeleteCacheByHash(m_cfg.hash);
    CAutoLock files(&m_fileLock);
    m_files.clear();
    CAutoLock pieces(&m_pieceLock);
    m_pieces.clear();
}

bool CTask::IsFinished() {
    // A missing playlist or progress object counts as not finished.
    if (GetType() == 14) return m_m3u8 && m_m3u8->IsComplete();
    return m_mem && m_mem->IsFinished();
}

namespace {
int64_t diskUsageOf(const std::string& path) {
    struct stat st{};
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return int64_t(st.st_blocks) * 512;
}
}  // namespace

int64_t CTask::GetDiskUsage() {
    int64_t total = 0;
    for (CTammFile* file : DataFiles()) total += file->GetDiskUsage();
    if (m_seed) total += diskUsageOf(SeedFilePath());
    if (m_mem) total += diskUsageOf(MemFilePath());
    return total;
}

bool CTask::CheckFileSize() {
    // This is the final name, without the temporary suffix, so a data file still being downloaded
    // is not found here.
    std::string path = ContentPath();
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        TammWriteLog(1, "__TAMM_STAT Failed %d : %s\n", errno, path.c_str());
        return false;
    }
    // Without metainfo the expected length is 0, so only an empty file passes.
    uint64_t length = m_seed ? m_seed->GetFileLength() : 0;
    if (uint64_t(st.st_size) != length) {
        TammWriteLog(4, "%s size not match %lld != %llu\n", path.c_str(), (long long)st.st_size,
                     (unsigned long long)length);
        return false;
    }
    return true;
}

bool CTask::ClearPieceRequested(uint32_t index) {
    CAutoLock guard(&m_pieceLock);
    if (index / 8 >= m_requestBits.size()) return false;
    // Piece 10 lives in byte 1 under mask 0x80 >> 2 = 0x20; the AND with 0xDF clears that bit and
    // leaves the byte's other seven pieces alone.
    m_requestBits[index / 8] &= uint8_t(~(0x80u >> (index % 8)));
    return true;
}

bool CTask::IsPieceRequested(uint32_t index) {
    CAutoLock guard(&m_pieceLock);
    return index / 8 < m_requestBits.size() && (m_requestBits[index / 8] & (0x80u >> (index % 8)));
}

void CTask::SetPieceRequested(uint32_t index) {
    CAutoLock guard(&m_pieceLock);
    // An index outside the bitmap is ignored, so nothing can be marked before AllocRequestBits has
    // given it a size.
    if (index / 8 < m_requestBits.size()) m_requestBits[index / 8] |= uint8_t(0x80u >> (index % 8));
}

void CTask::AllocRequestBits(uint32_t bytes) {
    CAutoLock guard(&m_pieceLock);
    // Marks made earlier are lost as well: after this no piece counts as requested.
    m_requestBits.assign(bytes, 0);
}

bool CTask::FinishDataFiles() {
    for (CTammFile* file : DataFiles()) file->RenameToFinal();
    return true;
}

// A stopped task stays stopped: a write finishing on another thread must not bring back a task
// that is on its way out (its files would then outlive it).
void CTask::Pause() {
    uint8_t current = m_status.load();
    // A failed exchange reloads `current`, so each round checks again for a stop made meanwhile. A
    // successful one leaves the old status in `current`, which tells the line below that this call
    // made the change and owes the heartbeat.
    while (current != PAUSE && current != STOP && !m_status.compare_exchange_weak(current, PAUSE)) {
    }
    if (current != PAUSE && current != STOP) SendHeartbeat();
}

void CTask::Run() {
    uint8_t current = m_status.load();
    while (current != RUNNING && current != STOP && !m_status.compare_exchange_weak(current, RUNNING)) {
    }
}

void CTask::Stop() {
    // The exchange returns the previous status, so of several concurrent calls just one sends the
    // heartbeat.
    if (m_status.exchange(STOP) != STOP) SendHeartbeat();
}

void CTask::RemovePiece(int32_t index) {
    CAutoLock guard(&m_pieceLock);
    m_pieces.erase(index);
}

AutoPtr<CPiece> CTask::GetPiece(int32_t index) {
    CAutoLock guard(&m_pieceLock);
    auto it = m_pieces.find(index);
    return it == m_pieces.end() ? AutoPtr<CPiece>() : it->second;
}

void CTask::AddPiece(CPiece* piece) {
    if (!piece) return;
    CAutoLock guard(&m_pieceLock);
    // A piece already stored under the same index is replaced.
    m_pieces[piece->GetIndex()] = piece;
}

void CTask::SetType(uint8_t type) {
    if ((type != 12 && type != 14) || type == m_type.load()) return;
    m_type.store(type);
    // GetCfg takes the type from m_type, so the store above must come first or the old type would
    // be saved.
    if (ITaskConfigStore* store = TaskLinks::ConfigStore()) store->UpdateTask(GetCfg());
    TaskLinks::UnShareTask(m_cfg.hash);
}

TaskCfgRecord CTask::GetCfg() {
    CAutoLock guard(&m_cfgLock);
    TaskCfgRecord row = m_cfg;
    row.status = m_status.load();
    row.type = m_type.load();
    return row;
}

void CTask::SetCfg(const TaskCfgRecord& row) {
    // The task's own status and type go into the row; those in `row` are ignored, so a stale
    // stored row cannot restart or retype a task.
    uint8_t status = m_status.load(), type = m_type.load();
    CAutoLock guard(&m_cfgLock);
    // The hash is written only while it differs (a task taking its stored row before it is
    // shared): afterwards it never changes, and GetHash hands it out unlocked.
    if (!(m_cfg.hash == row.hash)) m_cfg.hash = row.hash;
    m_cfg.maketime = row.maketime;
    m_cfg.status = status;
    m_cfg.type = type;
    m_cfg.filepath = row.filepath;
    m_cfg.metafile = row.metafile;
    m_cfg.bckeckkey = row.bckeckkey;
    m_cfg.refurl = row.refurl;
    m_cfg.httporgurl = row.httporgurl;
    m_cfg.httpkeyurl = row.httpkeyurl;
    m_cfg.copyfullfile = row.copyfullfile;
    m_cfg.copystatus = row.copystatus;
    m_cfg.copypath = row.copypath;
}

std::vector<CTammFile*> CTask::DataFiles() {
    CAutoLock guard(&m_fileLock);
    std::vector<CTammFile*> files;
    files.reserve(m_files.size());
    // The pointers are borrowed: m_files keeps ownership, and they hold only while their entries
    // stay in it. Growth of the list does not move the files, since it stores pointers to them.
    for (auto& file : m_files) files.push_back(file.get());
    return files;
}

// With files of 100 and 50 bytes, start 90 and length 30, the first step gets offset 90, done 0
// and chunk 10, the second offset 0, done 10 and chunk 20, and the result is 30. Start 100 begins
// at offset 0 of the second file; start 150 is past both and gives kPastFiles.
int64_t CTask::ForEachFilePart(uint64_t start, uint64_t length, const FilePartStep& step) {
    std::vector<CTammFile*> files = DataFiles();
    size_t i = 0;
    uint64_t pos = start;
    while (i < files.size() && pos >= uint64_t(files[i]->GetFileSize())) pos -= uint64_t(files[i++]->GetFileSize());
    if (i == files.size()) return kPastFiles;
    uint64_t done = 0;
    for (; done < length && i < files.size(); ++i, pos = 0) {
        uint64_t room = uint64_t(files[i]->GetFileSize()) - pos;
        uint32_t chunk = uint32_t(std::min<uint64_t>({length - done, room, INT32_MAX}));
        // Empty files take no part and are stepped over.
        if (chunk == 0) continue;
        int r = step(files[i], pos, done, chunk);
        if (r < 0) return r;
        done += uint64_t(r);
        // Going on after a short step would leave a gap, because the next file's bytes would no
        // longer follow directly on those done.
        if (uint32_t(r) < chunk) break;
    }
    return int64_t(done);
}

int64_t CTask::ReadContent(uint64_t start, uint8_t* buffer, uint64_t length) {
    return ForEachFilePart(start, length, [buffer](CTammFile* file, uint64_t offset, uint64_t done, uint32_t chunk) {
        // `done` places each file's part right behind the previous one, so the buffer must have
        // room for the whole `length`.
        return file->Read(offset, buffer + done, chunk);
    });
}

void CTask::AppendDataFile(CTammFile* file) {
    CAutoLock guard(&m_fileLock);
    m_files.emplace_back(file);
}

std::string CTask::SeedFilePath() {
    return m_seed ? TaskLinks::DataFolder() + m_seed->GetSeedName() + ".torrent" : std::string();
}

std::string CTask::MemFilePath() {
    // The progress object is named like the seed.
    return m_seed ? TaskLinks::DataFolder() + m_seed->GetSeedName() + ".mem" : std::string();
}

int32_t CTask::WriteTs(const std::string& name, const uint8_t* data, int32_t offset, int32_t length, int32_t total) {
    ITaskPlaylist* list = m_m3u8.get();
    if (!list || GetType() != 14 || !data || offset < 0 || length <= 0) return -1;
    if (offset == 0 && length < total) return 0;
    const int32_t written = list->WriteTs(name, data, offset, length, total);
    // Once the playlist is complete this can hold on later calls too; the exchange lets the event
    // out only the first time.
    if (list->IsComplete() && m_unfinished.exchange(false)) TaskLinks::PushEvent(0, 0, HashToHex(m_cfg.hash).c_str());
    // Only a whole segment is worth keeping in memory: the cache serves it as the segment.
    if (written != length && offset == 0 && length == total) {
        const int index = M3u8FindSegment(list->SegmentNames(), name);
        // A name that is not in the playlist has no index to cache it under.
        if (index >= 0)
            CCacheDataInMem::Instance()->CacheHlsTsData(m_cfg.hash, data, length, index, list->GetPlayIndex());
    }
    return written;
}

// Uses m_seed unchecked, so callers must have made sure it exists. Calling it again sets up
// progress and request bits anew but keeps the data files already listed.
bool CTask::SetUpFromSeed() {
    const uint64_t length = m_seed->GetFileLength();
    if (!m_mem || !m_mem->Init(length, m_seed->GetPieceLength())) return false;
    AllocRequestBits(m_mem->GetBitfieldLength());
    // Held from the emptiness test to the push, so two threads cannot both add a data file. If
    // Create fails, the object is dropped and the list stays empty for another try.
    CAutoLock guard(&m_fileLock);
    if (!m_files.empty()) return true;
    std::unique_ptr<CTammFile> file(new CTammFile(ContentPath(), int64_t(length), false));
    if (file->Create() < 0) return false;
    m_files.push_back(std::move(file));
    return true;
}

std::vector<uint64_t> CTask::SeedFileLengths() {
    std::vector<uint64_t> lengths;
    const uint32_t count = m_seed ? m_seed->GetFileCount() : 0;
    // Negative lengths count as 0; cast to unsigned they would become huge and upset sums over the
    // files.
    for (uint32_t i = 0; i < count; ++i) lengths.push_back(uint64_t(std::max<int64_t>(m_seed->GetFileLengthAt(i), 0)));
    return lengths;
}

void CTask::UpdatePlayFileEnd() {
    if (!m_seed || DataFiles().empty()) return;
    const int32_t end = TaskSchedule::PlayFileEndPiece(m_seed->GetPieceLength(), m_seed->GetFileLength(), SeedFileLengths(),
                                                       m_playFile.load());
    // A negative answer leaves the previous end piece in place.
    if (end >= 0) m_playFileEnd.store(end);
}

int CTask::SetPlayFileEndFrom(uint64_t bytes) {
    const uint32_t P = m_seed ? m_seed->GetPieceLength() : 0;
    if (P == 0) return -1;
    const std::vector<uint64_t> lengths = SeedFileLengths();
    if (lengths.size() > 1)
        for (size_t i = 0; i <= m_playFile.load() && i < lengths.size(); ++i) bytes += lengths[i];
    // Rounds up to whole pieces: with P = 100, 250 bytes give 349 / 100 = 3, and 200 give 299 /
    // 100 = 2.
    m_playFileEnd.store(int32_t((bytes + P - 1) / P));
    TammWriteLog(0, "set play file index to %d\n", m_playFileEnd.load());
    return 0;
}

int CTask::SetPlayFileIndex(uint8_t index) {
    const std::vector<CTammFile*> files = DataFiles();
    if (index >= files.size()) return 2;
    // Stored before UpdatePlayFileEnd below, which reads it to find the file's end.
    m_playFile.store(index);
    uint64_t before = 0;
    // The file starts where the earlier ones end: with files of 100 and 50 bytes, index 1 gives
    // position 100.
    for (uint8_t i = 0; i < index; ++i) before += uint64_t(std::max<int64_t>(files[i]->GetFileSize(), 0));
    SetDownloadPos(before);
    UpdatePlayFileEnd();
    return 0;
}

void CTask::SetDownloadPos(uint64_t position) {
    const uint64_t P = m_seed ? m_seed->GetPieceLength() : 0;
    if (P == 0) return;
    const uint64_t L = m_seed->GetFileLength();
    const uint64_t n = TaskLimits::PieceCountOf(L, uint32_t(P));
    // The cursor is kept on a piece start. With P = 100, L = 250 and position 130, it begins at
    // piece 1, c = 100. If piece 1 is held it moves to 200; if piece 2 is held too, c reaches 300,
    // which is past L, and the cursor falls back to 0.
    uint64_t i = position / P, c = i * P;
    while (i < n && m_mem && m_mem->HasPiece(uint32_t(i))) {
        c += P;
        ++i;
    }
    if (c < L) {
        m_downloadCursor.store(c);
        return;
    }
    TammWriteLog(0, "setpos too big %lld, filelen %lld, piecelen %d, index %d, piecenum %d\n", (long long)c, (long long)L,
                 int(P), int(i), int(n));
    m_downloadCursor.store(0);
}

bool CTask::LoadSeedFile() {
    if (!m_seed || !m_seed->IsExist()) return false;
    if (m_mem && m_mem->IsExist()) return true;
    // An upload task's full record lives in memory only and was set up by Init: a reload
    // would replace it with an empty one.
    const uint8_t type = GetType();
    if ((type == 3 || type == 4) && m_seed->GetPieceCount() > 0) return true;
    if (!m_seed->Load() || !SetUpFromSeed()) return false;
    // Has to follow SetUpFromSeed, because it does nothing while there are no data files.
    UpdatePlayFileEnd();
    return true;
}

bool CTask::SaveTorrentFile(const uint8_t* bytes, uint32_t length) {
    if (!m_seed || !bytes || length == 0) return false;
    // A length the task learnt from the URL tracker or the CDN before any metainfo came.
    const uint64_t known = m_seed->GetPieceHashes().empty() ? m_seed->GetFileLength() : 0;
    // Leaves neither the object nor the file with the rejected metainfo, but puts the learnt
    // length back, since Clear may drop it and the task still needs it.
    auto refuse = [&] {
        m_seed->Clear();
        m_seed->DeleteSeedFile();
        if (known > 0) m_seed->SetFileLength(known);
        return false;
    };
    if (!m_seed->SaveData(bytes, length)) {
        TammWriteLog(1, "CTask::SaveTorrentFile init or save fail\n");
        return refuse();
    }
    // The task's identity is the SHA-1 of its piece digests, in piece order.
    const std::vector<uint8_t> digests = m_seed->GetPieceHashes();
    HASH digest;
    CSHA1::HashBuffer(digests.data(), digests.size(), digest.data);
    // An empty digest list is refused whatever its hash, so a seed without pieces never gets as
    // far as set-up.
    if (digests.empty() || digest != m_cfg.hash) return refuse();
    // Digests alone do not fix the geometry: a length that disagrees with what the task knows,
    // or a piece size other than the length's own, would make every piece fail its check.
    const uint64_t seedLength = m_seed->GetFileLength();
    const uint32_t pieceLength = m_seed->GetPieceLength();
    // A SHA-1 digest has 20 bytes, so 60 bytes of digests must belong to a length of exactly three
    // pieces. The clamp to INT64_MAX keeps a huge length from turning negative in the cast.
    const bool geometry = seedLength > 0 &&
                          pieceLength == ::GetPieceSize(int64_t(std::min<uint64_t>(seedLength, INT64_MAX))) &&
                          TaskLimits::PieceCountOf(seedLength, pieceLength) == digests.size() / 20;
    if (!geometry || (known > 0 && seedLength != known)) {
        TammWriteLog(1, "CTask::SaveTorrentFile metainfo length %llu piecesize %u disagrees with the task (%llu)\n",
                     (unsigned long long)seedLength, pieceLength, (unsigned long long)known);
        return refuse();
    }
    // The metainfo has passed its checks by now, so a failed set-up returns false without
    // discarding it.
    if (!SetUpFromSeed()) return false;
    TammWriteLog(0, "~~~~~~~~~~~~~~~SaveTorrentFile:%s,%llu, piecesize %u\n", ContentPath().c_str(),
                 (unsigned long long)m_seed->GetFileLength(), m_seed->GetPieceLength());
    return true;
}
