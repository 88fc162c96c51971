#include "p2p/core/tasks/TaskAgentData.h"

#include <cstring>
#include <string>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/tasks/CTaskMgr.h"
#include "p2p/core/tasks/TaskAdmission.h"
#include "p2p/core/tasks/TaskLinks.h"

namespace {
HASH hashOf(const AgentMsg& m) {
    HASH h;
    std::memcpy(h.data, m.hash, sizeof m.hash);
    return h;
}

// A received count as the handler may use it: inside the record's own byte count and 32 bits.
int32_t usableCount(int64_t received) {
    if (received <= 0) return 0;
    return received > INT32_MAX ? INT32_MAX : int32_t(received);
}

// The body buffer is freed on every path out of a handler.
struct BufferGuard {
    uint8_t* buffer;
    ~BufferGuard() { AgentFreeBuffer(buffer); }
};
}  // namespace

CTaskAgentData::CTaskAgentData(CTaskMgr* tasks, CHttpAgentInterface* agent) : m_tasks(tasks), m_agent(agent) {}

CTaskMgr* CTaskAgentData::Tasks() { return m_tasks ? m_tasks : CTaskMgr::Instance(); }
CHttpAgentInterface* CTaskAgentData::Agent() { return m_agent ? m_agent : CTask::Agent(); }

void CTaskAgentData::HttpError(const HASH& hash) {
    SetTaskStatus(hash, 2, false);
    TaskLinks::PushEvent(3, 0, HashToHex(hash).c_str());
    Tasks()->SetCdnFailed(hash);
}

template <class T>
bool CTaskAgentData::Open(const uint8_t* msg, int32_t length, T& m) {
    if (length < 0 || !AgentReadMsg(msg, size_t(length), m)) {
        AgentFreeBuffer(AgentMsgBuffer(msg, length < 0 ? 0 : size_t(length)));
        return false;
    }
    const HASH hash = hashOf(m);
    if (Tasks()->IsTaskExist(hash)) return true;
    // A record of a task that is gone: its download ends and its buffer goes with it.
    if (CHttpAgentInterface* agent = Agent()) agent->StopAgent(&hash);
    AgentFreeBuffer(m.buffer);
    return false;
}

bool CTaskAgentData::MayDownload(const HASH& hash) {
    CTaskMgr* tasks = Tasks();
    CHttpAgentInterface* agent = Agent();
    return agent && tasks->GetTaskStatus(hash) == 1 && tasks->IsTaskExist(hash) && !tasks->IsTaskFinished(hash) &&
           !agent->IsDownloading(&hash);
}

void CTaskAgentData::HdAgentRange(const uint8_t* msg, int32_t length) {
    AgentRangeMsg m;
    if (!Open(msg, length, m)) return;
    BufferGuard guard{m.buffer};
    const HASH hash = hashOf(m);
    CTaskMgr* tasks = Tasks();
    if (tasks->GetFileLength(hash) == 0 && m.size > 0) {
        // The first length learnt sets the task's geometry (and its progress) up.
        tasks->ResetFileLength(hash, uint64_t(m.size));
        const uint64_t expected = tasks->GetQuerySize(hash);
        if (tasks->GetTaskType(hash) == 13 && expected != uint64_t(m.size)) tasks->SetTaskType(hash, 12);
    }
    if (m.result == kAgentHttpError) HttpError(hash);
    const int32_t n = usableCount(m.received);
    if (m.buffer && n > 0 && m.start >= 0) {
        if (tasks->WriteHttpData(hash, m.buffer, uint64_t(m.start), n) == -3) DeleteOldTaskExceptHash(hash, nullptr);
    }
    AgentFreeBuffer(guard.buffer);
    guard.buffer = nullptr;
    tasks->UpdateDownloadMode(hash);
    DownNextHttpRange(hash);
}

void CTaskAgentData::HdAgentM3u8(const uint8_t* msg, int32_t length) {
    AgentM3u8Msg m;
    if (!Open(msg, length, m)) return;
    BufferGuard guard{m.buffer};
    const HASH hash = hashOf(m);
    CTaskMgr* tasks = Tasks();
    m.url[sizeof m.url - 1] = 0;
    const std::string url(m.url);
    const bool own = url == tasks->GetHttpOrgUrl(hash);
    if (m.result == kAgentHttpError && own) HttpError(hash);
    const int32_t n = usableCount(m.received);
    bool refused = false;
    if (m.result == kAgentComplete && m.buffer && n > 0) {
        if (own && !tasks->IsM3u8Saved(hash))
            refused = !tasks->SaveM3u8WithOffsets(hash, reinterpret_cast<const char*>(m.buffer), n);
        else if (!own && !tasks->SetM3u8Reference(hash, reinterpret_cast<const char*>(m.buffer), n))
            // Without it the origin playlist is saved as it comes (a type 15 task then turns 14).
            TammWriteLog(4, "second playlist %s refused\n", url.c_str());
    }
    AgentFreeBuffer(guard.buffer);
    guard.buffer = nullptr;
    // A playlist the task refused is asked again by the task timer, not at once in a loop.
    if (refused) {
        TammWriteLog(4, "playlist of %s refused\n", HashToHex(hash).c_str());
        return;
    }
    DownNextTs(hash);
}

void CTaskAgentData::HdAgentM3u8Ts(const uint8_t* msg, int32_t length) {
    AgentM3u8TsMsg m;
    if (!Open(msg, length, m)) return;
    BufferGuard guard{m.buffer};
    const HASH hash = hashOf(m);
    CTaskMgr* tasks = Tasks();
    if (m.result == kAgentHttpError) HttpError(hash);
    m.name[sizeof m.name - 1] = 0;
    const int32_t n = usableCount(m.received);
    bool stored = true;
    if (m.buffer && n > 0 && m.start >= 0 && m.start <= INT32_MAX && m.size >= 0 && m.size <= INT32_MAX) {
        const int r = tasks->WriteM3u8Ts(hash, m.name, m.buffer, int32_t(m.start), n, int32_t(m.size));
        if (r == -3) DeleteOldTaskExceptHash(hash, nullptr);
        stored = r >= 0;
    }
    AgentFreeBuffer(guard.buffer);
    guard.buffer = nullptr;
    // A segment the store could not take is asked again by the task timer, not at once.
    if (!stored) return;
    tasks->UpdateDownloadMode(hash);
    DownNextTs(hash);
}

int CTaskAgentData::DownNextHttpRange(const HASH& hash) {
    if (!MayDownload(hash)) return -1;
    HttpReqInfo req;
    const int r = Tasks()->GetNextHttpRange(hash, req);
    if (r == 0) Agent()->AddTaskRange(&hash, req.url.c_str(), req.referer.c_str(), int64_t(req.start), int64_t(req.length));
    return r;
}

int CTaskAgentData::DownNextTs(const HASH& hash) {
    if (!MayDownload(hash)) return -1;
    HttpReqInfo req;
    const int r = Tasks()->GetNextTs(hash, req);
    if (r != 0) return r;
    return SendSegmentRequest(Agent(), hash, req);
}
