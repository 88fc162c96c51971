/*
 * Keeps the table of tasks by hash, with side indexes from folder and from key URL to hash, and
 * offers creation, lookup, state changes and totals over it. A creator builds a task, applies a
 * stored row, runs Init and only then registers it; a failure on the way discards the task.
 * Lookups hand out counted references, so a task outlives its removal while someone still uses it.
 * Three locks guard the table and the two indexes; where they nest, the folder lock comes before
 * the table lock and the table lock before the key lock.
 */
#include "p2p/core/tasks/CTaskMgr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "p2p/core/base/MD5Checksum.h"
#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/CDownLoadTask.h"
#include "p2p/core/tasks/CUpLoadTask.h"

namespace {
CTaskMgr* g_manager = nullptr;

// Keeps the trailing slash, so /a/b/c.mp4 gives /a/b/ and a later prefix test cannot match /a/bc.
// A path without a slash gives an empty folder.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A task that never made it into the table: stopped so that it cleans up, then released.
int Discard(CTask* task, int result) {
    task->SetStatus(CTask::STOP);
    task->Release();
    return result;
}
}  // namespace

CTaskMgr* CTaskMgr::Instance() {
    if (!g_manager) g_manager = new CTaskMgr();
    return g_manager;
}

// Clearing the pointer lets a later Instance() build a fresh manager; pointers obtained earlier
// are dead after this call.
void CTaskMgr::FreeInstance() {
    delete g_manager;
    g_manager = nullptr;
}

