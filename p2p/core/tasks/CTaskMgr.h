#pragma once
// The engine's one table of tasks, keyed by HASH. Every other part reaches a task only through
// it: lookups hand out counted references, so a task removed meanwhile stays alive until the
// caller lets go. Two more indexes: HTTP key URL to hash, and folder to the tasks made for it.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "p2p/core/base/Lock.h"
#include "p2p/core/tasks/CTask.h"
#include "p2p/core/tasks/TaskLinks.h"
#include "p2p/core/tasks/TaskMgrLinks.h"

class CTaskMgr : public ITaskManagerLink, public ITaskMgr {
public:
    // Created on first call; FreeInstance deletes it (a later Instance makes a new, empty one).
    static CTaskMgr* Instance();
    static void FreeInstance();

    CTaskMgr();
    ~CTaskMgr() override;

    // 2 when the hash is held (nothing changes); else Init's result, negative: task discarded.
    int CreateDownloadTask(const HASH& hash, const std::string& path, bool start, bool keepRunning,
                           const TaskCfgRecord* row);
    // Upload of a local file: "<path>|<second text>|..."; 0 with the hash in `hash`, or -1.
    int CreateUploadTask(const std::string& text, HASH& hash, bool start, const TaskCfgRecord* row);
    // HTTP and playlist tasks (12 to 15): 2 when held (its URLs refreshed, key URL indexed);
    // else Init's result (negative: task discarded, nothing registered). Paused unless `run`.
    int CreateHttpTask(const HASH& hash, const std::string& path, int32_t type, const std::string& orgUrl,
                       const std::string& keyUrl, const std::string& refUrl, bool run, const TaskCfgRecord* row);
    // Drops the task from every index and releases the table's reference; 0.
    int RemoveTask(const HASH& hash);

    bool FindTask(const HASH& hash, AutoPtr<CTask>& out);
    bool TaskExists(const HASH& hash);
    // The task whose save folder plus file name is exactly `path`, counted.
    bool FindTaskByPath(const std::string& path, AutoPtr<CTask>& out);
    bool GetTaskPath(const HASH& hash, std::string& out);
    bool FindHashByKeyUrl(const std::string& keyUrl, HASH& out);
    std::string GetHttpOrgUrl(const HASH& hash);
    std::string GetRefUrl(const HASH& hash);
    int64_t GetMakeTime(const HASH& hash);

    // 1 run, 2 pause, 3 stop and remove, 4 run this one and pause the others (keep-running
    // tasks go on); -1 without the task or for another state.
    int SetTaskState(const HASH& hash, uint8_t state);
    int GetTaskState(const HASH& hash);
    void RunAllTasks();
    void PauseAllTasks();

    int GetTaskCount();
    int GetRunningTaskCount();
    int GetDownloadingTaskCount();
    int GetSharedTaskCount();
    bool GetAllTaskHash(std::set<HASH>& out);
    // Tasks not copying their whole file elsewhere, or whose copy is done.
    bool GetTaskHashByCopyState(std::set<HASH>& out);
    bool SetTaskShared(const HASH& hash, bool shared) override;
    bool IsWaitingPeers(const HASH& hash);
    void SetWaitingPeers(const HASH& hash, bool waiting);
    void ClearAllWaitingPeers();
    void SetQuerySize(const HASH& hash, uint64_t size);
    uint64_t GetQuerySize(const HASH& hash);
    int SetPlayPos(const HASH& hash, uint64_t position);
    int64_t GetDownloadedLength(const HASH& hash);

    // The task manager as the storage classes ask it.
    uint32_t GetPieceSize(const HASH& hash) override;
    uint64_t GetTaskFileLength(const HASH& hash) override;
    uint64_t GetPlayPos(const HASH& hash) override;
    bool GetTask(const HASH& hash, AutoPtr<CTask>& task) override { return FindTask(hash, task); }
    bool IsTaskExist(const HASH& hash) override { return TaskExists(hash); }
    int AddDownloadTask(const HASH& hash, const std::string& path, int32_t type, const std::string& orgUrl,
                        const std::string& keyUrl, const std::string& refUrl, bool init,
                        const TaskCfgRecord* row) override;
    int ChangeTaskStatus(const HASH& hash, uint8_t status) override { return SetTaskState(hash, status); }
    int64_t GetAllTaskSize() override;
    void RunAllTask() override { RunAllTasks(); }
    void PauseAllTask() override { PauseAllTasks(); }

    // The task manager as the message pool asks it.
    int GetTaskStatus(const HASH& hash) override { return GetTaskState(hash); }
    bool IsTaskFinished(const HASH& hash) override;
    int GetTaskType(const HASH& hash) override;
    void SetPeersRequested(const HASH& hash, bool requested) override { SetWaitingPeers(hash, requested); }

    // --- the task's peers as the tracker-reply handler registers them ---
    // A registry of each task's peer connections (the per-task peer table with its piece maps
    // is not built yet; this is what the handler's duplicate and replace rules need).
    struct TaskPeer {
        KEY key;
        uint32_t ip = 0;    // network order
        uint16_t port = 0;  // network order
        bool flag = false;
        uint8_t natType = 0;
        uint8_t connType = 0;
        uint8_t peerId[20] = {};
        int kind = 0;
    };
    void ShareFinishedTasks() override;
    bool HasPeerId(const HASH& hash, const uint8_t peerId[20]) override;
    bool GetPeerKeyById(const HASH& hash, const uint8_t peerId[20], KEY& out) override;
    int AddOnePeer(const HASH& hash, const KEY& key, uint32_t ip, uint16_t port, bool flag, uint8_t natType,
                   uint8_t connType, const uint8_t peerId[20], int kind) override;
    int DelOnePeer(const HASH& hash, const KEY& key) override;
    std::vector<TaskPeer> GetPeers(const HASH& hash);

private:
    // The manager's own marks beside each task.
    struct Entry {
        AutoPtr<CTask> task;
        bool keepRunning = false;
        bool shared = false;
        bool waitingPeers = false;
        uint64_t querySize = 0;
        uint64_t playPos = 0;
    };
    // Stores a new task (its creation reference) under its hash and folder.
    void Register(CTask* task, const std::string& folder, bool keepRunning);
    // Runs `fn` on the entry under the table lock; false without the hash.
    template <typename Fn>
    bool WithEntry(const HASH& hash, Fn fn);

    CLock m_keyLock;  // order: folder, table, key URL
    std::map<std::string, HASH> m_keyUrls;
    CLock m_tableLock;
    std::map<HASH, Entry> m_tasks;
    CLock m_folderLock;
    std::map<std::string, std::vector<HASH>> m_folders;
    CLock m_peerLock;  // a leaf: never held while another lock of the manager is taken
    std::map<HASH, std::vector<TaskPeer>> m_peers;
};
