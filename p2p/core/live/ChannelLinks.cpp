#include "p2p/core/live/ChannelLinks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "p2p/core/services/Statis_V2.h"
#include "p2p/core/services/UICallBack.h"
#include "p2p/core/base/tamm_string.h"

namespace {
std::atomic<IChannelHttpAgent*> g_agent{nullptr};
std::atomic<IChannelMsgPool*> g_pool{nullptr};
std::atomic<IChannelStatis*> g_statis{nullptr};
std::atomic<IChannelEvents*> g_events{nullptr};
std::atomic<ChannelRandomFunc> g_random{nullptr};
std::atomic<uint16_t> g_httpPort{0};
}  // namespace

namespace ChannelLinks {

void SetHttpAgent(IChannelHttpAgent* agent) { g_agent.store(agent); }
IChannelHttpAgent* HttpAgent() { return g_agent.load(); }
void SetMsgPool(IChannelMsgPool* pool) { g_pool.store(pool); }
IChannelMsgPool* MsgPool() { return g_pool.load(); }
void SetStatis(IChannelStatis* statis) { g_statis.store(statis); }
void SetEvents(IChannelEvents* events) { g_events.store(events); }
void SetRandom(ChannelRandomFunc random) { g_random.store(random); }

bool IsDownloading(const HASH& hash) {
    IChannelHttpAgent* agent = g_agent.load();
    return agent && agent->IsDownloading(hash);
}

void CacheOneLiveHttpReq(const HASH& hash) {
    if (IChannelMsgPool* pool = g_pool.load()) pool->CacheOneLiveHttpReq(hash);
}

void DelOneTask(const HASH& hash) {
    if (IChannelMsgPool* pool = g_pool.load()) pool->DelOneTask(hash);
}

void AddOneImmediateLog(ImmediateLogItem* item) {
    if (!item) return;
    IChannelStatis* statis = g_statis.load();
    bool taken = statis ? statis->AddOneImmediateLog(item) : CStatisV2::Instance()->AddOneImmediateLog(item);
    if (!taken) delete item;
}

void PushEvent(int32_t id, int32_t result, const char* text) {
    if (IChannelEvents* events = g_events.load()) {
        events->Push(id, result, text);
        return;
    }
    UICallBack::Instance()->Push(id, result, text);
}

long Random() {
    ChannelRandomFunc random = g_random.load();
    return random ? random() : ::random();
}

namespace {
std::mutex g_listenerMutex;
IChannelDataListener* g_listener = nullptr;
}  // namespace

void SetDataListener(IChannelDataListener* listener) {
    std::lock_guard<std::mutex> guard(g_listenerMutex);
    g_listener = listener;
}

void ClearDataListener(IChannelDataListener* listener) {
    std::lock_guard<std::mutex> guard(g_listenerMutex);
    if (g_listener == listener) g_listener = nullptr;
}

namespace {
thread_local int t_batchDepth = 0;
thread_local bool t_batchHeld = false;

void TellListener() {
    // Held during the call, so a listener is never told after it cleared itself.
    std::lock_guard<std::mutex> guard(g_listenerMutex);
    if (g_listener) g_listener->OnChannelData();
}
}  // namespace

void NotifyChannelData() {
    if (t_batchDepth > 0) {
        t_batchHeld = true;
        return;
    }
    TellListener();
}

NoticeBatch::NoticeBatch() { ++t_batchDepth; }

NoticeBatch::~NoticeBatch() {
    if (--t_batchDepth > 0 || !t_batchHeld) return;
    t_batchHeld = false;
    TellListener();
}

void SetLocalHttpPort(uint16_t port) { g_httpPort.store(port); }
uint16_t LocalHttpPort() { return g_httpPort.load(); }

std::string PlayUrl(const HASH& hash) {
    char url[96];
    std::snprintf(url, sizeof url, "http://127.0.0.1:%d/nxlive/%s", LocalHttpPort(), HashToHex(hash).c_str());
    return url;
}

}  // namespace ChannelLinks