namespace {
// A steady clock does not jump when the system time is changed, so differences between two
// readings stay meaningful.
uint64_t steadyMs() {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

CTaskMgr::CTaskMgr() : m_nowMs(steadyMs) {}

// An empty function restores the default clock, so m_nowMs can always be called.
void CTaskMgr::SetPeerClock(std::function<uint64_t()> nowMs) { m_nowMs = nowMs ? std::move(nowMs) : steadyMs; }

CTaskMgr::~CTaskMgr() {
    // Declared outside the locked block, so the references are dropped after the lock is released
    // and task destructors do not run under it.
    std::map<HASH, Entry> tasks;
    {
        CAutoLock guard(&m_tableLock);
        tasks.swap(m_tasks);
    }
    // Holders elsewhere keep their tasks; the table's references go here.
}

// Takes over the caller's creation reference, so the caller must not release the task afterwards.
// The hash and make time are read here, which means the configuration has to be final before this
// call.
void CTaskMgr::Register(CTask* task, const std::string& folder, bool keepRunning) {
    const HASH hash = task->GetHash();
    {
        CAutoLock guard(&m_tableLock);
        Entry& entry = m_tasks[hash];
        entry.task = task;  // the creation reference becomes the table's
        entry.keepRunning = keepRunning;
        char text[64];
        // The id digests the hash together with the make time, so the same content created at
        // another time gets a different id.
        int n = snprintf(text, sizeof text, "%s%lld", HashToHex(hash).c_str(), (long long)task->GetCfg().maketime);
        entry.playId = CMD5Checksum::HashBuffer(text, size_t(n > 0 ? n : 0));
    }
    // Taken after the table lock is released. FindTaskByPath holds this lock while it takes the
    // table lock, so nesting them the other way round here could deadlock.
    CAutoLock guard(&m_folderLock);
    m_folders[folder].push_back(hash);
}

// Returns 2 if the hash is already held, a negative Init result if that fails, and otherwise
// Init's own result.
int CTaskMgr::CreateDownloadTask(const HASH& hash, const std::string& path, bool start, bool keepRunning,
                                 const TaskCfgRecord* row) {
    if (TaskExists(hash)) return 2;
    CDownLoadTask* task = new CDownLoadTask(hash, path);
    // Applied before Init so that Init already works with the stored settings.
    if (row) task->SetCfg(*row);
    int r = task->Init(start);
    if (r < 0) return Discard(task, r);
    Register(task, FolderOf(path), keepRunning);
    return r;
}

// The hash argument goes both ways: on entry it is checked for an existing task, and on success it
// receives the hash computed from the metainfo. It is left unchanged when the task is discarded.
int CTaskMgr::CreateSeedTask(const std::string& metaName, const std::string& saveFolder, HASH& hash, bool start,
                             const TaskCfgRecord* row) {
    if (TaskExists(hash)) return 2;
    CDownLoadTask* task = new CDownLoadTask(metaName, saveFolder);
    if (row) task->SetCfg(*row);
    const int r = task->Init(start);
    if (r < 0) return Discard(task, r);
    // The task is known by its metainfo: the SHA-1 of the piece digests, in piece order.
    ITaskSeed* seed = task->GetSeed();
    const std::vector<uint8_t> digests =
        seed && seed->IsExist() && seed->Load() ? seed->GetPieceHashes() : std::vector<uint8_t>();
    // No digests means no identity to register under, so the task is dropped even though Init
    // succeeded.
    if (digests.empty()) {
        TammWriteLog(4, "CreateSeedTask %s: no metainfo to load\n", metaName.c_str());
        return Discard(task, -1);
    }
    HASH own;
    CSHA1::HashBuffer(digests.data(), digests.size(), own.data);
    // A task of that hash made meanwhile, or under another name, stays the only one.
    if (TaskExists(own)) return Discard(task, 2);
    TaskCfgRecord cfg = task->GetCfg();
    // The computed hash has to be in the configuration before Register, which takes the table key
    // from the task.
    cfg.hash = own;
    cfg.metafile = metaName;
    task->SetCfg(cfg);
    if (!task->LoadSeedFile()) return Discard(task, -1);
    hash = own;
    Register(task, saveFolder, false);
    if (r > 0) return r;
    const std::string tracker = TaskLinks::DefaultTrackerUrl();
    // Unlike the earlier failures, this -1 comes after registration: the task stays in the table
    // and hash is set. It reports that the announce already contains the default tracker.
    if (!tracker.empty() && seed->GetAnnounce().find(tracker) != std::string::npos) return -1;
    return 0;
}

// The text is split at bars: a.mp4|k|x gives path a.mp4 and second k, and the rest is not used for
// either. Without a bar, the whole text is the path and second stays empty.
int CTaskMgr::CreateUploadTask(const std::string& text, HASH& hash, bool start, const TaskCfgRecord* row) {
    size_t bar = text.find('|');
    std::string path = text.substr(0, bar);
    std::string second;
    if (bar != std::string::npos) {
        size_t next = text.find('|', bar + 1);
        second = text.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
    }
    CUpLoadTask* task = new CUpLoadTask(path, second);
    if (row) task->SetCfg(*row);
    if (task->Init(start) == -1) return Discard(task, -1);
    // Init refuses a hash that is held already; another thread may have added it since.
    if (TaskExists(task->GetHash())) return Discard(task, -1);
    hash = task->GetHash();
    Register(task, FolderOf(text), false);
    return 0;
}

// A hash that is already held is not created again: its three addresses are refreshed and 2 is
// returned, leaving its run state alone.
int CTaskMgr::CreateHttpTask(const HASH& hash, const std::string& path, int32_t type, const std::string& orgUrl,
                             const std::string& keyUrl, const std::string& refUrl, bool run,
                             const TaskCfgRecord* row) {
    AutoPtr<CTask> held;
    if (FindTask(hash, held)) {
        TaskCfgRecord cfg = held->GetCfg();
        cfg.httporgurl = orgUrl;
        cfg.httpkeyurl = keyUrl;
        cfg.refurl = refUrl;
        held->SetCfg(cfg);
        CAutoLock guard(&m_keyLock);
        m_keyUrls.emplace(keyUrl, hash);  // a key another task holds keeps that task
        return 2;
    }
    CDownLoadTask* task = new CDownLoadTask(hash, path, type, orgUrl, keyUrl, refUrl);
    if (row) task->SetCfg(*row);
    int r = task->Init(run);
    if (r < 0) return Discard(task, r);
    // Paused before registration, so other threads never find it in the table in an earlier state.
    if (!run) task->SetStatus(CTask::PAUSE);
    Register(task, FolderOf(path), false);
    CAutoLock guard(&m_keyLock);
    // Added after Register, so a hash newly found through this key already has its task in the
    // table.
    m_keyUrls.emplace(keyUrl, hash);
    return r;
}

int CTaskMgr::AddDownloadTask(const HASH& hash, const std::string& path, int32_t type, const std::string& orgUrl,
                              const std::string& keyUrl, const std::string& refUrl, bool init,
                              const TaskCfgRecord* row) {
    return CreateHttpTask(hash, path, type, orgUrl, keyUrl, refUrl, init, row);
}

// Undoes Register and the key entry. Returns 0 for an unknown hash as well, so it can be repeated.
int CTaskMgr::RemoveTask(const HASH& hash) {
    {
        CAutoLock guard(&m_folderLock);
        for (auto& folder : m_folders) {
            auto it = std::find(folder.second.begin(), folder.second.end(), hash);
            if (it != folder.second.end()) folder.second.erase(it);
        }
    }
    AutoPtr<CTask> task;  // released after the locks
    CAutoLock guard(&m_tableLock);
    auto it = m_tasks.find(hash);
    if (it == m_tasks.end()) return 0;
    // This extra reference keeps the erase below from dropping the last one. Since task is
    // declared before the guard, it is destroyed after the guard has unlocked.
    task = it->second.task;
    {
        const std::string key = task->GetCfg().httpkeyurl;
        CAutoLock keyGuard(&m_keyLock);
        auto k = m_keyUrls.find(key);
        // The key may belong to another task that registered it first, so it is erased only if it
        // still points to this hash.
        if (k != m_keyUrls.end() && k->second == hash) m_keyUrls.erase(k);
    }
    m_tasks.erase(it);
    return 0;
}

// The reference is taken while the lock is held, so the task cannot vanish between the lookup and
// its use. On false, out is untouched.
bool CTaskMgr::FindTask(const HASH& hash, AutoPtr<CTask>& out) {
    CAutoLock guard(&m_tableLock);
    auto it = m_tasks.find(hash);
    if (it == m_tasks.end()) return false;
    out = it->second.task;
    return true;
}

bool CTaskMgr::TaskExists(const HASH& hash) {
    CAutoLock guard(&m_tableLock);
    return m_tasks.count(hash) != 0;
}

bool CTaskMgr::FindTaskByPath(const std::string& path, AutoPtr<CTask>& out) {
    CAutoLock guard(&m_folderLock);
    for (const auto& folder : m_folders) {
        // The prefix only narrows the search. Folder /a/ also passes for /a/b/c.mp4, and an empty
        // folder passes for any path, so the full content path is compared below.
        if (path.compare(0, folder.first.size(), folder.first) != 0) continue;
        for (const HASH& hash : folder.second) {
            AutoPtr<CTask> task;
            if (FindTask(hash, task) && task->ContentPath() == path) {
                out = task;
                return true;
            }
        }
    }
    return false;
}

bool CTaskMgr::GetTaskPath(const HASH& hash, std::string& out) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return false;
    out = task->ContentPath();
    return true;
}

// Gives only the hash; the caller looks the task up separately and has to expect that it may be
// gone by then.
bool CTaskMgr::FindHashByKeyUrl(const std::string& keyUrl, HASH& out) {
    CAutoLock guard(&m_keyLock);
    auto it = m_keyUrls.find(keyUrl);
    if (it == m_keyUrls.end()) return false;
    out = it->second;
    return true;
}

std::string CTaskMgr::GetHttpOrgUrl(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? task->GetCfg().httporgurl : std::string();
}

std::string CTaskMgr::GetRefUrl(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? task->GetCfg().refurl : std::string();
}

// -1 stands for an unknown hash, so it can be told from a stored time of 0.
int64_t CTaskMgr::GetMakeTime(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? task->GetCfg().maketime : -1;
}

// Applies a state to one task. State 4 runs it and pauses the others, apart from those marked
// keepRunning. Returns -1 for an unknown hash or state, with nothing changed.
int CTaskMgr::SetTaskState(const HASH& hash, uint8_t state) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return -1;
    switch (state) {
        case CTask::RUNNING:
            TammWriteLog(0, "case CTask::RUNNING\n");
            task->Run();
            break;
        case CTask::PAUSE:
            TammWriteLog(0, "case CTask::PAUSE\n");
            task->Pause();
            break;
        case CTask::STOP:
            TammWriteLog(0, "case CTask::STOP\n");
            task->Stop();
            // The local reference keeps the task alive past its removal. The stored row goes last,
            // after Stop has finished with the task.
            RemoveTask(hash);
            if (ITaskConfigStore* store = TaskLinks::ConfigStore()) store->DeleteTask(hash);
            break;
        case 4: {
            // A finished task needs no download capacity, so it runs without pausing the others.
            if (task->IsFinished()) {
                task->Run();
                break;
            }
            ITaskConfigStore* store = TaskLinks::ConfigStore();
            // True only if a store exists and a transaction was really opened, so the commit below
            // is never issued without a begin.
            const bool grouped = store && store->BeginTransaction();
            {
                // Held over the whole loop so that no task can join or leave while the others are
                // being paused.
                CAutoLock guard(&m_tableLock);
                for (auto& entry : m_tasks) {
                    if (entry.first == hash)
                        entry.second.task->Run();
                    else if (!entry.second.keepRunning)
                        entry.second.task->Pause();
                }
            }
            if (grouped) store->CommitTransaction();
            break;
        }
        default:
            return -1;
    }
    // A task set running plans its first fetch at once (outside the table lock).
    if (state == CTask::RUNNING || state == 4) UpdateDownloadMode(hash);
    return 0;
}

