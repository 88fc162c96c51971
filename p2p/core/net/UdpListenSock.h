#pragma once
// A UDP socket bound to a local port on every interface that takes datagrams from anybody; each
// datagram's KEY is its sender with this socket's descriptor.
#include "p2p/core/net/Sock.h"

class CUdpListenSock : public CSock {
public:
    // `port` in host order; 0 lets the system choose.
    CUdpListenSock(uint16_t port, bool reliable);

    int Init() override;
    int GetEvent(pollfd& entry) override;
    int CheckTimestamp() override { return 0; }
    int OnRecv(uint8_t* buffer) override;
    // Sends to the socket's stored address; -1 while none is stored (a listen socket has no peer
    // of its own: the reliable-UDP transport addresses its datagrams itself).
    int SendData(const uint8_t* data, int length) override;
    void Abandon() override;
    bool IsReliable() const { return m_reliable; }
    uint16_t GetListenPort() const { return m_port; }

private:
    std::atomic<uint16_t> m_port;
    bool m_reliable;
    bool m_coalesced = false;  // the kernel hands in coalesced datagrams (reliable mode)
};
