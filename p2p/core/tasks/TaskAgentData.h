#pragma once
// Task data from the HTTP agent: the agent's result records 169 (a playlist), 170 (a segment) and
// 171 (a file range) are stored in their task, and the task's next download goes back to the
// agent, so a running task keeps one CDN download going. The message pool routes the records
// here; each handler frees the record's body buffer whatever it does.
#include <cstdint>

#include "p2p/core/base/Hash.h"

class CHttpAgentInterface;
class CTaskMgr;

class ITaskAgentData {
public:
    virtual ~ITaskAgentData() = default;
    virtual void HdAgentM3u8(const uint8_t* msg, int32_t length) = 0;
    virtual void HdAgentM3u8Ts(const uint8_t* msg, int32_t length) = 0;
    virtual void HdAgentRange(const uint8_t* msg, int32_t length) = 0;
};

class CTaskAgentData : public ITaskAgentData {
public:
    // Null parts mean the engine's task manager and agent.
    explicit CTaskAgentData(CTaskMgr* tasks = nullptr, CHttpAgentInterface* agent = nullptr);
    void HdAgentM3u8(const uint8_t* msg, int32_t length) override;
    void HdAgentM3u8Ts(const uint8_t* msg, int32_t length) override;
    void HdAgentRange(const uint8_t* msg, int32_t length) override;
    // 0 a range started, -1 the task may not download now, else the task's answer.
    int DownNextHttpRange(const HASH& hash);
    // The agent's answer when a request started, -1 when the task may not download now, else
    // the task's answer.
    int DownNextTs(const HASH& hash);

private:
    CTaskMgr* Tasks();
    CHttpAgentInterface* Agent();
    // Result 3: the task pauses, the app hears of it (callback 3) and its CDN URL is marked.
    void HttpError(const HASH& hash);
    bool MayDownload(const HASH& hash);
    // Reads a record of type T; false (its buffer freed, the agent told to stop for a task
    // that is gone) when it is malformed or has no task.
    template <class T>
    bool Open(const uint8_t* msg, int32_t length, T& m);

    CTaskMgr* m_tasks;
    CHttpAgentInterface* m_agent;
};
