#pragma once
// The task side's links to its neighbours, installed by start-up: the message pool serves the
// tasks' traffic and tracker notices (ITaskMsgPool), and the task manager, the HTTP agent and the
// in-memory cache serve the local HTTP server's task requests (ITaskDataSource).
#include "p2p/core/live/httpserver.h"
#include "p2p/core/tasks/TaskLinks.h"

class CTaskMgr;
class CHttpAgentInterface;
class CMsgPoolInterface;

class CPoolTaskLink : public ITaskMsgPool {
public:
    explicit CPoolTaskLink(CMsgPoolInterface* pool) : m_pool(pool) {}
    void ShareTask(const HASH& hash) override;
    void UnShareTask(const HASH& hash) override;
    void SendHave(const HASH& hash, uint32_t index) override;
    void AddDefaultTrack(const HASH& hash) override;
    void DelOneTask(const HASH& hash) override;
    void RunAllTask() override;
    void PauseAllTask() override;
    void RunOneTask(const HASH& hash) override;
    void PauseOneTask(const HASH& hash) override;
    void PauseOtherTask(const HASH& hash) override;

private:
    CMsgPoolInterface* m_pool;
};

class CTaskDataSource : public ITaskDataSource {
public:
    CTaskDataSource(CTaskMgr* tasks, CHttpAgentInterface* agent) : m_tasks(tasks), m_agent(agent) {}
    bool IsTaskExist(const HASH& hash) override;
    bool IsCdnUrlInvalid(const HASH& hash) override;
    int32_t GetTaskType(const HASH& hash) override;
    void SetPlayPos(const HASH& hash, uint64_t position) override;
    void SetM3u8PlayPos(const HASH& hash, const std::string& name, int32_t position) override;
    void UpdateDownloadMode(const HASH& hash) override;
    void DownEmergencyData(const HASH& hash) override;
    uint64_t GetFileSize(const HASH& hash) override;
    uint64_t GetM3u8ItemSize(const HASH& hash, const std::string& name) override;
    int32_t GetVideoRate(const HASH& hash) override;
    bool IsM3u8PushLimited(const HASH& hash) override;
    void ResetM3u8PushState(const HASH& hash) override;
    int32_t ReadPiece(const HASH& hash, uint8_t* buffer, int32_t length, uint64_t position) override;
    int32_t ReadM3u8Data(const HASH& hash, const std::string& name, uint8_t* buffer, int32_t position,
                         int32_t length) override;
    uint64_t GetHttpFileSize(const HASH& hash) override;
    uint64_t GetFileSizeByName(const HASH& hash, const std::string& name) override;
    int32_t ReadTaskData(const HASH& hash, uint8_t* buffer, int32_t length, uint64_t position) override;
    int32_t ReadByName(const HASH& hash, const std::string& name, uint8_t* buffer, int32_t length,
                       uint64_t position) override;
    int32_t ReadCacheData(const HASH& hash, uint8_t* buffer, uint64_t position, int32_t length) override;

private:
    CTaskMgr* m_tasks;
    CHttpAgentInterface* m_agent;
};

// Start-up: the engine's pool and task manager into TaskLinks, the data source into the engine's
// local HTTP server. Shutdown takes them out again before the singletons go.
void InstallTaskSideLinks();
void RemoveTaskSideLinks();
