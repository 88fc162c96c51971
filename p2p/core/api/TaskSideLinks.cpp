#include "p2p/core/api/TaskSideLinks.h"

#include <memory>

#include "p2p/core/api/MsgPool.h"
#include "p2p/core/live/HttpAgent.h"
#include "p2p/core/tasks/CCacheDataInMem.h"
#include "p2p/core/tasks/CTaskMgr.h"

void CPoolTaskLink::ShareTask(const HASH& hash) { m_pool->ShareTask(hash); }
void CPoolTaskLink::UnShareTask(const HASH& hash) { m_pool->UnshareTask(hash); }
void CPoolTaskLink::SendHave(const HASH& hash, uint32_t index) { m_pool->SendHaveToPeers(hash, index); }
void CPoolTaskLink::AddDefaultTrack(const HASH& hash) { m_pool->AddTammTrack(hash); }
void CPoolTaskLink::DelOneTask(const HASH& hash) { m_pool->DelOneTask(hash); }
void CPoolTaskLink::RunAllTask() { m_pool->RunAllTask(); }
void CPoolTaskLink::PauseAllTask() { m_pool->PauseAllTask(); }
void CPoolTaskLink::RunOneTask(const HASH& hash) { m_pool->RunOneTask(hash); }
void CPoolTaskLink::PauseOneTask(const HASH& hash) { m_pool->PauseOneTask(hash); }
void CPoolTaskLink::PauseOtherTask(const HASH& hash) { m_pool->PauseOtherTask(hash); }

bool CTaskDataSource::IsTaskExist(const HASH& hash) { return m_tasks->TaskExists(hash); }
bool CTaskDataSource::IsCdnUrlInvalid(const HASH& hash) { return m_tasks->IsCdnFailed(hash); }
int32_t CTaskDataSource::GetTaskType(const HASH& hash) { return m_tasks->GetTaskType(hash); }
void CTaskDataSource::SetPlayPos(const HASH& hash, uint64_t position) { m_tasks->SetPlayPos(hash, position); }
void CTaskDataSource::SetM3u8PlayPos(const HASH& hash, const std::string& name, int32_t position) {
    m_tasks->SetPlayingTsPos(hash, name, position);
}
void CTaskDataSource::UpdateDownloadMode(const HASH& hash) { m_tasks->UpdateDownloadMode(hash); }
void CTaskDataSource::DownEmergencyData(const HASH& hash) { m_tasks->DownEmergencyData(hash); }
uint64_t CTaskDataSource::GetFileSize(const HASH& hash) { return m_tasks->GetTaskFileLength(hash); }
uint64_t CTaskDataSource::GetM3u8ItemSize(const HASH& hash, const std::string& name) {
    int64_t size = m_tasks->GetM3u8FileSize(hash, name);
    return size > 0 ? uint64_t(size) : 0;
}
int32_t CTaskDataSource::GetVideoRate(const HASH& hash) { return int32_t(m_tasks->GetRate(hash)); }
bool CTaskDataSource::IsM3u8PushLimited(const HASH& hash) { return m_tasks->IsPlayingSequential(hash); }
void CTaskDataSource::ResetM3u8PushState(const HASH& hash) { m_tasks->ClearPlayingTs(hash); }
int32_t CTaskDataSource::ReadPiece(const HASH& hash, uint8_t* buffer, int32_t length, uint64_t position) {
    return m_tasks->ReadData(hash, buffer, length, position, false);
}
int32_t CTaskDataSource::ReadM3u8Data(const HASH& hash, const std::string& name, uint8_t* buffer, int32_t position,
                                      int32_t length) {
    return m_tasks->ReadM3u8Data(hash, name, buffer, position, length, false);
}
uint64_t CTaskDataSource::GetHttpFileSize(const HASH& hash) {
    int64_t size = m_agent->GetHttpFileSize(&hash);
    return size > 0 ? uint64_t(size) : 0;
}
uint64_t CTaskDataSource::GetFileSizeByName(const HASH& hash, const std::string& name) {
    int64_t size = m_agent->GetFileSizeByName(&hash, name.c_str());
    return size > 0 ? uint64_t(size) : 0;
}
int32_t CTaskDataSource::ReadTaskData(const HASH& hash, uint8_t* buffer, int32_t length, uint64_t position) {
    return m_agent->ReadTaskData(&hash, buffer, length, int64_t(position));
}
int32_t CTaskDataSource::ReadByName(const HASH& hash, const std::string& name, uint8_t* buffer, int32_t length,
                                    uint64_t position) {
    return m_agent->ReadByName(&hash, name.c_str(), buffer, length, int64_t(position));
}
int32_t CTaskDataSource::ReadCacheData(const HASH& hash, uint8_t* buffer, uint64_t position, int32_t length) {
    return CCacheDataInMem::Instance()->ReadCacheData(hash, buffer, int64_t(position), length);
}

namespace {
std::unique_ptr<CPoolTaskLink> g_poolLink;
std::unique_ptr<CTaskDataSource> g_dataSource;
}  // namespace

void InstallTaskSideLinks() {
    g_poolLink = std::make_unique<CPoolTaskLink>(CMsgPoolInterface::Instance());
    g_dataSource = std::make_unique<CTaskDataSource>(CTaskMgr::Instance(), CHttpAgentInterface::Instance());
    TaskLinks::SetManager(CTaskMgr::Instance());
    TaskLinks::SetMsgPool(g_poolLink.get());
    CTask::SetAgent(CHttpAgentInterface::Instance());
    CHttpServerMgr::Instance()->SetTaskDataSource(g_dataSource.get());
}

void RemoveTaskSideLinks() {
    CHttpServerMgr::Instance()->SetTaskDataSource(nullptr);
    TaskLinks::SetMsgPool(nullptr);
    CTask::SetAgent(nullptr);
    TaskLinks::SetManager(nullptr);
    g_dataSource.reset();
    g_poolLink.reset();
}
