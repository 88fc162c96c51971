#include "p2p/core/net/tcpsock.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "p2p/core/net/FragmentPool.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"

namespace {
void setSendBuffer(int fd) {
    if (fd == -1) return;
    int size = kSockSendBufSize;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // Peer messages are small and answered one by one: without this a second small message
    // waits for the other side's delayed acknowledgement (some 40 ms a round).
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}
bool wouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK; }
}  // namespace

std::atomic<uint64_t> CTcpSock::s_queuedTotal{0};
std::atomic<bool> CTcpSock::s_waitingForTotal{false};

CTcpSock::CTcpSock(int descriptor, const sockaddr_in& peer)
    : CSock(descriptor), m_connecting(false), m_outgoing(false) {
    setSendBuffer(descriptor);
    m_addr = peer;
    m_connected = true;
}

CTcpSock::CTcpSock(uint32_t ip, uint16_t port)
    : CSock(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)), m_connecting(true), m_outgoing(true) {
    setSendBuffer(m_sock);
    m_addr.sin_addr.s_addr = ip;
    m_addr.sin_port = port;
}

CTcpSock::~CTcpSock() {
    // Its bytes still queued are taken later without it: they no longer count.
    s_queuedTotal.fetch_sub(m_queued.exchange(0));
    CAutoLock guard(&m_lock);
    m_pending.Free();
    m_valid = false;
    m_connecting = false;
}

int CTcpSock::Init() {
    if (m_state == SOCK_OPEN) return -1;
    if (m_outgoing) {
        int rc = ::connect(m_sock, reinterpret_cast<const sockaddr*>(&m_addr), sizeof m_addr);
        if (rc != 0 && errno != EAGAIN && errno != EINPROGRESS && errno != EALREADY) return -1;
        m_state = SOCK_OPEN;
        // A connect that completes at once (loopback may) is reported like one that completes
        // later, so the owner is told it is connected.
        if (rc == 0) OnConnected();
        return 0;
    }
    m_state = SOCK_OPEN;
    return 0;
}

int CTcpSock::GetEvent(pollfd& entry) {
    int fd = m_sock;
    if (fd == -1) return -1;
    uint16_t events = 0;
    if (m_valid) {
        entry.fd = fd;
        events = m_events;
        if (!m_connecting && MayRead()) events |= POLLIN;
        if (m_connecting && m_outgoing) events |= POLLOUT;
        events |= kPollErrorEvents;
    } else {
        entry.fd = -1;
    }
    entry.events = static_cast<short>(events);
    entry.revents = 0;
    return 0;
}

int CTcpSock::CheckTimestamp() {
    uint64_t now = TammGetTickCount();
    const uint64_t handshakeBy = m_handshakeBy;
    if (handshakeBy != 0 && now >= handshakeBy) {
        m_handshakeBy = 0;
        if (GiveUp()) {
            TammWriteLog(0, "no handshake in time, send NotifyUnvalid\n");
            NotifyUnvalid();
        }
        return 0;
    }
    if (now - m_timestamp >= kSockIdleMs) {
        if (GiveUp()) {
            TammWriteLog(0, "CheckTimestamp send NotifyUnvalid\n");
            NotifyUnvalid();
        }
        m_timestamp = now;
    }
    return 0;
}

void CTcpSock::OnClose() {
    if (GiveUp()) {
        TammWriteLog(0, "OnClose send NotifyUnvalid\n");
        NotifyUnvalid();
    }
    m_connecting = false;
    m_connected = false;
}

void CTcpSock::OnConnected() {
    m_connected = true;
    // The idle clock starts before anyone hears of the connection: whoever acts on the notice
    // finds it running.
    UpdateTimestamp();
    NotifyValid();
    m_connecting = false;
}

void CTcpSock::OnConnectFail() {
    if (GiveUp()) {
        TammWriteLog(0, "OnConnectFail send NotifyUnvalid\n");
        NotifyUnvalid();
    }
    m_connecting = false;
}

bool CTcpSock::MayRead() {
    // Marked before the second look: a taker that drains in between then sees the mark.
    if (m_queued.load() >= kTcpQueuedMaxBytes) {
        m_waitingForRoom = true;
        if (m_queued.load() >= kTcpQueuedMaxBytes) return false;
    }
    if (s_queuedTotal.load() >= kTcpQueuedMaxTotal) {
        s_waitingForTotal = true;
        if (s_queuedTotal.load() >= kTcpQueuedMaxTotal) return false;
    }
    return true;
}

void CTcpSock::OnTaken(uint32_t n) {
    uint64_t had = m_queued.load(), take = 0;
    do {
        take = had < n ? had : n;
    } while (!m_queued.compare_exchange_weak(had, had - take));
    s_queuedTotal.fetch_sub(take);
    if (had - take < kTcpQueuedMaxBytes && m_waitingForRoom.exchange(false)) WakePollThread(m_wakeFd.load());
}

bool CTcpSock::TakeTotalRoomSignal() {
    return s_queuedTotal.load() < kTcpQueuedMaxTotal && s_waitingForTotal.load() && s_waitingForTotal.exchange(false);
}

