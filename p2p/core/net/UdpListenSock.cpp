/*
 * Binds one IPv4 datagram socket to a local port and hands what arrives to ReceiveDatagrams with
 * no check on the sender. The constructor opens and tunes the socket; Init must then bind it to
 * make its port known. The reliable flag, fixed at construction, decides the buffer sizes, whether
 * coalescing is requested and whether Abandon sends a notice.
 */
#include "p2p/core/net/UdpListenSock.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/net/TudpPacket.h"
#include "p2p/core/net/UdpBatch.h"
#include "p2p/core/net/UdpDatagram.h"

CUdpListenSock::CUdpListenSock(uint16_t port, bool reliable)
    : CSock(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)), m_port(port), m_reliable(reliable) {
    if (m_reliable && m_sock != -1) {
        int size = kTudpSocketRecvBuf;
        setsockopt(m_sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        size = kTudpSocketSendBuf;
        setsockopt(m_sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        m_coalesced = EnableUdpGro(m_sock);
    }
}

int CUdpListenSock::Init() {
    if (m_state == SOCK_OPEN) return 0;
    if (m_sock == -1) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = CEngineSettings::Get().peerListenIp;
    local.sin_port = htons(m_port);
    if (::bind(m_sock, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return -1;
    socklen_t len = sizeof local;
    // With port 0 the system has just picked one, so the bound port is read back for
    // GetListenPort.
    if (getsockname(m_sock, reinterpret_cast<sockaddr*>(&local), &len) == 0) m_port = ntohs(local.sin_port);
    m_state = SOCK_OPEN;
    return 0;
}

int CUdpListenSock::GetEvent(pollfd& entry) {
    int fd = m_sock;
    if (fd == -1) return -1;
    // poll ignores an entry with a negative descriptor, so an invalid socket can keep its place in
    // the array.
    entry.fd = m_valid ? fd : -1;
    entry.events = m_valid ? POLLIN : 0;
    entry.revents = 0;
    return 0;
}

int CUdpListenSock::OnRecv(uint8_t* buffer) { return ReceiveDatagrams(*this, buffer, false, m_reliable, false, m_coalesced); }

int CUdpListenSock::SendData(const uint8_t* data, int length) {
    if (!data || length < 0) return -1;
    if (m_addr.sin_addr.s_addr == 0 || m_addr.sin_port == 0) return -1;
    ssize_t rc = ::sendto(m_sock, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&m_addr), sizeof m_addr);
    // A full send buffer counts as 0 bytes sent, not as an error.
    if (rc < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    return static_cast<int>(rc);
}

void CUdpListenSock::Abandon() {
    bool first = GiveUp();
    if (!m_reliable && first) NotifyUnvalid();
}
