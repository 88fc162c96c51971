#include "p2p/core/tasks/CTask.h"

#include <sys/stat.h>

#include <ctime>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/tasks/CCacheDataInMem.h"
#include "p2p/core/tasks/TaskLinks.h"

CTask::CTask() { m_cfg.maketime = int64_t(time(nullptr)); }

CTask::~CTask() {
    CCacheDataInMem::Instance()->DeleteCacheByHash(m_cfg.hash);
    CAutoLock files(&m_fileLock);
    m_files.clear();
    CAutoLock pieces(&m_pieceLock);
    m_pieces.clear();
}

bool CTask::IsFinished() {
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
    std::string path = ContentPath();
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        TammWriteLog(1, "__TAMM_STAT Failed %d : %s\n", errno, path.c_str());
        return false;
    }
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
    m_requestBits[index / 8] &= uint8_t(~(0x80u >> (index % 8)));
    return true;
}

bool CTask::IsPieceRequested(uint32_t index) {
    CAutoLock guard(&m_pieceLock);
    return index / 8 < m_requestBits.size() && (m_requestBits[index / 8] & (0x80u >> (index % 8)));
}

void CTask::SetPieceRequested(uint32_t index) {
    CAutoLock guard(&m_pieceLock);
    if (index / 8 < m_requestBits.size()) m_requestBits[index / 8] |= uint8_t(0x80u >> (index % 8));
}

void CTask::AllocRequestBits(uint32_t bytes) {
    CAutoLock guard(&m_pieceLock);
    m_requestBits.assign(bytes, 0);
}

bool CTask::FinishDataFiles() {
    for (CTammFile* file : DataFiles()) file->RenameToFinal();
    return true;
}

void CTask::Pause() {
    if (m_status.load() != PAUSE) m_status.store(PAUSE);
}

void CTask::Run() {
    if (m_status.load() != RUNNING) m_status.store(RUNNING);
}

void CTask::Stop() {
    if (m_status.load() != STOP) m_status.store(STOP);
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
    m_pieces[piece->GetIndex()] = piece;
}

void CTask::SetType(uint8_t type) {
    if ((type != 12 && type != 14) || type == m_type.load()) return;
    m_type.store(type);
    if (ITaskConfigStore* store = TaskLinks::ConfigStore()) store->UpdateTask(GetCfg());
    TaskLinks::UnShareTask(m_cfg.hash);
}

TaskCfgRecord CTask::GetCfg() {
    TaskCfgRecord row = m_cfg;
    row.status = m_status.load();
    row.type = m_type.load();
    return row;
}

void CTask::SetCfg(const TaskCfgRecord& row) {
    uint8_t status = m_status.load(), type = m_type.load();
    m_cfg = row;
    m_cfg.status = status;
    m_cfg.type = type;
}

std::vector<CTammFile*> CTask::DataFiles() {
    CAutoLock guard(&m_fileLock);
    std::vector<CTammFile*> files;
    files.reserve(m_files.size());
    for (auto& file : m_files) files.push_back(file.get());
    return files;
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
