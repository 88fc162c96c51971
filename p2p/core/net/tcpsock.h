#pragma once
// A TCP connection, accepted or outgoing, with a pending-send buffer for what the kernel did not
// take at once: a send is taken whole (sent, or its rest kept) or refused whole. Received chunks
// are pushed as they were read; the dispatchers frame them.
#include <atomic>

#include "p2p/core/base/Lock.h"
#include "p2p/core/net/Sock.h"
#include "p2p/core/net/TcpPendingBuffer.h"

// Received bytes wait in the socket queue until the dispatch manager takes them. A connection
// reads no more while kTcpQueuedMaxBytes of its bytes wait there, and no TCP connection reads
// while all of theirs reach kTcpQueuedMaxTotal: the kernel's receive window holds the rest and
// the sender slows down, rather than the engine holding what its dispatcher has not framed yet
// (a dispatcher lagging on a loaded machine let a flood of long frames queue tens of MB).
constexpr uint64_t kTcpQueuedMaxBytes = 262144;
constexpr uint64_t kTcpQueuedMaxTotal = 1u << 20;

class CTcpSock : public CSock {
public:
    // Wraps a descriptor returned by accept: connected from the start.
    CTcpSock(int descriptor, const sockaddr_in& peer);
    // A new outgoing socket to ip:port (network order); it connects in Init.
    CTcpSock(uint32_t ip, uint16_t port);
    ~CTcpSock() override;

    int Init() override;
    int GetEvent(pollfd& entry) override;
    int CheckTimestamp() override;
    void OnClose() override;
    int SendPending() override;
    int OnRecv(uint8_t* buffer) override;
    void OnConnected() override;
    void OnConnectFail() override;
    // Sends at once or queues behind pending bytes (any thread, under the manager's lock).
    int SendData(const uint8_t* data, int length) override;

    // The bytes not yet taken by the kernel and how long they have waited without any leaving.
    bool GetSendBacklog(SendBacklog& out) override;

    uint32_t GetPendingLength();
    uint32_t GetPendingCapacity();
    // An accepted connection whose handshake has not been seen is given up at its idle check
    // once this engine time passes (0: no deadline).
    void SetHandshakeDeadline(uint64_t ms) { m_handshakeBy = ms; }

    // `n` of this socket's queued bytes were taken from the socket queue (under the manager's
    // lock, which keeps the socket alive); wakes its poll thread when it may read again.
    void OnTaken(uint32_t n);
    // True once after the queued bytes of all TCP sockets fell below their bound while one of
    // them waited for room: the caller wakes every poll thread.
    static bool TakeTotalRoomSignal();
    static uint64_t QueuedTotal() { return s_queuedTotal.load(); }
    uint64_t QueuedBytes() const { return m_queued.load(); }
    int WakeFd() const { return m_wakeFd.load(); }

private:
    // Whether the queue has room for another read of this socket; when it has not, the socket
    // is marked waiting so that the taker wakes it.
    bool MayRead();

    CLock m_lock;  // over the pending buffer
    std::atomic<bool> m_connecting;
    CTcpPendingBuffer m_pending;
    bool m_outgoing;
    std::atomic<uint64_t> m_handshakeBy{0};
    std::atomic<uint64_t> m_queued{0};  // bytes pushed to the socket queue and not taken yet
    std::atomic<bool> m_waitingForRoom{false};
    static std::atomic<uint64_t> s_queuedTotal;  // the sum of every live socket's m_queued
    static std::atomic<bool> s_waitingForTotal;
};
