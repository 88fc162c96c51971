// Construction, initialisation from what is on disk, and removal of a download task's files.
#include "p2p/core/tasks/CDownLoadTask.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_file.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/CMem.h"
#include "p2p/core/tasks/TaskLimits.h"
#include "p2p/core/tasks/TaskLinks.h"
#include "p2p/core/tasks/TaskPath.h"

namespace {
bool exists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }
}  // namespace

CDownLoadTask::CDownLoadTask(const HASH& hash, const std::string& filePath) {
    m_type.store(1);
    m_cfg.filepath = filePath;
    m_cfg.hash = hash;
    TaskPath::Split(filePath, m_strSavePath, m_strFileName);
    SetUpObjects(HashToHex(hash));
}

CDownLoadTask::CDownLoadTask(const std::string& seedFileName, const std::string& saveFolder) {
    m_type.store(2);
    m_strSavePath = saveFolder;
    size_t dot = seedFileName.rfind('.');
    m_strFileName = dot == std::string::npos ? seedFileName : seedFileName.substr(0, dot);
    // The name becomes a file in the data folder and in the save folder.
    if (!TaskPath::IsSafeName(seedFileName)) m_badName = true;
    SetUpObjects(m_strFileName);
}

CDownLoadTask::CDownLoadTask(const HASH& hash, const std::string& filePath, int32_t type, const std::string& orgUrl,
                             const std::string& keyUrl, const std::string& refUrl) {
    m_type.store(uint8_t(type));
    m_cfg.filepath = filePath;
    m_cfg.hash = hash;
    m_cfg.httporgurl = orgUrl;
    m_cfg.httpkeyurl = keyUrl;
    m_cfg.refurl = refUrl;
    TaskPath::Split(filePath, m_strSavePath, m_strFileName);
    SetUpObjects(HashToHex(hash));
    if ((type == 14 || type == 15) && TaskLinks::Files())
        m_m3u8 = TaskLinks::Files()->CreatePlaylist(HashToHex(hash), m_strSavePath, hash);
}

void CDownLoadTask::SetUpObjects(const std::string& objectName) {
    if (!TaskPath::IsSafeName(m_strFileName) || !TaskPath::IsSafeName(objectName)) m_badName = true;
    if (ITaskFiles* files = TaskLinks::Files()) {
        m_seed = files->CreateSeed(objectName);
        m_mem = files->CreateProgress(objectName);
    }
}

CDownLoadTask::~CDownLoadTask() {
    if (GetStatus() != STOP) return;
    DeleteAllFiles();
    // Only an empty folder goes; the download folder usually holds other tasks.
    if (!m_strSavePath.empty() && exists(m_strSavePath)) rmdir(m_strSavePath.c_str());
}

int CDownLoadTask::Fail(bool resume) const {
    if (!resume) return 0;
    return (m_cfg.copyfullfile && m_cfg.copystatus != 1) ? 0 : -1;
}

void CDownLoadTask::RemovePath(const std::string& path) {
    if (exists(path)) unlink(path.c_str());
}

void CDownLoadTask::ClearSeedAndPlaylist() {
    if (m_seed) m_seed->Clear();
    if (m_m3u8) m_m3u8->Clear();
}

int CDownLoadTask::Init(bool resume) {
    if (m_badName) {
        TammWriteLog(4, "%s refused: the name leaves its folder\n", m_strFileName.c_str());
        return -1;
    }
    int result = 0;
    switch (GetType()) {
        case 12:
            result = InitPlainHttp(resume);
            break;
        case 13:
        case 15:
            result = InitShared(resume);
            break;
        case 14:
            result = InitPlaylist(resume);
            break;
        default:
            return 0;
    }
    // A task loaded complete must not complete a second time on a later write.
    if (result == 1) m_unfinished.store(false);
    return result;
}

