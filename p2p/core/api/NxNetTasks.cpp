// The API object's task operations: each turns its arguments into a task HASH and hands the work
// to the task manager and the admission helpers.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "p2p/core/api/InitApp.h"
#include "p2p/core/api/NxNet.h"
#include "p2p/core/api/UrlHashQuery.h"
#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_file.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/live/httpserver.h"
#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskAdmission.h"
#include "p2p/core/tasks/TaskLinks.h"

std::atomic<int32_t> g_curScene{1};

namespace {
// A hash text must be 40 hex digits; anything else is a bad argument.
bool ReadHashText(const char* text, HASH& out) {
    if (!text) return false;
    // A text that is too short fails at its terminator, so nothing behind it is read. The cast is
    // needed because isxdigit is undefined for negative char values.
    for (int i = 0; i < 40; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    // Copied to get a terminator, which a hash text handed out by this API does not have.
    HexToHash(std::string(text, 40).c_str(), out);
    return true;
}

HASH Sha1Of(const std::string& text) {
    HASH hash;
    CSHA1::HashBuffer(text.data(), text.size(), hash.data);
    return hash;
}

void WriteHashText(const HASH& hash, char* out) { std::memcpy(out, HashToHex(hash).data(), 40); }

// F_OK asks only whether the path exists, not whether it can be written.
bool FolderExists(const std::string& folder) { return access(folder.c_str(), F_OK) == 0; }
}  // namespace

// Puts the data at <download folder><hex>/<hex>.vdata; the hex is appended directly, so the
// download folder must end in '/'. The result of TammMkdir is not looked at: the check after it
// decides, and a folder that was already there is as good as a new one.
int CNxNet::AdmitTask(const HASH& hash, int32_t type, const std::string& url, const std::string& keyUrl,
                      const std::string& referer) {
    const std::string hex = HashToHex(hash);
    const std::string folder = TaskLinks::DownloadFolder() + hex + "/";
    TammMkdir(folder.c_str());
    if (!FolderExists(folder)) return -13;
    int r = AddTaskCheckSpace(hash, folder + hex + ".vdata", type, url, keyUrl, referer);
    // Whatever negative result the admission gives, the caller sees -10.
    return r < 0 ? -10 : r;
}

// Stops the task that had this key URL, picks a hash and type, admits the new task, then fills in
// its size, CDN and URL. The API lock is held throughout, the URL tracker query included, so other
// locked calls wait until it is done.
int CNxNet::CreateTask(const char* url, const char* keyUrl, const char* referer, char* hashOut) {
    CAutoLock guard(&m_apiLock);
    if (!m_bInit) return -14;
    if (!url || !keyUrl || !hashOut) return -5;
    const std::string whole = url, key = keyUrl, ref = referer ? referer : "";
    CTaskMgr* tasks = CTaskMgr::Instance();
    HASH old;
    // Status 3 is the one DeleteTask uses. The old task goes first because the new one may get a
    // different hash and would not replace it by itself.
    if (tasks->FindHashByKeyUrl(key, old)) SetTaskStatus(old, 3, false);

    const bool playlist = whole.find(".m3u8") != std::string::npos;
    int32_t type = playlist ? 15 : 13;
    P2pHashResult answer;
    // The switch is tested first, so no query goes out while P2P download is off.
    bool answered = g_bP2pDownload.load() && QueryP2pHash(whole, key, answer);
    HASH hash = answer.hash;
    int64_t size = answered ? answer.size : 0;
    if (!answered) {
        hash = Sha1Of(key);
        // The four types combine two facts: a playlist is 15 with an answer and 14 without, any
        // other file 13 and 12. Types 12 and 14 get no peer requests from DoTrackRequests.
        type = playlist ? 14 : 12;
        // Cleared so that nothing a failed query may have left behind reaches the CDN setters
        // below.
        answer.cdn.clear();
        answer.orgcdn.clear();
    }
    // Two key URLs can lead to the same content hash. The task already holding it is stopped so
    // that the new one can be admitted under the same hash.
    if (tasks->TaskExists(hash)) {
        TammWriteLog(3, "***Keyurl not the same,but hash is***\n");
        SetTaskStatus(hash, 3, false);
    }
    int r = AdmitTask(hash, type, whole, key, ref);
    if (r < 0) return r;
    // A size of 0 stands for not known and is not passed on.
    if (size != 0) tasks->SetQuerySize(hash, uint64_t(size));
    if (playlist) {
        if (!answer.cdn.empty()) tasks->SetM3u8Cdn(hash, answer.cdn);
        if (!answer.orgcdn.empty()) tasks->SetM3u8OrgCdn(hash, answer.orgcdn);
    }
    tasks->UpdateDownloadMode(hash);
    // Room for a play ID of 32 hex digits and its terminator.
    char playId[33] = {};
    tasks->GetPlayId(hash, playId);

    auto* record = new ImmediateLogPlay();
    record->playId = playId;
    record->url = whole.substr(0, whole.find('?'));
    SetLogHashText(record->hashText, HashToHex(hash).c_str());
    record->kind = 1;
    // Ownership passes to the log only when it takes the record.
    if (!CStatisV2::Instance()->AddOneImmediateLog(record)) delete record;

    tasks->UpdateHttpOrgUrl(hash, whole);
    WriteHashText(hash, hashOut);
    return tasks->IsTaskFinished(hash) ? 1 : 0;
}

int CNxNet::CreateTaskEx(const char* url, const char* keyUrl, char* hashOut) {
    CAutoLock guard(&m_apiLock);
    if (!m_bInit) return -14;
    if (!url || !keyUrl || !hashOut) return -5;
    CTaskMgr* tasks = CTaskMgr::Instance();
    HASH hash;
    // A key URL that is still known is not enough; its task must exist too. The hash found may be
    // a content hash given by CreateTask, so the text handed out is not necessarily the SHA-1 of
    // the key URL.
    if (!tasks->FindHashByKeyUrl(keyUrl, hash) || !tasks->TaskExists(hash)) {
        hash = Sha1Of(keyUrl);
        int r = AdmitTask(hash, 12, url, keyUrl, std::string());
        if (r < 0) return r;
    }
    WriteHashText(hash, hashOut);
    return tasks->IsTaskFinished(hash) ? 1 : 0;
}

int CNxNet::DeleteTask(const char* hashText) {
    CAutoLock guard(&m_apiLock);
    if (!m_bInit) return -14;
    HASH hash;
    if (!ReadHashText(hashText, hash)) return -5;
    // Deleting means setting status 3; there is no check that the task exists, so an unknown hash
    // also returns 0.
    SetTaskStatus(hash, 3, false);
    return 0;
}

int CNxNet::PauseTask(const char* hashText) {
    CAutoLock guard(&m_apiLock);
    if (!m_bInit) return -14;
    HASH hash;
    if (!ReadHashText(hashText, hash)) {
        TammWriteLog(1, "player pause task but no hash\n");
        return -5;
    }
    // The precision of 40 matters: the caller's hash text may have no terminator.
    TammWriteLog(0, "player set task %.40s to PAUSE, bIsAll %s\n", hashText, "false");
    SetTaskStatus(hash, 2, false);
    return 0;
}

int CNxNet::RunTask(const char* hashText) {
    CAutoLock guard(&m_apiLock);
    if (!m_bInit) return -14;
    HASH hash;
    if (!ReadHashText(hashText, hash)) return -5;
    TammWriteLog(0, "player set task %.40s to RUN, bIsAll %s\n", hashText, "false");
    SetTaskStatus(hash, 1, false);
    return 0;
}

int CNxNet::SetDownloadPath(const char* folder) {
    CAutoLock guard(&m_apiLock);
    if (!m_bInit) return -14;
    // Fewer than three characters are refused: "/a" gives -5, "/ab" is taken.
    if (!folder || std::strlen(folder) < 3) return -5;
    std::string root = folder;
    if (root.back() != '/') root += '/';
    // The folder is stored in two places, for the task helpers and in the engine roots, and both
    // must change together. AdmitTask reads it for each new task, so the next one created uses the
    // new folder; nothing here moves existing data.
    TaskLinks::SetDownloadFolder(root);
    EngineRoots roots = GetEngineRoots();
    roots.cacheRoot = root;
    SetEngineRoots(roots);
    TammMkdir(root.c_str());
    TammWriteLog(0, "Player set download path %s\n", root.c_str());
    return 0;
}

int CNxNet::SetPlaying(const char* hashText, bool playing) {
    CAutoLock guard(&m_apiLock);
    if (!m_bInit) return -14;
    HASH hash;
    if (!ReadHashText(hashText, hash)) return -5;
    TammWriteLog(0, "player set task %.40s PLAYING %d\n", hashText, playing ? 1 : 0);
    CTaskMgr::Instance()->SetPlaying(hash, playing);
    return 0;
}

int CNxNet::SetSpaceCanUse(uint32_t megabytes) {
    // Widened before the shift, so even the largest 32-bit count of megabytes fits. Neither the
    // API lock nor a started object is needed.
    TaskLinks::SetSpaceLimit(int64_t(megabytes) << 20);
    TammWriteLog(0, "player set spaces can use %uM\n", megabytes);
    return 0;
}

int CNxNet::GetTaskInfo(const char* hashText, TaskInfo* info) {
    CAutoLock guard(&m_apiLock);
    if (!m_bInit) return -14;
    HASH hash;
    if (!info || !ReadHashText(hashText, hash)) return -5;
    CTaskMgr* tasks = CTaskMgr::Instance();
    AutoPtr<CTask> task;
    // The AutoPtr holds the task while its counters are read below.
    if (!tasks->GetTask(hash, task)) return -12;
    // Echoes the caller's own text, so upper-case digits stay upper-case.
    std::memcpy(info->hashText, hashText, 40);
    info->fileLength = int64_t(tasks->GetTaskFileLength(hash));
    info->downloadedLength = tasks->GetDownloadedLength(hash);
    info->bytesFromPeers = task->GetDownloadedBytes();
    info->reserved = 0;
    info->bytesToPeers = task->GetUploadedBytes();
    // The speeds are unsigned and the fields signed: 3,000,000,000 is reported as 2,147,483,647,
    // not as a negative number.
    info->downSpeed = int32_t(std::min<uint32_t>(task->GetDownSpeed(), INT32_MAX));
    info->upSpeed = int32_t(std::min<uint32_t>(task->GetUpSpeed(), INT32_MAX));
    info->status = task->GetStatus();
    std::string path = task->ContentPath();
    // At most 1023 bytes of the path, leaving one for the terminator.
    size_t n = std::min(path.size(), size_t(kNxTaskPathSize - 1));
    std::memcpy(info->path, path.data(), n);
    info->path[n] = '\0';
    return 0;
}

int CNxNet::SetVideoDuration(const char* hashText, int32_t seconds) {
    CAutoLock guard(&m_apiLock);
    HASH hash;
    // A duration must be positive; 0 is refused like a bad hash text.
    if (seconds <= 0 || !ReadHashText(hashText, hash)) return -5;
    CTaskMgr* tasks = CTaskMgr::Instance();
    if (!tasks->TaskExists(hash)) return -12;
    TammWriteLog(0, "UI Set %.40s VideoDuration %d s\n", hashText, seconds);
    return tasks->SetVideoDuration(hash, seconds) != 0 ? -1 : 0;
}

int CNxNet::UpdateHttpOrgUrl(const char* hashText, const char* url) {
    CAutoLock guard(&m_apiLock);
    HASH hash;
    if (!url || !ReadHashText(hashText, hash)) return -5;
    CTaskMgr* tasks = CTaskMgr::Instance();
    if (!tasks->TaskExists(hash)) return -12;
    tasks->UpdateHttpOrgUrl(hash, url);
    return 0;
}

int CNxNet::SetTaskDownload(const char* hashText, bool download, const char* savePath) {
    CAutoLock guard(&m_apiLock);
    HASH hash;
    // The save path is required only for turning the download on; undoing it may pass null.
    if (!ReadHashText(hashText, hash) || (download && !savePath)) return -5;
    CTaskMgr* tasks = CTaskMgr::Instance();
    if (!tasks->TaskExists(hash)) return -12;
    if (!download) {
        TammWriteLog(0, "SetTaskUnDownload %.40s\n", hashText);
        tasks->SetTaskUnDownload(hash);
        return 0;
    }
    const std::string path = savePath;
    const size_t slash = path.rfind('/');
    // "/sd/v/a.mp4" gives the folder "/sd/v". "a.mp4" and "/a.mp4" both give an empty one, for
    // which no folder is made or checked.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (slash != std::string::npos && slash != 0) TammMkdir(folder.c_str());
    // Checked before the manager is told, so a missing folder leaves the task's download setting
    // as it was.
    if (!folder.empty() && !FolderExists(folder)) return -13;
    tasks->SetTaskDownload(hash, path);
    TammWriteLog(0, "SetTaskDownload %.40s savepath %s\n", hashText, savePath);
    return 0;
}

int CNxNet::SetUploadStatus(bool upload) {
    // A single atomic store, so the call does without the API lock.
    g_bUpload.store(upload);
    TammWriteLog(0, "player set upload status %d\n", upload ? 1 : 0);
    return 0;
}

int CNxNet::EnableP2pDownload(bool enable) {
    // CreateTask reads this for each new task; tasks that already exist keep the type they were
    // given.
    g_bP2pDownload.store(enable);
    TammWriteLog(0, "*****EnableP2pDownload %d*****\n", enable ? 1 : 0);
    return 0;
}

int CNxNet::CleanCache() {
    CAutoLock guard(&m_apiLock);
    TammWriteLog(0, "*****CleanCache*****\n");
    std::set<HASH> hashes;
    // The hashes are collected into a set of their own first, so stopping tasks in the loop does
    // not disturb what is being walked.
    CTaskMgr::Instance()->GetCacheTasks(hashes);
    for (const HASH& hash : hashes) {
        TammWriteLog(0, "*****CleanCache Delete %s*****\n", HashToHex(hash).c_str());
        SetTaskStatus(hash, 3, false);
    }
    return 0;
}

int CNxNet::SetCurrentScene(int32_t scene) {
    CAutoLock guard(&m_apiLock);
    TammWriteLog(0, "*****SetCurrentScene %d*****\n", scene);
    // The scene is kept both here and in the HTTP server, and both are updated before the extra
    // steps that only scene 1 takes.
    g_curScene.store(scene);
    CHttpServerMgr::Instance()->SetScene(scene);
    if (scene == 1) {
        CHttpServerMgr::Instance()->CheckListenSock(false);
        CTaskMgr::Instance()->ClearAllTaskMark();
    }
    return 0;
}
