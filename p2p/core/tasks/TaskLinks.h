#pragma once
// What the storage classes need of their neighbours above them — the task manager, the message
// pool, the task table, the per-task file objects, the app's event queue — each behind a narrow
// interface that the neighbour registers at start-up, and the engine values they read (data
// folder, download folder, space limit, running flag, default tracker). Nothing registered means
// the neighbour is absent: queries answer 0 or false and notices go nowhere.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "p2p/core/base/Hash.h"
#include "p2p/core/base/RefCountedObject.h"
#include "p2p/core/tasks/TaskCfgRecord.h"

class CTask;
class ITaskFiles;

// The task manager, as the cache and the admission functions ask it.
class ITaskManagerLink {
public:
    virtual ~ITaskManagerLink() = default;
    // Geometry and play position of a held task; 0 when no task has the hash.
    virtual uint32_t GetPieceSize(const HASH& hash) = 0;
    virtual uint64_t GetTaskFileLength(const HASH& hash) = 0;
    virtual uint64_t GetPlayPos(const HASH& hash) = 0;
    // true with a counted reference in `task` when held.
    virtual bool GetTask(const HASH& hash, AutoPtr<CTask>& task) = 0;
    virtual bool IsTaskExist(const HASH& hash) = 0;
    // 2 existing task (its URLs replaced); else the new task's Init result (1, 0, or negative
    // when it was discarded). A new task is left paused unless `init` is set.
    virtual int AddDownloadTask(const HASH& hash, const std::string& path, int32_t type, const std::string& orgUrl,
                                const std::string& keyUrl, const std::string& refUrl, bool init,
                                const TaskCfgRecord* row) = 0;
    // 1 run, 2 pause, 3 stop and remove, 4 run this one and pause the others; -1 when the task is
    // not held or the status is not 1 to 4.
    virtual int ChangeTaskStatus(const HASH& hash, uint8_t status) = 0;
    // Bytes that all held tasks occupy on disk (the sum of CTask::GetDiskUsage).
    virtual int64_t GetAllTaskSize() = 0;
    virtual void RunAllTask() = 0;
    virtual void PauseAllTask() = 0;
};

// The message pool's task traffic and tracker notices.
class ITaskMsgPool {
public:
    virtual ~ITaskMsgPool() = default;
    virtual void ShareTask(const HASH& hash) = 0;
    virtual void UnShareTask(const HASH& hash) = 0;
    virtual void SendHave(const HASH& hash, uint32_t index) = 0;
    virtual void AddDefaultTrack(const HASH& hash) = 0;
    virtual void DelOneTask(const HASH& hash) = 0;
    virtual void RunAllTask() = 0;
    virtual void PauseAllTask() = 0;
    virtual void RunOneTask(const HASH& hash) = 0;
    virtual void PauseOneTask(const HASH& hash) = 0;
    virtual void PauseOtherTask(const HASH& hash) = 0;
};

// The task table.
class ITaskConfigStore {
public:
    virtual ~ITaskConfigStore() = default;
    // 0, or the store's error code.
    virtual int AddTask(const TaskCfgRecord& row) = 0;
    // All rows in table order; 0 on success.
    virtual int GetAllTask(std::vector<TaskCfgRecord>& rows) = 0;
    virtual int DeleteTask(const HASH& hash) = 0;
    // Rewrites the row of `row.hash`; 0 on success.
    virtual int UpdateTask(const TaskCfgRecord& row) = 0;
    // False when the store could not be opened: tasks then run without rows.
    virtual bool IsOpen() { return true; }
    // Group the rows written in between; false when it cannot (stores without transactions).
    virtual bool BeginTransaction() { return false; }
    virtual bool CommitTransaction() { return false; }
};

// Where the task side's events for the app go (id 0: a task completed).
class ITaskEvents {
public:
    virtual ~ITaskEvents() = default;
    virtual void Push(int32_t id, int32_t result, const char* text) = 0;
};

typedef bool (*TaskRunningProbe)();

// Engine-wide switches of the task side, set by the engine API (both on at start): P2P download
// (new tasks ask the URL tracker for their hash; the scheduler asks peers) and upload (peers'
// piece requests are served).
extern std::atomic<bool> g_bP2pDownload;
extern std::atomic<bool> g_bUpload;

// The registry. Setters are for start-up (and tests); a registered object must outlive its
// registration. Getters are safe from any thread.
namespace TaskLinks {
void SetManager(ITaskManagerLink* manager);
ITaskManagerLink* Manager();
void SetMsgPool(ITaskMsgPool* pool);
ITaskMsgPool* MsgPool();
void SetConfigStore(ITaskConfigStore* store);
ITaskConfigStore* ConfigStore();
void SetFiles(ITaskFiles* files);
ITaskFiles* Files();
// Without a sink events go to the engine's callback queue (UICallBack).
void SetEvents(ITaskEvents* events);
void PushEvent(int32_t id, int32_t result, const char* text);

// The engine's data folder (seeds and progress files), ending in '/'.
void SetDataFolder(const std::string& folder);
std::string DataFolder();
// The engine's download folder; task rows store data paths relative to it.
void SetDownloadFolder(const std::string& folder);
std::string DownloadFolder();
// Space limit of all tasks together in bytes; 0 is no limit.
void SetSpaceLimit(int64_t bytes);
int64_t SpaceLimit();
// Long-running task work stops when the probe says the engine is going down (none: running).
void SetRunningProbe(TaskRunningProbe probe);
bool EngineRunning();
// The engine's own tracker, without a trailing '/'.
void SetDefaultTrackerUrl(const std::string& url);
std::string DefaultTrackerUrl();

// Message-pool wrappers (nothing happens without a pool).
void ShareTask(const HASH& hash);
void UnShareTask(const HASH& hash);
void SendHave(const HASH& hash, uint32_t index);
}  // namespace TaskLinks
