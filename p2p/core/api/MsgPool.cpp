#include "p2p/core/api/MsgPool.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "p2p/core/live/AgentMsg.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/services/CloudCfg.h"
#include "p2p/core/api/InitApp.h"
#include "p2p/core/services/MinerFlowCounter.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/SpeedCounter.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"

namespace {
std::mutex g_poolMutex;
CMsgPool* g_pool = nullptr;

constexpr uint64_t kSpeedMs = 1000;
constexpr uint64_t kSpeedLogMs = 5000;
constexpr uint64_t kRefreshMs = 300000;
constexpr uint64_t kCloudMs = 3600000;
constexpr uint64_t kOneSecondMs = 1000;
constexpr uint64_t kThreeSecondsMs = 3000;

bool InvalidHostIp(uint32_t ip) {
    return ip == 0 || ip == htonl(0x7F000001u) || ip == htonl(0x0A090801u);
}
}  // namespace

CMsgPoolInterface* CMsgPoolInterface::Instance() {
    std::lock_guard<std::mutex> guard(g_poolMutex);
    if (!g_pool) g_pool = new CMsgPool();
    return g_pool;
}

void CMsgPoolInterface::FreeInstance() {
    CMsgPool* pool = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_poolMutex);
        pool = g_pool;
        g_pool = nullptr;
    }
    delete pool;
}

CMsgPool::CMsgPool(CHttpAgentInterface* agent, CChannelMgrInterface* channels)
    : m_agent(agent), m_channels(channels), m_live(agent, channels) {
    uint64_t now = TammGetTickCount();
    m_stampSpeed = m_stampSpeedLog = m_stampRefresh = m_stampCloud = now;
}

CMsgPool::~CMsgPool() { Stop(); }

CHttpAgentInterface* CMsgPool::Agent() { return m_agent ? m_agent : CHttpAgentInterface::Instance(); }
CChannelMgrInterface* CMsgPool::Channels() { return m_channels ? m_channels : CChannelMgrInterface::Instance(); }

int CMsgPool::Start(bool timerSide) {
    CAutoLock guard(&m_lockStart);
    if (timerSide) {
        if (m_iTimerStopped.load() == 0) return 0;
        m_iTimerStopped.store(0);
        ChannelLinks::SetMsgPool(this);
        if (auto* agent = dynamic_cast<CHttpAgent*>(Agent())) agent->SetSink(this);
        m_routineStarted = TammCreateThread(&m_routine, &CMsgPool::Rountine, this) == 0;
        m_commonStarted = TammCreateThread(&m_common, &CMsgPool::CommonRountine, this) == 0;
        return 0;
    }
    if (m_iNetStopped.load() == 0) return 0;
    m_iNetStopped.store(0);
    // The tracker, peer and reliable-UDP routines join here with the tracker agent and the
    // dispatch manager; until then the peer side holds its flag only.
    return 0;
}

int CMsgPool::Stop() {
    CAutoLock guard(&m_lockStart);
    m_iTimerStopped.store(1);
    if (m_iNetStopped.exchange(1) == 0) CMinerFlowCounter::Instance().Report();
    // The timer side is joined as well, so the pool is never freed under a pass in progress.
    if (m_routineStarted) TammJoinThread(m_routine, nullptr);
    if (m_commonStarted) TammJoinThread(m_common, nullptr);
    m_routineStarted = m_commonStarted = false;
    if (ChannelLinks::MsgPool() == this) ChannelLinks::SetMsgPool(nullptr);
    if (auto* agent = dynamic_cast<CHttpAgent*>(Agent())) agent->SetSink(nullptr);
    return 0;
}

void CMsgPool::AddLiveTrack(const HASH& hash) {
    CAutoLock guard(&m_lockTrack);
    m_liveTracks.insert(hash);
}

void CMsgPool::QueryLivePeers(const HASH& hash) {
    // Peers come through the tracker agent; without one the channel runs on the CDN alone.
    TammWriteLog(0, "QueryLivePeers %s (no tracker)\n", HashToHex(hash).c_str());
}

bool CMsgPool::HasLiveTrack(const HASH& hash) {
    CAutoLock guard(&m_lockTrack);
    return m_liveTracks.count(hash) != 0;
}

void CMsgPool::CacheOneLiveHttpReq(const HASH& hash) {
    CAutoLock guard(&m_lockLiveHttpReq);
    m_setLiveHttpReq.insert(hash);
}

void CMsgPool::DelOneTask(const HASH& hash) {
    {
        CAutoLock guard(&m_lockTrack);
        m_liveTracks.erase(hash);
    }
    {
        CAutoLock guard(&m_lockLiveHttpReq);
        m_setLiveHttpReq.erase(hash);
    }
    // Its traffic records expire with the 10-second window and then find no channel.
    Agent()->StopAgent(&hash);
}

void CMsgPool::AddDownBytes(int32_t count) {
    if (count > 0) m_downBytes.fetch_add(count);
}

size_t CMsgPool::PendingLiveRequests() {
    CAutoLock guard(&m_lockLiveHttpReq);
    return m_setLiveHttpReq.size();
}

