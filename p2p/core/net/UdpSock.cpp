/*
 * Opens a datagram socket without connecting it and keeps the peer address that SendData passes to
 * each sendto. In plain mode the object reports its own life: Init announces it as valid, and a
 * close, an abandon or a long idle spell announces the end. In reliable mode those notices and the
 * idle check are left out.
 */
#include "p2p/core/net/UdpSock.h"

#include <sys/socket.h>

#include <cerrno>

#include "p2p/core/net/TudpPacket.h"
#include "p2p/core/net/UdpBatch.h"
#include "p2p/core/net/UdpDatagram.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"

CUdpSock::CUdpSock(uint32_t ip, uint16_t port, bool reliable)
    : CSock(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)), m_reliable(reliable) {
    if (m_sock != -1) {
        int size = m_reliable ? kTudpSocketSendBuf : kSockSendBufSize;
        setsockopt(m_sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        if (m_reliable) {
            size = kTudpSocketRecvBuf;
            setsockopt(m_sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            m_coalesced = EnableUdpGro(m_sock);
        }
    }
    // Both values are stored unconverted, so the caller passes them in network byte order.
    m_addr.sin_addr.s_addr = ip;
    m_addr.sin_port = port;
}

int CUdpSock::Init() {
    // Unlike the listening socket, an open one refuses a second Init, so NotifyValid is not
    // repeated.
    if (m_state == SOCK_OPEN) return -1;
    m_state = SOCK_OPEN;
    if (!m_reliable) NotifyValid();
    return 0;
}

int CUdpSock::GetEvent(pollfd& entry) {
    int fd = m_sock;
    if (fd == -1) return -1;
    entry.fd = m_valid ? fd : -1;
    entry.events = m_valid ? POLLIN : 0;
    entry.revents = 0;
    return 0;
}

int CUdpSock::CheckTimestamp() {
    if (m_reliable) return 0;  // the reliable-UDP connection keeps its own idle rule
    uint64_t now = TammGetTickCount();
    if (now - m_timestamp >= kSockIdleMs) {
        // GiveUp's result guards the notice here, in OnClose and in Abandon, whichever of them
        // runs first.
        if (GiveUp()) {
            TammWriteLog(1, "Udp CheckTimestamp send NotifyUnvalid\n");
            NotifyUnvalid();
        }
        // Starts a new idle period, so the test does not fire again on the next call.
        m_timestamp = now;
    }
    return 0;
}

void CUdpSock::OnClose() {
    bool first = GiveUp();
    if (!m_reliable && first) {
        TammWriteLog(0, "CUdpSock::OnClose\n");
        NotifyUnvalid();
    }
}

void CUdpSock::Abandon() {
    bool first = GiveUp();
    if (!m_reliable && first) NotifyUnvalid();
}

int CUdpSock::OnRecv(uint8_t* buffer) { return ReceiveDatagrams(*this, buffer, true, m_reliable, true, m_coalesced); }

int CUdpSock::SendData(const uint8_t* data, int length) {
    if (!data || length < 0) return -1;
    ssize_t rc = ::sendto(m_sock, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&m_addr), sizeof m_addr);
    if (rc < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    return static_cast<int>(rc);
}