int CDownLoadTask::InitPlainHttp(bool resume) {
    const std::string content = ContentPath();
    const std::string temp = content + CTammFile::kTempSuffix;
    const char* name = m_strFileName.c_str();
    const bool hasMem = m_mem && m_mem->IsExist();
    if (exists(content)) {
        if (hasMem && InitMem() && m_mem->IsFinished() && CheckFileSize() && InitFileList(true)) return 1;
        TammWriteLog(4, "%s File exist,load fail\n", name);
        if (m_mem) m_mem->DeleteMemFile();
        RemovePath(content);
        return Fail(resume);
    }
    if (exists(temp)) {
        if (hasMem && InitMem() && InitFileList(false)) return FinishIfComplete() ? 1 : 0;
        TammWriteLog(4, "%s.!mv File exist,load fail\n", name);
        if (m_mem) m_mem->DeleteMemFile();
        RemovePath(temp);
        return Fail(resume);
    }
    if (m_mem) m_mem->DeleteMemFile();
    return Fail(resume);
}

int CDownLoadTask::InitShared(bool resume) {
    const bool hls = GetType() == 15;
    const std::string content = ContentPath();
    const std::string temp = content + CTammFile::kTempSuffix;
    const char* name = m_strFileName.c_str();
    if (hls && resume && !(m_m3u8 && m_m3u8->IsExist() && m_m3u8->Load())) {
        if (m_m3u8) m_m3u8->Clear();
        DeleteAllFiles();
        return Fail(resume);
    }
    // What a failed check removes: for type 13 the named files, for type 15 everything.
    auto cleanUp = [&](const std::string& path, bool clearSeed, const char* message) {
        if (hls) {
            ClearSeedAndPlaylist();
            DeleteAllFiles();
        } else {
            if (clearSeed && m_seed) m_seed->Clear();
            RemovePath(path);
            if (m_seed) m_seed->DeleteSeedFile();
            if (m_mem) m_mem->DeleteMemFile();
        }
        if (message) TammWriteLog(4, message, name);
    };
    const bool hasSeed = m_seed && m_seed->IsExist();
    if (exists(content)) {
        if (!resume) {
            cleanUp(content, false, nullptr);
            return 0;
        }
        if (hasSeed) {
            if (!m_seed->Load()) {
                cleanUp(content, true, "%s File Exist,Load Seed Fail!\n");
                return Fail(resume);
            }
            if (!CheckFileSize()) {
                cleanUp(content, false, "%s File Exist,Seed OK,File Size is not matching!\n");
                return Fail(resume);
            }
            if (!ValidateHash()) {
                cleanUp(content, false, "%s File exist,ValidateHash fail\n");
                return Fail(resume);
            }
        }
        if (!(m_mem && m_mem->IsExist()) || !InitMem()) {
            cleanUp(content, false, "%s Seed and File Exist,Mem disappear or Load Fail!\n");
            return Fail(resume);
        }
        if (!m_mem->IsFinished()) {
            cleanUp(content, false, "%s Seed and File Exist,Mem is not Down finish\n");
            return Fail(resume);
        }
        if (!InitFileList(true)) {
            cleanUp(content, false, "%s Seed and File Exist,InitFileList Error!\n");
            return Fail(resume);
        }
        return 1;
    }
    if (exists(temp)) {
        if (!resume) {
            cleanUp(temp, false, nullptr);
            return 0;
        }
        if (hasSeed && (!m_seed->Load() || !ValidateHash())) {
            cleanUp(temp, true, "%s Tmp File and Seed Exist,Load Seed or ValidateHash Error!\n");
            return Fail(resume);
        }
        if (!(m_mem && m_mem->IsExist()) || !InitMem()) {
            cleanUp(temp, true, "%s Tmp File and Seed Exist,Mem Not Exist or Load Failed!\n");
            return Fail(resume);
        }
        if (!InitFileList(false)) {
            cleanUp(temp, true, "%s Tmp File and Seed Exist,InitFileList Error!\n");
            return Fail(resume);
        }
        return FinishIfComplete() ? 1 : 0;
    }
    if (hls) {
        DeleteAllFiles();
    } else {
        if (m_seed) m_seed->DeleteSeedFile();
        if (m_mem) m_mem->DeleteMemFile();
    }
    return Fail(resume);
}

int CDownLoadTask::InitPlaylist(bool resume) {
    if (resume && m_m3u8 && m_m3u8->IsExist() && m_m3u8->Load()) return 0;
    if (m_m3u8) {
        m_m3u8->Clear();
        m_m3u8->DeleteFile();
    }
    return resume ? Fail(resume) : 0;
}