int CTaskMgr::GetTaskState(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? int(task->GetStatus()) : -1;
}

void CTaskMgr::RunAllTasks() {
    CAutoLock guard(&m_tableLock);
    for (auto& entry : m_tasks) entry.second.task->Run();
}

void CTaskMgr::PauseAllTasks() {
    CAutoLock guard(&m_tableLock);
    for (auto& entry : m_tasks)
        if (!entry.second.keepRunning) entry.second.task->Pause();
}

int CTaskMgr::GetTaskCount() {
    CAutoLock guard(&m_tableLock);
    return int(m_tasks.size());
}

int CTaskMgr::GetRunningTaskCount() {
    CAutoLock guard(&m_tableLock);
    int n = 0;
    for (auto& entry : m_tasks) n += entry.second.task->GetStatus() == CTask::RUNNING;
    return n;
}

// Counts only running, unfinished tasks of types 1 and 2, so tasks of other types do not show up
// here even while they download.
int CTaskMgr::GetDownloadingTaskCount() {
    CAutoLock guard(&m_tableLock);
    int n = 0;
    for (auto& entry : m_tasks) {
        CTask* t = entry.second.task.Get();
        n += t->GetStatus() == CTask::RUNNING && (t->GetType() == 1 || t->GetType() == 2) && !t->IsFinished();
    }
    return n;
}

