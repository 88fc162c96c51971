#include "p2p/core/tasks/TaskAdmission.h"

#include <mutex>
#include <vector>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/tasks/CTask.h"
#include "p2p/core/tasks/TaskLinks.h"

int AddTaskCheckSpace(const HASH& hash, const std::string& path, int32_t type, const std::string& orgUrl,
                      const std::string& keyUrl, const std::string& refUrl) {
    ITaskManagerLink* manager = TaskLinks::Manager();
    if (!manager) return -1;
    ITaskMsgPool* pool = TaskLinks::MsgPool();
    const bool shared = type == 13 || type == 15;
    int r = manager->AddDownloadTask(hash, path, type, orgUrl, keyUrl, refUrl, false, nullptr);
    if (r == 0) {
        AutoPtr<CTask> task;
        if (manager->GetTask(hash, task)) {
            TaskCfgRecord row = task->GetCfg();
            const std::string folder = TaskLinks::DownloadFolder();
            size_t at = folder.empty() ? std::string::npos : row.filepath.find(folder);
            if (at != std::string::npos) row.filepath = row.filepath.substr(at + folder.size());
            ITaskConfigStore* store = TaskLinks::ConfigStore();
            if (!store || !store->IsOpen()) {
                // Rows only let a task outlive the process; without them it still runs.
                static std::once_flag said;
                std::call_once(said, [] { TammWriteLog(3, "TaskCfg.db is not open: task rows are not kept\n"); });
            } else {
                // A row of this hash is left from an earlier run (the table had no task for it):
                // the new task's row replaces it, or the insert would fail and stop the task,
                // taking the files it resumes from with it.
                store->DeleteTask(hash);
                if (store->AddTask(row) != 0) {
                    manager->ChangeTaskStatus(hash, 3);
                    return -1;
                }
            }
        }
    }
    if ((r == 0 || r == 2) && shared && pool) pool->AddDefaultTrack(hash);
    if (r == 1 && shared && pool) pool->ShareTask(hash);

    const int64_t limit = TaskLinks::SpaceLimit();
    if (limit != 0) {
        int64_t total = manager->GetAllTaskSize();
        TammWriteLog(0, "All task size = %lld,maxusespace = %lld\n", (long long)total, (long long)limit);
        while (total > limit) {
            int64_t freed = 0;
            if (DeleteOldTaskExceptHash(hash, &freed) != 0) break;
            total -= freed;
        }
    }
    return r;
}

int DeleteOldTaskExceptHash(const HASH& keep, int64_t* freed) {
    TammWriteLog(0, "DeleteOldTaskExceptHash %s\n", HashToHex(keep).c_str());
    ITaskManagerLink* manager = TaskLinks::Manager();
    ITaskConfigStore* store = TaskLinks::ConfigStore();
    std::vector<TaskCfgRecord> rows;
    if (!manager || !store || store->GetAllTask(rows) != 0) return -1;
    HASH victim;
    int64_t oldest = 0;
    for (const TaskCfgRecord& row : rows) {
        TammWriteLog(0, "hash %s maketime %lld\n", HashToHex(row.hash).c_str(), (long long)row.maketime);
        if (row.hash == keep) continue;
        if (oldest != 0 && row.maketime >= oldest) continue;
        // A task that still has to copy its whole file somewhere is protected.
        if (row.copyfullfile != 0 && row.copystatus != 1) continue;
        if (manager->IsTaskExist(row.hash)) {
            victim = row.hash;
            oldest = row.maketime;
        } else {
            store->DeleteTask(row.hash);  // the row belongs to no task any more
        }
    }
    AutoPtr<CTask> task;
    if (!manager->GetTask(victim, task)) return -1;
    // What the task holds on disk is what its removal frees.
    if (freed) *freed = task->GetDiskUsage();
    SetTaskStatus(victim, 3, false);
    return 0;
}

int SetTaskStatus(const HASH& hash, int32_t status, bool all) {
    ITaskManagerLink* manager = TaskLinks::Manager();
    ITaskMsgPool* pool = TaskLinks::MsgPool();
    if (all) {
        if (status == 1) {
            if (manager) manager->RunAllTask();
            if (pool) pool->RunAllTask();
        } else if (status == 2) {
            if (manager) manager->PauseAllTask();
            if (pool) pool->PauseAllTask();
        }
        return 0;
    }
    if (manager) manager->ChangeTaskStatus(hash, uint8_t(status));
    if (!pool) return 0;
    switch (status) {
        case 1:
            pool->RunOneTask(hash);
            break;
        case 2:
            pool->PauseOneTask(hash);
            break;
        case 3:
            pool->DelOneTask(hash);
            break;
        case 4:
            pool->PauseOtherTask(hash);
            break;
        default:
            break;
    }
    return 0;
}
