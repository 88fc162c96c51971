#pragma once
// FIFO of socket events and received blocks between the transports (poll threads, reliable UDP)
// and the dispatch manager. Two process-wide queues: plain sockets and reliable-UDP connections.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>

#include "p2p/core/base/Key.h"
#include "p2p/core/base/Lock.h"
#include "p2p/core/base/tamm_event.h"

enum FragmentKind : uint8_t {
    FRAGMENT_CONNECTED = 0,  // a connection this engine opened is established
    FRAGMENT_ACCEPTED = 1,   // a connection from a remote peer is established
    FRAGMENT_DATA = 2,       // a received block (length > 0)
    FRAGMENT_CLOSED = 3,     // the connection ended
};

// One socket event or received block. `data` is a new[] array owned by whoever holds the record.
struct Fragment {
    KEY key;
    uint8_t kind = FRAGMENT_CONNECTED;
    uint32_t length = 0;
    uint8_t* data = nullptr;
};

// The plain sockets' queue also bounds what one connection may have waiting: a peer that writes
// faster than its bytes are framed loses its connection (its read fails) instead of filling the
// queue for everyone.
constexpr uint64_t kFragmentMaxPerConnection = 2ull << 20;

class CFragmentPool {
public:
    CFragmentPool();
    virtual ~CFragmentPool();
    CFragmentPool(const CFragmentPool&) = delete;
    CFragmentPool& operator=(const CFragmentPool&) = delete;

    // The plain sockets' queue and the reliable-UDP queue, created on first use.
    static CFragmentPool* Instance();
    static CFragmentPool* TudpInstance();
    // Destroys both; nobody may use them any more.
    static void FreeInstance();

    void Start();
    // Refuses further pushes and frees everything queued.
    void Stop();
    void Clear();
    bool IsRunning() const { return m_running.load(); }

    // Appends the record; its data moves into the queue. False (caller keeps and frees the data)
    // when stopped, when a data block is empty, or when the queued data would pass the bound (in
    // all, or of the block's connection when a per-connection bound is set).
    // Events carry no data and are taken whatever the bound: there are at most two per socket.
    bool PushFragment(const Fragment& fragment);
    // Takes the oldest fragment: its data is copied into `out.data` (the caller's buffer of
    // `capacity` bytes). When the buffer is too small, stores the needed length in `capacity`,
    // returns false and leaves the fragment first in the queue.
    bool GetFragment(Fragment& out, uint32_t& capacity);
    // Takes the oldest fragment with its block: `out.data` becomes the caller's (delete[] it),
    // so the bytes are not copied once more. False when the queue is empty.
    bool TakeFragment(Fragment& out);
    // The queue's event, for a consumer that waits on it itself.
    bool GetEvent(pthread_cond_t** cond, pthread_mutex_t** mutex);
    // Waits up to `timeoutMs` unless something is queued already: 0, or TAMM_WAIT_TIMEOUT.
    // Unlike a bare wait on the event, a push just before the wait is not missed.
    int Wait(unsigned int timeoutMs);

    size_t GetCount();
    uint64_t GetQueuedBytes();
    // Bound on queued data bytes (default from CEngineSettings::receiveQueueMaxBytes).
    void SetMaxBytes(uint64_t bytes);
    // Bound on one connection's queued data bytes; 0 (the default) none.
    void SetMaxBytesPerConnection(uint64_t bytes);

private:
    void ClearLocked();

    std::atomic<bool> m_running;
    ThreadEvent m_event;  // made once, kept for the queue's life so a waiter never sees it destroyed
    CLock m_lock;
    std::deque<Fragment> m_queue;
    std::atomic<size_t> m_count;
    uint64_t m_bytes;
    uint64_t m_maxBytes;
    uint64_t m_maxPerConnection = 0;
    std::map<KEY, uint64_t> m_perConnection;  // kept only with a per-connection bound
};
