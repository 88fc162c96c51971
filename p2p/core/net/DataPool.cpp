/*
 * Holds framed messages in one locked queue and charges each against two byte bounds, one for the
 * whole queue and one for its connection. PushMsg adds a record's cost to m_bytes and to the
 * connection's entry in m_perConnection; PopMsg has Take give the same cost back just before the
 * record leaves. m_lock covers the queue, both totals and m_refused, so they change together.
 */
#include "p2p/core/net/DataPool.h"

#include <mutex>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_log.h"

namespace {
std::mutex g_instanceMutex;
CDataPool* g_instance = nullptr;
// Each record also costs its own bookkeeping, so a flood of tiny messages is bounded too.
constexpr uint64_t kRecordOverhead = 64;
}  // namespace

CDataPool::CDataPool() : m_bytes(0), m_maxBytes(CEngineSettings::Get().receiveQueueMaxBytes) {}

CDataPool::~CDataPool() {
    CAutoLock guard(&m_lock);
    for (DataMsg& m : m_queue) delete[] m.data;
    m_queue.clear();
}

CDataPool* CDataPool::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) g_instance = new CDataPool();
    return g_instance;
}

void CDataPool::FreeInstance() {
    CDataPool* pool;
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        pool = g_instance;
        g_instance = nullptr;
    }
    delete pool;
}

// Push and take must charge alike or the totals drift. A 6-byte closed event costs 64 + 6 = 70; a
// record of negative length costs just 64.
uint64_t CDataPool::Cost(const DataMsg& msg) {
    return kRecordOverhead + (msg.length > 0 ? static_cast<uint64_t>(msg.length) : 0);
}

namespace {
// The closed event a dispatcher posts for a connection it gives up: {00 00 00 02, 31, flag}.
bool IsClosedEvent(const DataMsg& msg) {
    return msg.length == 6 && msg.data && msg.data[0] == 0 && msg.data[1] == 0 && msg.data[2] == 0 &&
           msg.data[3] == 2 && msg.data[4] == 31;
}
}  // namespace

// The caller holds m_lock and still has the record in the queue. An entry that falls to zero is
// erased, so the map doesn't grow with connections that have nothing waiting.
void CDataPool::Take(const DataMsg& msg) {
    const uint64_t cost = Cost(msg);
    m_bytes -= cost;
    auto it = m_perConnection.find(msg.key);
    if (it == m_perConnection.end()) return;
    it->second -= cost < it->second ? cost : it->second;
    if (it->second == 0) m_perConnection.erase(it);
}

bool CDataPool::PopMsg(DataMsg* out, int32_t* length) {
    CAutoLock guard(&m_lock);
    if (m_queue.empty()) return false;
    DataMsg& first = m_queue.front();
    if (first.length < 0) {
        if (length) *length = -1;
        Take(first);
        delete[] first.data;
        m_queue.pop_front();
        return false;
    }
    if (length) *length = first.length;
    if (!out) return true;
    *out = first;  // the KEY copy clears the pad
    Take(first);
    m_queue.pop_front();
    return true;
}

bool CDataPool::PushMsg(const DataMsg& msg) {
    CAutoLock guard(&m_lock);
    uint64_t cost = Cost(msg);
    // For a connection with nothing queued this creates an entry of 0. The refusal below erases it
    // again, but only after the log has read `mine`, which refers into the map.
    uint64_t& mine = m_perConnection[msg.key];
    // The one event that ends a refused connection passes whatever is queued.
    const bool closing = IsClosedEvent(msg) && m_refused.erase(msg.key) > 0;
    if (!closing && (m_bytes + cost > m_maxBytes || mine + cost > m_maxPerConnection)) {
        if (m_refused.size() >= 4096) m_refused.clear();  // stale ones: their events never came
        if (m_refused.insert(msg.key).second)
            TammWriteLog(4, "CDataPool::PushMsg queue full, %llu bytes queued, %llu of this connection\n",
                         static_cast<unsigned long long>(m_bytes), static_cast<unsigned long long>(mine));
        if (mine == 0) m_perConnection.erase(msg.key);
        return false;
    }
    mine += cost;
    m_bytes += cost;
    m_queue.push_back(msg);
    return true;
}

size_t CDataPool::GetCount() {
    CAutoLock guard(&m_lock);
    return m_queue.size();
}

void CDataPool::SetMaxBytes(uint64_t bytes) {
    CAutoLock guard(&m_lock);
    m_maxBytes = bytes;
}

void CDataPool::SetMaxBytesPerConnection(uint64_t bytes) {
    CAutoLock guard(&m_lock);
    m_maxPerConnection = bytes;
}
