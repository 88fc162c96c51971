#include "p2p/core/net/TcpListenSock.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"

namespace {
int readSocketError(int descriptor, int* error) {
    socklen_t len = sizeof *error;
    return getsockopt(descriptor, SOL_SOCKET, SO_ERROR, error, &len) == 0 ? 0 : -1;
}
std::atomic<CTcpListenSock::PendingErrorProbe> g_probe{&readSocketError};
}  // namespace

void CTcpListenSock::SetPendingErrorProbe(PendingErrorProbe probe) { g_probe = probe ? probe : &readSocketError; }

CTcpListenSock::CTcpListenSock(uint16_t port) : CSock(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)), m_port(port) {}

int CTcpListenSock::Init() {
    if (m_state == SOCK_OPEN) return 0;
    int fd = m_sock;
    if (fd == -1) return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = CEngineSettings::Get().peerListenIp;
    local.sin_port = htons(m_port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return -1;
    socklen_t len = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) m_port = ntohs(local.sin_port);
    m_state = SOCK_OPEN;
    return ::listen(fd, kSockListenBacklog) == 0 ? 0 : -1;
}

int CTcpListenSock::GetEvent(pollfd& entry) {
    int fd = m_sock;
    if (fd == -1) return -1;
    entry.fd = fd;
    entry.events = POLLIN;
    entry.revents = 0;
    return 0;
}

int CTcpListenSock::CheckTimestamp() {
    int error = 0;
    if (g_probe.load()(m_sock, &error) == 0 && error == EBADF) return 1;
    return 0;
}

int CTcpListenSock::Accept() {
    // Every waiting connection is taken, up to a bound, so that under a flood of connections the
    // kernel's small queue empties at once and a new peer's connect is not dropped.
    for (int i = 0; i < kAcceptsPerEvent; ++i) {
        socklen_t len = sizeof m_addr;
        if (m_state != SOCK_OPEN) return 0;
        int fd = ::accept(m_sock, reinterpret_cast<sockaddr*>(&m_addr), &len);
        if (fd == -1 && i > 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        int rc = AcceptOne(fd);
        if (rc != 0) return rc;
    }
    return 0;
}

int CTcpListenSock::AcceptOne(int fd) {
    TammWriteLog(0, "+++++ accept new socket: %d +++++\n", fd);
    if (fd == -1) {
        TammWriteLog(4, "first accept error, errno = %d\n", errno);
        return -1;
    }
    const sockaddr_in peer = m_addr;
    CThreadMgr* mgr = CThreadMgr::Instance();
    if (mgr->CreateAcceptedSock(fd, peer) != fd) {
        ::close(fd);
        return 0;
    }
    // The accepted fragment goes out before the socket is polled, so that the owner never sees
    // the connection's data before the connection.
    Fragment f;
    f.key = KEY(peer.sin_addr.s_addr, peer.sin_port, fd);
    f.kind = FRAGMENT_ACCEPTED;
    if (!CFragmentPool::Instance()->PushFragment(f)) {
        mgr->RemoveSock(fd);
        return -1;
    }
    if (!mgr->AddSock(fd)) {
        f.kind = FRAGMENT_CLOSED;
        CFragmentPool::Instance()->PushFragment(f);
        mgr->RemoveSock(fd);
        return 0;
    }
    char text[16] = {0};
    TammWriteLog(0, "*****************accept an socket,ip: %s,port: %u.\n", IpToStr(peer.sin_addr.s_addr, text),
                 static_cast<unsigned>(ntohs(peer.sin_port)));
    return 0;
}