bool CMsgPool::ReadOneAgentMsg(uint8_t* buffer) {
    int32_t length = kAgentBufferSize;
    if (!Agent()->GetMsg(buffer, &length)) return false;
    if (!m_live.OnAgentMsg(buffer, length)) {
        // Task results (169-171) go to the task side, which is not part of this engine build.
        AgentFreeBuffer(AgentMsgBuffer(buffer, size_t(length)));
    }
    std::memset(buffer, 0, size_t(length > 0 && length <= kAgentBufferSize ? length : kAgentBufferSize));
    return true;
}

void CMsgPool::RunLiveRequests() {
    std::set<HASH> copy;
    {
        CAutoLock guard(&m_lockLiveHttpReq);
        if (m_setLiveHttpReq.empty()) return;
        copy.swap(m_setLiveHttpReq);
    }
    for (const HASH& hash : copy) m_live.HttpDownNextPiece(hash, 8, true);
}

void* CMsgPool::Rountine(void* self) {
    static_cast<CMsgPool*>(self)->RunRoutine();
    return nullptr;
}

void CMsgPool::RunRoutine() {
    TammWriteLog(0, "Notice:Rountine run! tid %d\n", int(gettid()));
    std::vector<uint8_t> buffer(kAgentBufferSize);
    while (m_iTimerStopped.load() == 0) {
        // The rate-limit queues carry peer messages; they are released here once the peer
        // side sends through them.
        ReadOneAgentMsg(buffer.data());
        RunLiveRequests();
        usleep(kRoutineMs * 1000);
    }
    TammWriteLog(0, "MsgPool Rountine exit!\n");
}

void* CMsgPool::CommonRountine(void* self) {
    static_cast<CMsgPool*>(self)->RunCommon();
    return nullptr;
}

void* CMsgPool::CommonRountineEx(void* self) {
    static_cast<CMsgPool*>(self)->RunCommonEx();
    return nullptr;
}

void CMsgPool::RunCommon() {
    TammWriteLog(0, "Notice:CommonRountine run! tid %d\n", int(gettid()));
    pthread_t ex{};
    bool exStarted = pthread_create(&ex, nullptr, &CMsgPool::CommonRountineEx, this) == 0;
    while (m_iTimerStopped.load() == 0) {
        OnCommonTimer();
        usleep(kCommonMs * 1000);
    }
    TammWriteLog(0, "Notice:CommonRountine stop!\n");
    if (exStarted) pthread_join(ex, nullptr);
}

void CMsgPool::RunCommonEx() {
    TammWriteLog(0, "Notice:CommonRountineEx run! tid %d\n", int(gettid()));
    while (m_iTimerStopped.load() == 0) {
        OnCommonTimerEx();
        usleep(kCommonMs * 1000);
    }
    TammWriteLog(0, "Notice:CommonRountineEx stop!\n");
}

void CMsgPool::CalcDownSpeed() {
    // Bytes of the last step over its length, so a late pass does not inflate the speed.
    uint64_t now = TammGetTickCount();
    uint64_t elapsed = now - m_stampSpeed;
    int64_t bytes = m_downBytes.exchange(0);
    m_uDownSpeed.store(elapsed ? uint32_t(uint64_t(bytes) * 1000 / elapsed) : 0);
}

void CMsgPool::OnCommonTimer() {
    uint64_t now = TammGetTickCount();
    if (now - m_stampSpeed >= kSpeedMs) {
        CalcDownSpeed();
        m_stampSpeed = now;
    }
    if (now - m_stampSpeedLog >= kSpeedLogMs) {
        TammWriteLog(0, "_____NOTICE:cur dspeed:%ukb,uspeed:%ukb!!!______\n", m_uDownSpeed.load() >> 10,
                     m_uUpSpeed.load() >> 10);
        m_stampSpeedLog = now;
    }
    if (now - m_stampRefresh > kRefreshMs) {
        NetworkRefresh();
        m_stampRefresh = now;
    }
    if (now - m_stampCloud >= kCloudMs) {
        // Keys 1101..1110 with 3 passes; the values change only when all were answered.
        CCloudCfg::Instance()->RefreshTimingValues();
        m_stampCloud = now;
    }
}

void CMsgPool::NetworkRefresh() {
    g_uHostIP.store(GetLocalIp());
    // A public address needs no mapping; a private one would be mapped through UPnP, which
    // this engine build leaves out, so its NAT type stays as the start-up test found it.
    if (!IsPrivateIp(g_uLocalIp.load()) && g_NATtype.load() != 0) g_NATtype.store(0);
    TammWriteLog(3, "Cur nattype:%d!!!\n", g_NATtype.load());
    if (InvalidHostIp(g_uHostIP.load())) {
        TammWriteLog(0, "g_uHostIP is not valid and update local ip %u\n", g_uHostIP.load());
        uint32_t ip = GetLocalIp();
        if (!InvalidHostIp(ip)) {
            g_uHostIP.store(ip);
            TammWriteLog(0, "local ip now is %u\n", ip);
        }
    }
    CMinerFlowCounter::Instance().Report();
}

void CMsgPool::OnCommonTimerEx() {
    uint64_t now = TammGetTickCount();
    if (now - m_stampExOneSecond > kOneSecondMs) {
        // Tracker requests, connect retries and piece retries run here with the peer side.
        m_stampExOneSecond = now;
    }
    if (now - m_stampExThreeSeconds > kThreeSecondsMs) {
        CSpeedCounter::Instance()->Purge();
        Channels()->OnTimer();
        m_stampExThreeSeconds = now;
    }
}