int CTaskMgr::GetSharedTaskCount() {
    CAutoLock guard(&m_tableLock);
    int n = 0;
    for (auto& entry : m_tasks) n += entry.second.shared;
    return n;
}

// Adds to the set without clearing it, so hashes the caller put there remain.
bool CTaskMgr::GetAllTaskHash(std::set<HASH>& out) {
    CAutoLock guard(&m_tableLock);
    for (auto& entry : m_tasks) out.insert(entry.first);
    return true;
}

// Selects tasks that want no full copy, plus those whose copystatus is 1. Like GetAllTaskHash, it
// adds to what the set already holds.
bool CTaskMgr::GetTaskHashByCopyState(std::set<HASH>& out) {
    CAutoLock guard(&m_tableLock);
    for (auto& entry : m_tasks) {
        TaskCfgRecord cfg = entry.second.task->GetCfg();
        if (!cfg.copyfullfile || cfg.copystatus == 1) out.insert(entry.first);
    }
    return true;
}

bool CTaskMgr::SetTaskShared(const HASH& hash, bool shared) {
    return WithEntry(hash, [&](Entry& e) { e.shared = shared; });
}

bool CTaskMgr::IsWaitingPeers(const HASH& hash) {
    // The preset value is the answer when the hash has no entry and the callback does not run; the
    // size and position getters rely on the same pattern with 0.
    bool waiting = false;
    WithEntry(hash, [&](Entry& e) { waiting = e.waitingPeers; });
    return waiting;
}

