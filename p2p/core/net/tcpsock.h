#pragma once
// A TCP connection, accepted or outgoing, with a pending-send buffer for what the kernel did not
// take at once: a send is taken whole (sent, or its rest kept) or refused whole. Received chunks
// are pushed as they were read; the dispatchers frame them.
#include "p2p/core/base/Lock.h"
#include "p2p/core/net/Sock.h"
#include "p2p/core/net/TcpPendingBuffer.h"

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

private:
    CLock m_lock;  // over the pending buffer
    std::atomic<bool> m_connecting;
    CTcpPendingBuffer m_pending;
    bool m_outgoing;
    std::atomic<uint64_t> m_handshakeBy{0};
};
