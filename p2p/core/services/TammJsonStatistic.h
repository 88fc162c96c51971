#pragma once
// The engine's one sender of JSON statistics reports: a locked queue of CTammStc and a thread
// that stamps, checksums, enciphers and posts each report as "/report/" over its own connection.
#include <netinet/in.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "p2p/core/base/Lock.h"
#include "p2p/core/services/TammStc.h"

class CTammJsonStatistic {
public:
    // The engine's sender; it lives for the whole process.
    static CTammJsonStatistic& Instance();

    CTammJsonStatistic();
    virtual ~CTammJsonStatistic();
    CTammJsonStatistic(const CTammJsonStatistic&) = delete;
    CTammJsonStatistic& operator=(const CTammJsonStatistic&) = delete;

    // 1 when already running, else 0 (the server is resolved here, once per start).
    int Start();
    // 1 when not running, else 0 once the thread finished the reports it had taken up.
    int Stop();
    // The queue owns `report` from now on. Callers may hold their own lock (taken before ours).
    void AddStc(CTammStc* report);
    // The oldest queued report (the caller owns it), or null; `nowEmpty` tells whether it was the last.
    CTammStc* TakeStc(bool* nowEmpty = nullptr);
    size_t QueuedCount();

    // CRC-32 of the record at index key mod n of the report, as "k=v&k=v" in key order.
    static uint32_t CalcCrc(CTammStc* report, uint32_t key);
    // The report cipher in place (TEA, 16 cycles, tail bytes lowered by 64) and its inverse.
    static void Encrypt(unsigned char* data, int length);
    static void Decrypt(unsigned char* data, int length);
    // The 16-byte report key derived from the settings' table.
    static void MakeKey(unsigned char key[16]);
    // The request body for `report` sent at `key` (seconds since 1970).
    static std::string BuildBody(CTammStc* report, uint32_t key);
    static std::string BuildRequest(const std::string& host, const std::string& body);

    // One request over its own connection; the reply is read once and only logged.
    void SendData(const char* buffer, int length);

private:
    static void* SendRoutine(void* arg);
    void Run();
    void Wake();

    pthread_t m_thread{};
    bool m_hasThread = false;
    CLock m_queueLock;  // guards m_queue and m_serverAddress
    std::list<CTammStc*> m_queue;
    sockaddr_in m_serverAddress{};
    std::atomic<bool> m_running{false};
    // Wakes the idle sender for a new report or Stop; the flag keeps a wake that came before
    // the sender waits, so it sleeps without a deadline while nothing is queued.
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    bool m_wakePending = false;
};
