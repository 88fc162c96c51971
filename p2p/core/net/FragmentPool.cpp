/*
 * Queues socket events and received blocks in arrival order, with data bytes bounded in all and,
 * if set, for each connection. A new queue refuses pushes until Start. PushFragment checks the
 * bounds, appends under m_lock and then signals the event; a consumer sleeps in Wait or on the
 * event itself and empties the queue with GetFragment, which copies, or TakeFragment, which hands
 * the block over. Both give the bytes back to the same totals that the push charged. m_count
 * mirrors the queue's size so that Wait can read it without m_lock.
 */
#include "p2p/core/net/FragmentPool.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_log.h"

namespace {
std::mutex g_instanceMutex;
CFragmentPool* g_plain = nullptr;
CFragmentPool* g_tudp = nullptr;
}  // namespace

CFragmentPool::CFragmentPool()
    : m_running(false), m_count(0), m_bytes(0), m_maxBytes(CEngineSettings::Get().receiveQueueMaxBytes) {
    TammCreateThreadEvent(&m_event);
}

CFragmentPool::~CFragmentPool() {
    {
        CAutoLock guard(&m_lock);
        m_running = false;
        ClearLocked();
    }
    TammDestroyThreadEvent(&m_event);
}

CFragmentPool* CFragmentPool::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_plain) {
        g_plain = new CFragmentPool();
        g_plain->SetMaxBytesPerConnection(kFragmentMaxPerConnection);
    }
    return g_plain;
}

CFragmentPool* CFragmentPool::TudpInstance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_tudp) g_tudp = new CFragmentPool();
    return g_tudp;
}

// The pointers are cleared under the lock and the queues deleted after it. A later Instance() or
// TudpInstance() makes a fresh queue, which needs its own Start.
void CFragmentPool::FreeInstance() {
    CFragmentPool* plain;
    CFragmentPool* tudp;
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        plain = g_plain;
        tudp = g_tudp;
        g_plain = nullptr;
        g_tudp = nullptr;
    }
    delete plain;
    delete tudp;
}

void CFragmentPool::Start() {
    CAutoLock guard(&m_lock);
    m_running = true;
}

void CFragmentPool::Stop() {
    CAutoLock guard(&m_lock);
    m_running = false;
    ClearLocked();
}

void CFragmentPool::Clear() {
    CAutoLock guard(&m_lock);
    ClearLocked();
}

// The caller holds m_lock. The totals are reset along with the records, since bytes left counted
// here would shrink the bound for good.
void CFragmentPool::ClearLocked() {
    for (Fragment& f : m_queue) {
        if (f.data && f.length > 0) delete[] f.data;
    }
    m_queue.clear();
    m_perConnection.clear();
    m_count = 0;
    m_bytes = 0;
}

bool CFragmentPool::PushFragment(const Fragment& fragment) {
    {
        CAutoLock guard(&m_lock);
        if (!m_running) {
            TammWriteLog(0, "CFragmentPool::PushFragment not Running\n");
            return false;
        }
        if (fragment.kind == FRAGMENT_DATA) {
            if (fragment.length == 0 || !fragment.data) return false;
            if (m_bytes + fragment.length > m_maxBytes) {
                TammWriteLog(4, "CFragmentPool::PushFragment queue full, %llu bytes queued\n",
                             static_cast<unsigned long long>(m_bytes));
                return false;
            }
            // No total is raised until both bounds have passed, so a refusal leaves the counts as
            // they were. With a bound of 2,097,152 and 2,097,000 bytes waiting, a block of 1,000
            // is refused while one of 152 still fits.
            if (m_maxPerConnection > 0) {
                uint64_t& mine = m_perConnection[fragment.key];
                if (mine + fragment.length > m_maxPerConnection) {
                    TammWriteLog(4, "CFragmentPool::PushFragment %llu bytes of one connection queued\n",
                                 static_cast<unsigned long long>(mine));
                    if (mine == 0) m_perConnection.erase(fragment.key);
                    return false;
                }
                mine += fragment.length;
            }
            m_bytes += fragment.length;
        }
        Fragment copy = fragment;
        if (copy.kind != FRAGMENT_DATA && copy.data) {
            // Events carry no data; a stray pointer would be freed twice.
            delete[] copy.data;
            copy.data = nullptr;
            copy.length = 0;
        }
        m_queue.push_back(copy);
        m_count = m_queue.size();
    }
    // Signalled after m_lock is released, so a woken consumer doesn't run straight into a lock the
    // producer still holds.
    TammSetThreadEvent(&m_event);
    return true;
}