void CTaskMgr::SetWaitingPeers(const HASH& hash, bool waiting) {
    WithEntry(hash, [&](Entry& e) { e.waitingPeers = waiting; });
}

void CTaskMgr::ClearAllWaitingPeers() {
    CAutoLock guard(&m_tableLock);
    for (auto& entry : m_tasks) entry.second.waitingPeers = false;
}

void CTaskMgr::SetQuerySize(const HASH& hash, uint64_t size) {
    WithEntry(hash, [&](Entry& e) { e.querySize = size; });
}

uint64_t CTaskMgr::GetQuerySize(const HASH& hash) {
    uint64_t size = 0;
    WithEntry(hash, [&](Entry& e) { size = e.querySize; });
    return size;
}

int CTaskMgr::SetPlayPos(const HASH& hash, uint64_t position) {
    return WithEntry(hash, [&](Entry& e) { e.playPos = position; }) ? 0 : -1;
}

uint64_t CTaskMgr::GetPlayPos(const HASH& hash) {
    uint64_t pos = 0;
    WithEntry(hash, [&](Entry& e) { pos = e.playPos; });
    return pos;
}

int64_t CTaskMgr::GetDownloadedLength(const HASH& hash) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task)) return 0;
    // Type 14 takes its count from the playlist rather than from the piece record, and gives 0
    // while there is no playlist.
    if (task->GetType() == 14) return task->GetPlaylist() ? task->GetPlaylist()->GetDownloadLen() : 0;
    // The progress record's count: it carries what earlier runs downloaded.
    return task->GetMem() ? task->GetMem()->GetDownLength() : 0;
}

uint32_t CTaskMgr::GetPieceSize(const HASH& hash) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || !task->GetSeed()) return 0;
    return task->GetSeed()->GetPieceLength();
}

uint64_t CTaskMgr::GetTaskFileLength(const HASH& hash) {
    AutoPtr<CTask> task;
    if (!FindTask(hash, task) || !task->GetSeed()) return 0;
    return task->GetSeed()->GetFileLength();
}

// The table lock is held while every task reports its usage, so other table calls wait for the
// whole sum.
int64_t CTaskMgr::GetAllTaskSize() {
    CAutoLock guard(&m_tableLock);
    int64_t total = 0;
    for (auto& entry : m_tasks) total += entry.second.task->GetDiskUsage();
    return total;
}

bool CTaskMgr::IsTaskFinished(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) && task->IsFinished();
}

// 0 means the hash is unknown.
int CTaskMgr::GetTaskType(const HASH& hash) {
    AutoPtr<CTask> task;
    return FindTask(hash, task) ? int(task->GetType()) : 0;
}

// Collects hashes under the lock and shares them after releasing it, so ShareTask may call back
// into the manager. A task can be removed in between, which is why hashes are passed on and not
// pointers.
void CTaskMgr::ShareFinishedTasks() {
    std::vector<HASH> finished;
    {
        CAutoLock guard(&m_tableLock);
        for (auto& entry : m_tasks)
            // Only a task whose metainfo loads can answer the peers the share brings.
            if (entry.second.task->LoadSeedFile() && entry.second.task->IsFinished()) finished.push_back(entry.first);
    }
    for (const HASH& hash : finished) TaskLinks::ShareTask(hash);
}
