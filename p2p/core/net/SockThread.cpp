#include "p2p/core/net/SockThread.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "p2p/core/net/Sock.h"
#include "p2p/core/net/TcpListenSock.h"
#include "p2p/core/net/ThreadMgr.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"

namespace {
int systemPoll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
std::atomic<CThread::PollFunc> g_poll{&systemPoll};
}  // namespace

void CThread::SetPollFunc(PollFunc func) { g_poll = func ? func : &systemPoll; }

CThread::CThread()
    : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_listenSock(-1),
      m_count(0),
      m_status(1),
      m_lastCheck(TammGetTickCount()),
      m_buffer(new uint8_t[kSockRecvSize]),
      m_handle{},
      m_joinable(false) {
    for (int i = 0; i < kThreadTableSize; ++i) {
        m_fds[i] = {-1, 0, 0};
        m_socks[i] = nullptr;
    }
}

CThread::~CThread() {
    Stop();
    Clear();
    delete[] m_buffer;
    if (m_wakeFd >= 0) close(m_wakeFd);
}

void CThread::Wake() { CSock::WakePollThread(m_wakeFd); }

void CThread::DrainWake() {
    uint64_t value = 0;
    ssize_t n = read(m_wakeFd, &value, sizeof value);
    (void)n;
}

int CThread::AddSock(CSock* sock) {
    CAutoLock guard(&m_lock);
    if (m_count >= kThreadMaxSocks) {
        TammWriteLog(0, "thread %p >= %d\n", static_cast<void*>(this), kThreadTableSize);
        return -2;
    }
    if (sock->Init() == -1) return -1;
    m_socks[m_count] = sock;
    sock->GetEvent(m_fds[m_count]);
    sock->SetWakeFd(m_wakeFd);
    sock->SetPlaced(true);
    ++m_count;
    TammWriteLog(0, "thread %p socknum: %d\n", static_cast<void*>(this), m_count);
    Start();
    Wake();  // a running thread polls the new socket now
    return 0;
}

int CThread::AppendListenSock(CSock* sock) {
    int rc = AddSock(sock);
    if (rc == 0) {
        // Recorded only once placed: a full thread must not keep a number that another socket
        // may later get.
        m_listenSock = sock->GetSock();
        TammWriteLog(0, "222222222222222222222222 Append Listen Sock\n");
    }
    return rc;
}

void CThread::Start() {
    CAutoLock guard(&m_lock);
    if (m_status == 0) return;
    // The previous routine has left its loop and takes no lock any more: join it first.
    if (m_joinable) {
        TammJoinThread(m_handle, nullptr);
        m_joinable = false;
    }
    m_status = 0;
    if (TammCreateThread(&m_handle, &CThread::Rountine, this) == 0) {
        m_joinable = true;
    } else {
        m_status = 1;
    }
}

void CThread::Stop() {
    m_status = 1;
    pthread_t handle{};
    bool joinable;
    {
        CAutoLock guard(&m_lock);
        handle = m_handle;
        joinable = m_joinable;
        m_joinable = false;
    }
    if (joinable) TammJoinThread(handle, nullptr);
    TammWriteLog(0, "file %s line %d: CThread Stop\n", "thread", 46);
}

void CThread::Clear() {
    TammWriteLog(0, "into CThread::Clear\n");
    CAutoLock guard(&m_lock);
    for (int i = 0; i < m_count; ++i) {
        m_socks[i]->CloseDescriptor();
        delete m_socks[i];
        m_socks[i] = nullptr;
        m_fds[i] = {-1, 0, 0};
    }
    m_count = 0;
    m_listenSock = -1;
}

void* CThread::Rountine(void* self) {
    static_cast<CThread*>(self)->Run();
    return nullptr;
}

int CThread::GetSockCount() {
    CAutoLock guard(&m_lock);
    return m_count;
}

int CThread::GetSockAt(int index) {
    CAutoLock guard(&m_lock);
    if (index < 0 || index >= m_count) return -1;
    return m_socks[index]->GetSock();
}

void CThread::Refresh() {
    for (int i = 0; i < m_count;) {
        CSock* sock = m_socks[i];
        if (sock->GetState() == SOCK_CLOSED) {
            if (sock->GetSock() != -1 && sock->GetSock() == m_listenSock) m_listenSock = -1;
            sock->CloseDescriptor();
            delete sock;
            --m_count;
            m_socks[i] = m_socks[m_count];
            m_fds[i] = m_fds[m_count];
            m_socks[m_count] = nullptr;
            m_fds[m_count] = {-1, 0, 0};
            continue;  // the moved socket is examined at the same index
        }
        sock->GetEvent(m_fds[i]);
        ++i;
    }
}

void CThread::AbandonAll() {
    for (int i = 0; i < m_count; ++i) {
        m_socks[i]->Abandon();
        m_socks[i]->GetEvent(m_fds[i]);
    }
}

