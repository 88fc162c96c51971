#pragma once
// A UDP socket talking to one peer address. It is not bound: the system picks its local port at
// the first send. Datagrams from any other source are dropped. In reliable-UDP mode the
// datagrams go to the reliable-UDP transport instead of the fragment queue.
#include "p2p/core/net/Sock.h"

class CUdpSock : public CSock {
public:
    CUdpSock(uint32_t ip, uint16_t port, bool reliable);

    int Init() override;
    int GetEvent(pollfd& entry) override;
    int CheckTimestamp() override;
    void OnClose() override;
    int OnRecv(uint8_t* buffer) override;
    int SendData(const uint8_t* data, int length) override;
    void Abandon() override;
    bool IsReliable() const { return m_reliable; }

private:
    bool m_reliable;
    bool m_coalesced = false;  // the kernel hands in coalesced datagrams (reliable mode)
};
