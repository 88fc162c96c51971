/*
 * Hands host names from callers to one resolver thread through two maps, so no caller waits on a
 * lookup. AddHost puts a name in m_waiting and wakes the thread; Run takes it out, resolves it and
 * stores the address in m_resolved, where GetIp picks it up. Each map has its own lock and the two
 * are never held together. A wake counter under a third mutex lets the idle thread sleep without
 * missing a name.
 */
#include "p2p/core/net/DNSCache.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"

namespace {
std::mutex g_instanceMutex;
CDNSCache* g_instance = nullptr;
}  // namespace

CDNSCache::CDNSCache(DnsResolveFunc resolver)
    : m_resolver(resolver ? resolver : &CDNSCache::SystemResolve), m_running(true), m_thread{}, m_started(false) {
    m_started = TammCreateThread(&m_thread, &CDNSCache::ThreadProc, this) == 0;
    // m_started also tells the destructor whether there is a thread to join.
    if (!m_started) m_running = false;
}

CDNSCache::~CDNSCache() {
    Stop();
    if (m_started) TammJoinThread(m_thread, nullptr);
}

CDNSCache* CDNSCache::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) {
        g_instance = new CDNSCache();
        TammSetDnsCache(g_instance);
    }
    return g_instance;
}

void CDNSCache::FreeInstance() {
    CDNSCache* cache;
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        cache = g_instance;
        g_instance = nullptr;
        if (cache) TammSetDnsCache(nullptr);
    }
    // Deleted outside the mutex, since the destructor joins the thread and may wait for a lookup
    // in progress.
    delete cache;
}

void CDNSCache::Stop() {
    // Cleared before the wake, so the woken thread sees it and leaves its loop.
    m_running = false;
    Wake();
}

void CDNSCache::Wake() {
    {
        std::lock_guard<std::mutex> guard(m_wakeMutex);
        ++m_wakeCount;
    }
    m_wakeCv.notify_all();
}

uint32_t CDNSCache::SystemResolve(const char* host) {
    if (!host || !*host) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return 0;
    uint32_t ip = 0;
    for (addrinfo* a = result; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addr) {
            ip = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            break;
        }
    }
    freeaddrinfo(result);
    return ip;
}

void* CDNSCache::ThreadProc(void* self) {
    static_cast<CDNSCache*>(self)->Run();
    return nullptr;
}

void CDNSCache::Run() {
    TammWriteLog(0, "thread CDNSCache::ThreadProc start\n");
    while (m_running) {
        std::string name;
        uint64_t seen;
        {
            // Read before the queue is looked at: a name queued after the look moves it on.
            std::lock_guard<std::mutex> guard(m_wakeMutex);
            seen = m_wakeCount;
        }
        {
            CAutoLock guard(&m_waitingLock);
            if (!m_waiting.empty()) {
                name = m_waiting.begin()->first;
                // Taken out before the lookup, which runs with no lock held, so callers can queue
                // and poll meanwhile.
                m_waiting.erase(m_waiting.begin());
            }
        }
        if (name.empty()) {
            // A queued name wakes the thread, so an idle cache costs no wake-ups.
            std::unique_lock<std::mutex> guard(m_wakeMutex);
            // If seen is 4 and a name is queued after the look at the map, the count is 5 and the
            // wait returns at once.
            m_wakeCv.wait(guard, [&] { return m_wakeCount != seen || !m_running; });
            continue;
        }
        uint32_t ip = m_resolver(name.c_str());
        if (ip != 0) {
            char text[16] = {0};
            TammWriteLog(0, "DNScache get ip %s, name %s\n", IpToStr(ip, text), name.c_str());
        }
        CAutoLock guard(&m_resolvedLock);
        // A failure is stored too, as 0, so that polling callers get an answer.
        m_resolved[name] = ip;
    }
    TammWriteLog(4, "thread CDNSCache::ThreadProc stop\n");
}

int CDNSCache::AddHost(const char* host) {
    // An empty name must stay out of the queue: Run takes it to mean that nothing is waiting.
    if (!host || !*host) return 1;
    {
        CAutoLock guard(&m_resolvedLock);
        if (m_resolved.count(host)) return 0;
    }
    {
        CAutoLock guard(&m_waitingLock);
        // emplace leaves a name that is already waiting as it is, so duplicates cost one lookup.
        m_waiting.emplace(host, 0);
    }
    Wake();
    return 1;
}

int CDNSCache::GetIp(const std::string& host, uint64_t* ip) {
    CAutoLock guard(&m_resolvedLock);
    auto it = m_resolved.find(host);
    if (it == m_resolved.end()) return 1;
    if (ip) *ip = it->second;
    if (it->second == 0) m_resolved.erase(it);
    return 0;
}

int CDNSCache::GetIp(const char* host, uint32_t* ip) {
    if (!host) return 1;
    uint64_t value = 0;
    int rc = GetIp(std::string(host), &value);
    // On 1 the caller's *ip is left untouched.
    if (rc == 0 && ip) *ip = static_cast<uint32_t>(value);
    return rc;
}

void CDNSCache::DeleteHost(const char* host) {
    if (!host) return;
    CAutoLock guard(&m_resolvedLock);
    auto it = m_resolved.find(host);
    if (it == m_resolved.end()) return;
    char text[16] = {0};
    TammWriteLog(0, "Delete DnsCache %s:%s\n", host, IpToStr(static_cast<uint32_t>(it->second), text));
    m_resolved.erase(it);
}