int CTcpSock::OnRecv(uint8_t* buffer) {
    if (m_state != SOCK_OPEN || !buffer) return -1;
    for (;;) {
        // The rest stays in the kernel until the queue has room; the taker wakes this thread.
        if (!MayRead()) return 0;
        ssize_t n = ::recv(m_sock, buffer, kSockRecvSize, 0);
        if (n == 0) return 1;
        if (n == -1) {
            int e = errno;
            if (e == EINTR) continue;
            if (wouldBlock(e)) {
                UpdateTimestamp();
                return 0;
            }
            TammWriteLog(4, "tcp recv error: %d\n", e);
            return -1;
        }
        if (n < 0 || n > kSockRecvSize) {
            TammWriteLog(4, "tcp recv len error,%d!!\n", static_cast<int>(n));
            return -1;
        }
        uint8_t* copy = new (std::nothrow) uint8_t[n];
        if (!copy) return -1;
        std::memcpy(copy, buffer, static_cast<size_t>(n));
        Fragment f;
        f.key = GetKey();
        f.kind = FRAGMENT_DATA;
        f.length = static_cast<uint32_t>(n);
        f.data = copy;
        // Counted before the push: the dispatcher may take the block at once.
        m_queued.fetch_add(f.length);
        s_queuedTotal.fetch_add(f.length);
        if (!CFragmentPool::Instance()->PushFragment(f)) {
            m_queued.fetch_sub(f.length);
            s_queuedTotal.fetch_sub(f.length);
            delete[] copy;
            return -1;
        }
    }
}

int CTcpSock::SendData(const uint8_t* data, int length) {
    CAutoLock guard(&m_lock);
    if (m_state != SOCK_OPEN) return -1;
    if (!data || length <= 0) return 0;
    const uint32_t n = static_cast<uint32_t>(length);
    const uint64_t now = TammGetTickCount();
    if (m_pending.Length() > 0) {
        const uint32_t capacity = m_pending.Capacity(), pos = m_pending.Length();
        int rc = m_pending.Append(data, n, now);
        if (rc < 0) {
            TammWriteLog(4, "%s_%s:%d buflen = %d,len = %d,pos = %d\n", "tcpsock", "SendData", __LINE__,
                         static_cast<int>(capacity), length, static_cast<int>(pos));
            return -1;
        }
        SetEvent(POLLOUT);
        return rc;
    }
    // A message whose rest could not be kept is refused before any of it goes out, so the
    // stream never carries part of a message.
    if (n > kPendingMaxRemainder) {
        TammWriteLog(4, "%s_%s:%d buflen = %d,len = %d,pos = %d\n", "tcpsock", "SendData", __LINE__,
                     static_cast<int>(m_pending.Capacity()), length, 0);
        return -1;
    }
    ssize_t sent = ::send(m_sock, data, n, MSG_NOSIGNAL);
    if (sent < 0) {
        if (!wouldBlock(errno) && errno != EINTR) return -1;
        sent = 0;
    }
    if (static_cast<uint32_t>(sent) >= n) return length;
    const uint32_t remain = n - static_cast<uint32_t>(sent);
    const uint32_t capacity = m_pending.Capacity();
    int rc = m_pending.StoreRemainder(data + sent, remain, now);
    if (rc < 0) {
        TammWriteLog(4, "%s_%s:%d buflen = %d,len = %d,pos = %d,sendlen = %d,remain = %d\n", "tcpsock", "SendData",
                     __LINE__, static_cast<int>(capacity), length, 0, static_cast<int>(sent), static_cast<int>(remain));
        return -1;
    }
    SetEvent(POLLOUT);
    return rc;
}

int CTcpSock::SendPending() {
    if (m_state != SOCK_OPEN) return -1;
    CAutoLock guard(&m_lock);
    if (m_pending.Length() == 0) {
        SetEvent(0);
        return 0;
    }
    ssize_t sent = ::send(m_sock, m_pending.Data(), m_pending.Length(), MSG_NOSIGNAL);
    if (sent < 0) return (wouldBlock(errno) || errno == EINTR) ? 0 : -1;
    const uint64_t now = TammGetTickCount();
    m_pending.Consume(static_cast<uint32_t>(sent), now);
    if (m_pending.Length() == 0) SetEvent(0);
    if (m_pending.ShrinkIfIdle(now) != 0) return -1;
    return static_cast<int>(sent);
}

bool CTcpSock::GetSendBacklog(SendBacklog& out) {
    CAutoLock guard(&m_lock);
    out.bytes = m_pending.Length();
    out.stalledMs = out.bytes > 0 ? TammGetTickCount() - m_pending.ProgressTime() : 0;
    return true;
}

uint32_t CTcpSock::GetPendingLength() {
    CAutoLock guard(&m_lock);
    return m_pending.Length();
}

uint32_t CTcpSock::GetPendingCapacity() {
    CAutoLock guard(&m_lock);
    return m_pending.Capacity();
}