bool CDownLoadTask::FinishIfComplete() {
    if (!m_mem || !m_mem->IsFinished()) return false;
    std::vector<CTammFile*> files = DataFiles();
    if (files.empty()) return false;
    struct stat st{};
    std::string temp = files.front()->GetPath();
    if (stat(temp.c_str(), &st) != 0 || uint64_t(st.st_size) != m_seed->GetFileLength()) return false;
    if (!files.front()->RenameToFinal()) return false;
    m_unfinished.store(false);
    TammWriteLog(0, "%s complete on disk, finished at start\n", m_strFileName.c_str());
    return true;
}

bool CDownLoadTask::ValidateHash() {
    const uint8_t type = GetType();
    if (type != 13 && type != 15) return true;
    if (!m_seed) return false;
    std::vector<uint8_t> table = m_seed->GetPieceHashes();
    if (table.size() != uint64_t(m_seed->GetPieceCount()) * 20) return false;
    HASH digest;
    CSHA1::HashBuffer(table.data(), table.size(), digest.data);
    return digest == m_cfg.hash;
}

bool CDownLoadTask::InitMem() {
    const uint8_t type = GetType();
    if (type != 12 && type != 13 && type != 15) return true;
    if (!m_seed || !m_mem) return false;
    if (!m_seed->IsExist()) m_seed->SetFileLength(m_mem->GetFilesizeFromMemfile());
    // A length or piece size read from a file is checked before anything is sized by it.
    if (TaskLimits::PieceCountOf(m_seed->GetFileLength(), m_seed->GetPieceLength()) == 0) {
        TammWriteLog(4, "%s geometry refused: length %llu, piece %u\n", m_strFileName.c_str(),
                     (unsigned long long)m_seed->GetFileLength(), m_seed->GetPieceLength());
        return false;
    }
    // A damaged progress file is rebuilt from the pieces the data file still proves.
    if (auto* mem = dynamic_cast<CMem*>(m_mem.get())) mem->SetPieceCheck(DataFilePieceCheck(ContentPath(), m_seed.get()));
    if (!m_mem->Init(m_seed->GetFileLength(), m_seed->GetPieceLength())) return false;
    uint32_t bits = m_mem->GetBitfieldLength();
    if (bits > TaskLimits::kMaxPieceCount / 8 + 1) return false;
    AllocRequestBits(bits);
    return true;
}

bool CDownLoadTask::InitFileList(bool complete) {
    const uint8_t type = GetType();
    if (type != 12 && type != 13 && type != 15) return false;
    if (!m_seed) return false;
    AppendDataFile(new CTammFile(ContentPath(), int64_t(m_seed->GetFileLength()), complete));
    return true;
}

void CDownLoadTask::RemoveTaskFiles() {
    if (m_seed) RemovePath(SeedFilePath());
    if (m_mem) m_mem->DeleteMemFile();
    for (CTammFile* file : DataFiles()) file->DeleteTempFile();
}

void CDownLoadTask::DeleteAllFiles() {
    const uint8_t type = GetType();
    if (m_seed) m_seed->DeleteSeedFile();
    if (m_mem) m_mem->DeleteMemFile();
    if ((type == 14 || type == 15) && m_m3u8) m_m3u8->DeleteFile();
    // Playlist tasks may keep their segments in a folder at the task's path. Only such a
    // folder is walked, never a path that is empty, a link or a plain file of another kind: a
    // stray folder path must not take unrelated files with it.
    struct stat st{};
    if ((type == 14 || type == 15) && !m_cfg.filepath.empty() && m_cfg.filepath != "/" &&
        lstat(m_cfg.filepath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::string folder = m_cfg.filepath;
        std::vector<std::string> files;
        GetFolderFiles(folder, files, "");
        for (const std::string& file : files) RemovePath(file);
    }
    for (CTammFile* file : DataFiles()) {
        file->DeleteTempFile();
        file->DeleteFile();
    }
    // The HTTP kinds' content may lie on disk before it is listed as a data file (a check of
    // Init failed); it is the task's own file all the same.
    if (type == 12 || type == 13 || type == 15) {
        const std::string content = ContentPath();
        struct stat file{};
        for (const std::string& path : {content, content + CTammFile::kTempSuffix})
            if (lstat(path.c_str(), &file) == 0 && !S_ISDIR(file.st_mode)) unlink(path.c_str());
    }
}
