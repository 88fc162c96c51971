#include "p2p/core/tasks/TaskLinks.h"

#include <atomic>
#include <mutex>

#include "p2p/core/services/UICallBack.h"

std::atomic<bool> g_bP2pDownload{true};
std::atomic<bool> g_bUpload{true};

namespace {
std::atomic<ITaskManagerLink*> g_manager{nullptr};
std::atomic<ITaskMsgPool*> g_pool{nullptr};
std::atomic<ITaskConfigStore*> g_store{nullptr};
std::atomic<ITaskFiles*> g_files{nullptr};
std::atomic<ITaskEvents*> g_events{nullptr};
std::atomic<TaskRunningProbe> g_running{nullptr};
std::atomic<int64_t> g_spaceLimit{0};

std::mutex g_textMutex;
std::string g_dataFolder;
std::string g_downloadFolder;
std::string g_trackerUrl = "http://127.0.0.1:8090";

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}
}  // namespace

namespace TaskLinks {

void SetManager(ITaskManagerLink* manager) { g_manager.store(manager); }
ITaskManagerLink* Manager() { return g_manager.load(); }
void SetMsgPool(ITaskMsgPool* pool) { g_pool.store(pool); }
ITaskMsgPool* MsgPool() { return g_pool.load(); }
void SetConfigStore(ITaskConfigStore* store) { g_store.store(store); }
ITaskConfigStore* ConfigStore() { return g_store.load(); }
void SetFiles(ITaskFiles* files) { g_files.store(files); }
ITaskFiles* Files() { return g_files.load(); }
void SetEvents(ITaskEvents* events) { g_events.store(events); }

void PushEvent(int32_t id, int32_t result, const char* text) {
    if (ITaskEvents* events = g_events.load()) {
        events->Push(id, result, text);
        return;
    }
    UICallBack::Instance()->Push(id, result, text);
}

void SetDataFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(g_textMutex);
    g_dataFolder = withSlash(folder);
}

std::string DataFolder() {
    std::lock_guard<std::mutex> guard(g_textMutex);
    return g_dataFolder;
}

void SetDownloadFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(g_textMutex);
    g_downloadFolder = folder;
}

std::string DownloadFolder() {
    std::lock_guard<std::mutex> guard(g_textMutex);
    return g_downloadFolder;
}

void SetSpaceLimit(int64_t bytes) { g_spaceLimit.store(bytes < 0 ? 0 : bytes); }
int64_t SpaceLimit() { return g_spaceLimit.load(); }

void SetRunningProbe(TaskRunningProbe probe) { g_running.store(probe); }
bool EngineRunning() {
    TaskRunningProbe probe = g_running.load();
    return !probe || probe();
}

void SetDefaultTrackerUrl(const std::string& url) {
    std::lock_guard<std::mutex> guard(g_textMutex);
    g_trackerUrl = url;
    while (!g_trackerUrl.empty() && g_trackerUrl.back() == '/') g_trackerUrl.pop_back();
}

std::string DefaultTrackerUrl() {
    std::lock_guard<std::mutex> guard(g_textMutex);
    return g_trackerUrl;
}

void ShareTask(const HASH& hash) {
    if (ITaskMsgPool* pool = g_pool.load()) pool->ShareTask(hash);
}
void UnShareTask(const HASH& hash) {
    if (ITaskMsgPool* pool = g_pool.load()) pool->UnShareTask(hash);
}
void SendHave(const HASH& hash, uint32_t index) {
    if (ITaskMsgPool* pool = g_pool.load()) pool->SendHave(hash, index);
}

}  // namespace TaskLinks
