#include "p2p/core/tasks/CUpLoadTask.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"
#include "p2p/core/tasks/TaskPath.h"

std::string CUpLoadTask::SeedNameOf(const std::string& path) {
    std::string name = path;
    std::replace(name.begin(), name.end(), ':', '_');
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

CUpLoadTask::CUpLoadTask(const std::string& path, const std::string& adUrl) : m_adUrl(adUrl) {
    m_type.store(3);
    TaskPath::Split(path, m_strSavePath, m_strFileName);
    m_seedName = SeedNameOf(path);
    TammWriteLog(0, "CUpLoadTask::CUpLoadTask strSeedName: %s\n", m_seedName.c_str());
    if (ITaskFiles* files = TaskLinks::Files()) {
        m_seed = files->CreateSeed(m_seedName);
        m_mem = files->CreateProgress(m_seedName);
    }
}

int CUpLoadTask::RemoveSeedAndMem(int result) {
    if (m_seed) m_seed->DeleteSeedFile();
    if (m_mem) m_mem->DeleteMemFile();
    return result;
}

bool CUpLoadTask::BuildSeedFile() {
    ITaskFiles* files = TaskLinks::Files();
    return files && files->BuildSeedFile(ContentPath(), m_strFileName, TaskLinks::DataFolder() + m_seedName, m_adUrl,
                                         TaskLinks::DefaultTrackerUrl(), m_textAdUrl, m_pauseAdUrl) == 0;
}

int CUpLoadTask::Init(bool noBuild) {
    const std::string path = ContentPath();
    if (access(path.c_str(), F_OK) != 0) {
        unlink((TaskLinks::DataFolder() + m_seedName + ".torrent").c_str());
        if (m_mem) m_mem->DeleteMemFile();
        TammWriteLog(4, "Upload Task:File Not exist!Delete Task(%s)!!\n", m_strFileName.c_str());
        return -1;
    }
    if (!m_seed || !m_mem || !TaskPath::IsSafeName(m_seedName)) return RemoveSeedAndMem(-1);
    if (!m_seed->Load()) {
        if (noBuild) return RemoveSeedAndMem(-1);
        if (!BuildSeedFile() || !m_seed->Load()) {
            TammWriteLog(4, "%s Build seed failed!\n", m_strFileName.c_str());
            return RemoveSeedAndMem(-1);
        }
    } else if (!CheckFileSize()) {
        // The file changed since its seed was made: the seed is rebuilt whatever `noBuild` says.
        RemoveSeedAndMem(0);
        if (!BuildSeedFile()) {
            TammWriteLog(4, "%s ReBuild seed failed!\n", m_strFileName.c_str());
            return -1;
        }
        m_seed->Clear();
        if (!m_seed->Load()) {
            TammWriteLog(4, "%s UploadTask Load seed Failed!\n", m_strFileName.c_str());
            return RemoveSeedAndMem(-1);
        }
    }

    const uint64_t length = m_seed->GetFileLength();
    const uint32_t pieceSize = m_seed->GetPieceLength();
    const uint64_t count = TaskLimits::PieceCountOf(length, pieceSize);
    if (count == 0 || uint64_t(m_seed->GetPieceCount()) != count) {
        TammWriteLog(4, "%s seed geometry refused\n", m_strFileName.c_str());
        return RemoveSeedAndMem(-1);
    }
    const std::string tracker = TaskLinks::DefaultTrackerUrl();
    const bool ownTracker = !tracker.empty() && m_seed->GetAnnounce().find(tracker) != std::string::npos;
    HASH hash;
    if (ownTracker) {
        std::vector<uint8_t> table = m_seed->GetPieceHashes();
        if (table.size() != count * 20) return RemoveSeedAndMem(-1);
        CSHA1::HashBuffer(table.data(), table.size(), hash.data);
    } else {
        std::vector<uint8_t> info = m_seed->GetInfoData();
        CSHA1::HashBuffer(info.data(), info.size(), hash.data);
    }
    m_cfg.hash = hash;
    m_mem->InitFinished(length, pieceSize);

    ITaskManagerLink* manager = TaskLinks::Manager();
    if (manager && manager->IsTaskExist(hash)) {
        TammWriteLog(4, "%s,Task has already existed!Share failed!\n\t\tHash is %s\n", m_strFileName.c_str(),
                     HashToHex(hash).c_str());
        return -1;
    }
    if (!ListDataFiles(ownTracker)) return RemoveSeedAndMem(-1);
    m_status.store(RUNNING);
    if (!ownTracker) m_type.store(4);
    return 0;
}

bool CUpLoadTask::ListDataFiles(bool ownTracker) {
    const uint64_t total = m_seed->GetFileLength();
    const uint32_t listed = m_seed->GetFileCount();
    if (ownTracker || listed == 0) {
        int64_t size = listed ? m_seed->GetFileLengthAt(0) : int64_t(total);
        if (size < 0) return false;
        AppendDataFile(new CTammFile(ContentPath(), size, true));
        return true;
    }
    if (listed > TaskLimits::kMaxFileCount) return false;
    // The listed names come from the seed file: each must stay inside the save folder, and the
    // sizes must add up to the content's length.
    std::vector<std::pair<std::string, int64_t>> files, layout;
    for (uint32_t i = 0; i < listed; ++i) files.emplace_back(m_seed->GetFilePathAt(i), m_seed->GetFileLengthAt(i));
    if (!TaskPath::LayoutFiles(m_strSavePath, files, total, layout)) {
        TammWriteLog(4, "%s seed file list refused\n", m_strFileName.c_str());
        return false;
    }
    for (auto& file : layout) AppendDataFile(new CTammFile(file.first, file.second, true));
    return true;
}

int CUpLoadTask::ReadData(uint8_t* buffer, uint32_t length, uint32_t index, uint32_t offset, bool countUpload) {
    const uint64_t P = m_seed ? m_seed->GetPieceLength() : 0;
    const uint64_t T = m_seed ? m_seed->GetFileLength() : 0;
    uint64_t pos = uint64_t(index) * P + offset;
    uint64_t n = std::min<uint64_t>(length, INT32_MAX);
    if (pos < T && T - pos < n) n = T - pos;
    if (!buffer || pos >= T || n == 0) return -2;
    int64_t r = ReadContent(pos, buffer, n);
    if (r == kPastFiles) return 0;
    if (r < 0) return int(r);
    const uint64_t total = uint64_t(r);
    if (countUpload) m_upBytes.fetch_add(total);
    return int(total);
}

int CUpLoadTask::WriteData(const uint8_t*, uint32_t, uint32_t, uint32_t) { return -1; }

int CUpLoadTask::WriteHttpData(const uint8_t*, uint64_t, uint32_t) { return -1; }

void CUpLoadTask::RemoveTaskFiles() {
    const std::string base = TaskLinks::DataFolder() + m_seedName;
    unlink((base + ".torrent").c_str());
    unlink((base + ".mem").c_str());
}
