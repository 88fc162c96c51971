#pragma once
// CThread: one poll thread serving at most 63 sockets. It starts with its first socket, ends by
// itself when its last one is gone, and runs again with the next one.
#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "p2p/core/base/Lock.h"

class CSock;

constexpr int kThreadMaxSocks = 63;
constexpr int kThreadTableSize = 64;
constexpr int kThreadPollMs = 100;
constexpr uint64_t kThreadIdleCheckMs = 2000;
// With the wake event a poll needs no short interval: a new socket, a changed event mask, a
// socket closed or given up each wake the thread. The longest wait still looks at the idle
// check's time four times per check.
constexpr int kThreadWakePollMs = 500;

class CThread {
public:
    CThread();
    // Stops and joins the routine, then closes and deletes every socket.
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // 0 added, -1 the socket's Init failed (not added), -2 the thread is full.
    int AddSock(CSock* sock);
    // As AddSock; the socket is recorded as this thread's listen socket once placed.
    int AppendListenSock(CSock* sock);
    void Start();
    // Asks the routine to end and joins it.
    void Stop();
    void Clear();
    static void* Rountine(void* self);

    int GetSockCount();
    // Descriptor of the socket at `index` of the table, -1 outside it.
    int GetSockAt(int index);
    int GetListenSock() const { return m_listenSock; }
    bool IsRunning() const { return m_status == 0; }

    // poll(2) by default; tests may put a failing one in its place.
    typedef int (*PollFunc)(pollfd* fds, nfds_t count, int timeoutMs);
    static void SetPollFunc(PollFunc func);

private:
    void Run();
    void Refresh();
    void EventPass(int count);
    void RebuildListen(int descriptor, uint16_t port);
    void AbandonAll();

    void Wake();
    void DrainWake();

    CLock m_lock;
    pollfd m_fds[kThreadTableSize];
    int m_wakeFd;  // eventfd the thread's sockets and AddSock write; -1 without (100 ms polls)
    std::atomic<int> m_listenSock;
    CSock* m_socks[kThreadTableSize];
    int m_count;
    std::atomic<int> m_status;  // 0 running, 1 stopped
    uint64_t m_lastCheck;
    uint8_t* m_buffer;
    pthread_t m_handle;
    bool m_joinable;
};
