/*
 * Holds messages back in two separately locked lists, upload and download, until a taker asks for
 * one. An add reads the limit from the rate source, tests the list's length against a bound
 * derived from it, links the message in and then notifies the source. A take walks the list from
 * the front and removes the first message whose task the throttle lets through. The layer owns the
 * data bytes from a successful add until the take.
 */
#include "p2p/core/net/MsgLimitLayer.h"

#include <mutex>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"

namespace {
std::mutex g_instanceMutex;
CMsgLimitLayer* g_instance = nullptr;

void freeAll(std::list<LimitMsg>& queue) {
    for (LimitMsg& m : queue) delete[] m.msg.data;
    queue.clear();
}
}  // namespace

CMsgLimitLayer::~CMsgLimitLayer() {
    {
        CAutoLock guard(&m_upLock);
        freeAll(m_upQueue);
    }
    // The upload lock is already released here, so the destructor never holds both queue locks.
    CAutoLock guard(&m_downLock);
    freeAll(m_downQueue);
}

CMsgLimitLayer* CMsgLimitLayer::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) g_instance = new CMsgLimitLayer();
    return g_instance;
}

void CMsgLimitLayer::FreeInstance() {
    CMsgLimitLayer* layer;
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        layer = g_instance;
        g_instance = nullptr;
    }
    // Deleted outside g_instanceMutex, so the destructor takes the queue locks without it. A later
    // Instance makes an empty layer with no sources set.
    delete layer;
}

void CMsgLimitLayer::SetRateLimitSource(IRateLimitSource* source) {
    m_limits = source;
}

void CMsgLimitLayer::SetTaskThrottle(ITaskThrottle* throttle) {
    m_throttle = throttle;
}

// With a limit of 100, UpBound gives (300 + 15) / 16 = 19: a bounded add succeeds with 19 waiting
// and fails with 20. On false the caller still owns the bytes.
bool CMsgLimitLayer::AddMsgToUpQueue(const HASH& hash, const DataMsg& msg, uint8_t kind, bool bounded, bool atFront) {
    uint32_t up = 0;
    if (IRateLimitSource* limits = m_limits.load()) up = limits->GetUpLimit();
    LimitMsg entry;
    entry.hash = hash;
    entry.msg = msg;
    entry.kind = kind;
    entry.time = TammGetTickCount();
    {
        CAutoLock guard(&m_upLock);
        // Tested under the lock, so concurrent adders cannot overshoot the bound together.
        if (bounded && up != 0 && m_upQueue.size() > UpBound(up)) return false;
        // A front entry overtakes those waiting, so list order is not strictly order of time.
        if (atFront)
            m_upQueue.push_front(entry);
        else
            m_upQueue.push_back(entry);
    }
    if (IRateLimitSource* limits = m_limits.load()) limits->OnLimitMsgQueued();
    return true;
}

bool CMsgLimitLayer::AddMsgToDownQueue(const HASH& hash, const DataMsg& msg, uint8_t kind, bool atFront) {
    uint32_t down = 0;
    if (IRateLimitSource* limits = m_limits.load()) down = limits->GetDownLimit();
    LimitMsg entry;
    entry.hash = hash;
    entry.msg = msg;
    entry.kind = kind;
    entry.time = TammGetTickCount();
    {
        CAutoLock guard(&m_downLock);
        if (down != 0 && m_downQueue.size() > DownBound(down)) {
            TammWriteLog(4, "%s_%d,downlist = %d,packetsize = %d,iDownRateLimit = %d\n", "AddMsgToDownQueue", 90,
                         static_cast<int>(m_downQueue.size()), static_cast<int>(DownBound(down)),
                         static_cast<int>(down));
            return false;
        }
        if (atFront)
            m_downQueue.push_front(entry);
        else
            m_downQueue.push_back(entry);
    }
    if (IRateLimitSource* limits = m_limits.load()) limits->OnLimitMsgQueued();
    return true;
}

int CMsgLimitLayer::GetUpMsg(LimitMsg& out) {
    ITaskThrottle* throttle = m_throttle.load();
    CAutoLock guard(&m_upLock);
    for (auto it = m_upQueue.begin(); it != m_upQueue.end(); ++it) {
        // A throttled message keeps its place: with A, B queued and A's task throttled, B is taken
        // and A stays first.
        if (throttle && throttle->IsUploadLimited(it->hash)) continue;
        out = *it;
        m_upQueue.erase(it);
        return 0;
    }
    return -1;
}

int CMsgLimitLayer::GetDownMsg(LimitMsg& out) {
    ITaskThrottle* throttle = m_throttle.load();
    CAutoLock guard(&m_downLock);
    for (auto it = m_downQueue.begin(); it != m_downQueue.end(); ++it) {
        if (throttle && throttle->IsDownloadLimited(it->hash)) continue;
        out = *it;
        m_downQueue.erase(it);
        return 0;
    }
    return -1;
}

// Counts throttled messages too, so GetUpMsg can return -1 while this is above zero.
size_t CMsgLimitLayer::GetUpCount() {
    CAutoLock guard(&m_upLock);
    return m_upQueue.size();
}

size_t CMsgLimitLayer::GetDownCount() {
    CAutoLock guard(&m_downLock);
    return m_downQueue.size();
}