void CThread::RebuildListen(int descriptor, uint16_t port) {
    CThreadMgr* mgr = CThreadMgr::Instance();
    if (!mgr->RemoveSock(descriptor)) return;
    {
        // The old socket lives on this thread: close it now so that the new one can bind.
        CAutoLock guard(&m_lock);
        Refresh();
    }
    int fd = mgr->CreateTcpListenSock(port);
    if (fd == -1) {
        TammWriteLog(4, "rebuild listen sock on port %u failed\n", static_cast<unsigned>(port));
        return;
    }
    if (!mgr->AddListenSock(fd)) mgr->RemoveSock(fd);
}

void CThread::Run() {
    TammWriteLog(0, "CThread::Rountine start\n");
    while (m_status == 0) {
        std::vector<std::pair<int, uint16_t>> rebuilds;
        int count;
        int timeout = kThreadPollMs;
        // The poll works on a copy with the wake event after the sockets: AddSock writes the
        // entry after the last one meanwhile.
        pollfd fds[kThreadTableSize + 1];
        {
            CAutoLock guard(&m_lock);
            Refresh();
            uint64_t now = TammGetTickCount();
            if (now - m_lastCheck >= kThreadIdleCheckMs) {
                for (int i = 0; i < m_count; ++i) {
                    if (m_socks[i]->CheckTimestamp() == 1) {
                        auto* listen = static_cast<CTcpListenSock*>(m_socks[i]);
                        rebuilds.emplace_back(listen->GetSock(), listen->GetListenPort());
                    }
                }
                m_lastCheck = now;
            }
            if (m_count == 0) {
                TammWriteLog(0, "this thread have no task, exit\n");
                if (m_listenSock != -1) TammWriteLog(5, "attention: pThread->m_ListenSock != TAMM_INVALID_SOCKET\n");
                m_status = 1;
                break;
            }
            count = m_count;
            for (int i = 0; i < count; ++i) fds[i] = m_fds[i];
            if (m_wakeFd >= 0) {
                const uint64_t due = m_lastCheck + kThreadIdleCheckMs;
                const uint64_t left = due > now ? due - now : 1;
                timeout = int(std::min<uint64_t>(left, kThreadWakePollMs));
            }
        }
        // Rebuilt after the thread's lock is released: the manager's lock comes first.
        if (!rebuilds.empty()) {
            for (auto& r : rebuilds) RebuildListen(r.first, r.second);
            continue;
        }
        int polled = count;
        if (m_wakeFd >= 0) fds[polled++] = pollfd{m_wakeFd, POLLIN, 0};
        int rc = g_poll.load()(fds, static_cast<nfds_t>(polled), timeout);
        if (rc < 0) {
            int e = errno;
            TammSleep(50);
            if (e == EINTR) continue;
            if (e == EBADF) {
                TammWriteLog(4, "thread poll error, maybe some socket has closed\n");
                continue;
            }
            TammWriteLog(5, "thread poll error, and errno = %d\n", e);
            // Tell the owners rather than leaving their sockets unserved.
            CAutoLock guard(&m_lock);
            AbandonAll();
            m_status = 1;
            break;
        }
        if (rc > 0) {
            if (polled > count && fds[count].revents) DrainWake();
            // Only this thread changes the first `count` entries.
            for (int i = 0; i < count; ++i) m_fds[i].revents = fds[i].revents;
            EventPass(count);
        }
    }
    TammWriteLog(0, "CThread::Rountine stop\n");
}

void CThread::EventPass(int count) {
    // Only this thread removes sockets from the first `count` entries, so they stay alive here;
    // a socket closed meanwhile by its owner is skipped, and its descriptor stays open until the
    // next refresh, so its number cannot belong to another socket yet.
    for (int i = 0; i < count; ++i) {
        CSock* sock = m_socks[i];
        short revents = m_fds[i].revents;
        if (!sock || revents == 0) continue;
        int fd = m_fds[i].fd;
        if (fd < 0 || sock->GetState() != SOCK_OPEN || sock->GetSock() != fd) continue;

        if ((revents & POLLIN) && sock->IsListen()) {
            TammWriteLog(0, "+++++ listen socket %d have read event +++++\n", fd);
            sock->Accept();
            continue;
        }
        if (revents & POLLIN) {
            int r = sock->OnRecv(m_buffer);
            if (r == 1 || r == -1) {
                sock->OnClose();
                sock->GetEvent(m_fds[i]);
                continue;
            }
        }
        if (revents & POLLOUT) {
            if (sock->IsConnected()) {
                if (sock->SendPending() == -1) {
                    sock->OnClose();
                    sock->GetEvent(m_fds[i]);
                    continue;
                }
            } else {
                int error = 0;
                socklen_t len = sizeof error;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
                    TammWriteLog(0, "+++++ socket %d connect failed\n", fd);
                    sock->OnConnectFail();
                } else {
                    TammWriteLog(0, "++++++||| socket %d connect success ++++++\n", fd);
                    sock->OnConnected();
                    sock->GetEvent(m_fds[i]);
                }
            }
        }
        if (revents & kPollErrorEvents) {
            TammWriteLog(0, "+++++ socket %d have except event,revents=%0X,event=%0X\n", fd,
                         static_cast<unsigned>(revents), static_cast<unsigned>(m_fds[i].events));
            TammWriteLog(0, "+++++ socket %d connect failed\n", fd);
            sock->OnConnectFail();
        }
    }
}