bool CFragmentPool::GetFragment(Fragment& out, uint32_t& capacity) {
    CAutoLock guard(&m_lock);
    if (m_queue.empty()) return false;
    Fragment& first = m_queue.front();
    // An event of length 0 passes this test with no buffer at all, and `out.data` is then left as
    // the caller set it.
    if (first.length > 0 && (capacity < first.length || !out.data)) {
        capacity = first.length;
        return false;
    }
    out.key = first.key;
    out.kind = first.kind;
    out.length = first.length;
    if (first.length > 0) {
        std::memcpy(out.data, first.data, first.length);
        delete[] first.data;
        m_bytes -= first.length;
        auto it = m_perConnection.find(first.key);
        if (it != m_perConnection.end()) {
            // Blocks queued while no per-connection bound was set were never counted for their
            // key. The subtraction therefore stops at zero instead of wrapping to a huge total
            // that would refuse the connection's later blocks.
            it->second -= first.length < it->second ? first.length : it->second;
            if (it->second == 0) m_perConnection.erase(it);
        }
    }
    m_queue.pop_front();
    m_count = m_queue.size();
    return true;
}

bool CFragmentPool::TakeFragment(Fragment& out) {
    CAutoLock guard(&m_lock);
    if (m_queue.empty()) return false;
    out = m_queue.front();
    m_queue.pop_front();
    m_count = m_queue.size();
    if (out.length > 0) {
        m_bytes -= out.length;
        auto it = m_perConnection.find(out.key);
        if (it != m_perConnection.end()) {
            it->second -= out.length < it->second ? out.length : it->second;
            if (it->second == 0) m_perConnection.erase(it);
        }
    } else {
        out.data = nullptr;
    }
    return true;
}

bool CFragmentPool::GetEvent(pthread_cond_t** cond, pthread_mutex_t** mutex) {
    return TammCopyThreadEvent(&m_event, cond, mutex) == 0;
}

int CFragmentPool::Wait(unsigned int timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    // The wait takes an absolute time whose nanoseconds must stay below one second. For 1,500 ms
    // from 10 s + 700,000,000 ns, the sum is 11 s + 1,200,000,000 ns, which the carry turns into
    // 12 s + 200,000,000 ns.
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // A push counts before it signals under the event's mutex, so checking the count under that
    // mutex cannot miss it.
    pthread_mutex_lock(&m_event.mutex);
    int rc = 0;
    // The loop goes back to sleep after a wakeup that finds the queue empty. A result of 0
    // reserves nothing: another consumer may take the fragment first, so the caller must still
    // check what its take returns.
    while (m_count.load() == 0 && rc == 0) {
        rc = pthread_cond_timedwait(&m_event.cond, &m_event.mutex, &deadline);
    }
    pthread_mutex_unlock(&m_event.mutex);
    return rc == 0 ? 0 : TAMM_WAIT_TIMEOUT;
}

size_t CFragmentPool::GetCount() { return m_count.load(); }

uint64_t CFragmentPool::GetQueuedBytes() {
    CAutoLock guard(&m_lock);
    return m_bytes;
}

void CFragmentPool::SetMaxBytesPerConnection(uint64_t bytes) {
    CAutoLock guard(&m_lock);
    m_maxPerConnection = bytes;
    if (bytes == 0) m_perConnection.clear();
}

void CFragmentPool::SetMaxBytes(uint64_t bytes) {
    CAutoLock guard(&m_lock);
    m_maxBytes = bytes;
}
