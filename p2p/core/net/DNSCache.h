#pragma once
// Host-name lookups off the callers' threads: a caller queues a name and polls for its address;
// one resolver thread looks the names up one at a time and keeps the results until a caller
// drops them (after a failed connect) or reads a failure.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "p2p/core/base/Lock.h"
#include "p2p/core/base/tamm_common.h"

// Resolves one name to an IPv4 address in network order; 0 when it cannot.
typedef uint32_t (*DnsResolveFunc)(const char* host);

class CDNSCache : public IDnsCache {
public:
    // Starts the resolver thread; null uses the system resolver (getaddrinfo, IPv4).
    explicit CDNSCache(DnsResolveFunc resolver = nullptr);
    // Stops and joins the resolver thread (after the lookup in progress, if any).
    ~CDNSCache() override;
    CDNSCache(const CDNSCache&) = delete;
    CDNSCache& operator=(const CDNSCache&) = delete;

    // The engine's cache, created on first use and registered for DnsParse.
    static CDNSCache* Instance();
    static void FreeInstance();

    // 0 when the name is resolved already (nothing queued); 1 queued or already waiting.
    int AddHost(const char* host) override;
    // 1 while the name has no result; 0 with the address (0 for a failed lookup, whose result is
    // then forgotten, so that the next AddHost queues the name again).
    int GetIp(const std::string& host, uint64_t* ip);
    int GetIp(const char* host, uint32_t* ip) override;
    // Forgets the name's result so that it is looked up again.
    void DeleteHost(const char* host);
    // Ends the resolver loop; the destructor waits for it.
    void Stop();

    static void* ThreadProc(void* self);
    static uint32_t SystemResolve(const char* host);

private:
    void Run();
    void Wake();

    std::map<std::string, int> m_waiting;          // values unused; map order is lookup order
    std::map<std::string, uint64_t> m_resolved;    // low 32 bits: IPv4 in network order; 0 failed
    CLock m_waitingLock;
    CLock m_resolvedLock;
    // The idle resolver sleeps until a name is queued or Stop: each moves the count on.
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    uint64_t m_wakeCount = 0;
    DnsResolveFunc m_resolver;
    std::atomic<bool> m_running;
    pthread_t m_thread;
    bool m_started;
};
