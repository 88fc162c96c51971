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

uint64_t CDataPool::Cost(const DataMsg& msg) {
    return kRecordOverhead + (msg.length > 0 ? static_cast<uint64_t>(msg.length) : 0);
}

bool CDataPool::PopMsg(DataMsg* out, int32_t* length) {
    CAutoLock guard(&m_lock);
    if (m_queue.empty()) return false;
    DataMsg& first = m_queue.front();
    if (first.length < 0) {
        if (length) *length = -1;
        m_bytes -= Cost(first);
        delete[] first.data;
        m_queue.pop_front();
        return false;
    }
    if (length) *length = first.length;
    if (!out) return true;
    *out = first;  // the KEY copy clears the pad
    m_bytes -= Cost(first);
    m_queue.pop_front();
    return true;
}

bool CDataPool::PushMsg(const DataMsg& msg) {
    CAutoLock guard(&m_lock);
    uint64_t cost = Cost(msg);
    if (m_bytes + cost > m_maxBytes) {
        TammWriteLog(4, "CDataPool::PushMsg queue full, %llu bytes queued\n", static_cast<unsigned long long>(m_bytes));
        return false;
    }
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
