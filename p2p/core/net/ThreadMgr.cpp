#include "p2p/core/net/ThreadMgr.h"

#include <cerrno>
#include <mutex>
#include <set>

#include "p2p/core/net/SockThread.h"
#include "p2p/core/net/TcpListenSock.h"
#include "p2p/core/net/UdpListenSock.h"
#include "p2p/core/net/UdpSock.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/net/tcpsock.h"

namespace {
std::mutex g_instanceMutex;
CThreadMgr* g_instance = nullptr;
}  // namespace

CThreadMgr::CThreadMgr() : m_stopping(false) {}

CThreadMgr::~CThreadMgr() { Stop(); }

CThreadMgr* CThreadMgr::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_instance) g_instance = new CThreadMgr();
    return g_instance;
}

void CThreadMgr::FreeInstance() {
    CThreadMgr* mgr;
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        mgr = g_instance;
    }
    // Stopped before it is forgotten: its poll threads may still reach it through Instance().
    if (mgr) mgr->Stop();
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        g_instance = nullptr;
    }
    delete mgr;
}

void CThreadMgr::Stop() {
    std::vector<CThread*> threads;
    std::vector<CSock*> unplaced;
    {
        CAutoLock guard(&m_lock);
        m_stopping = true;
        threads.swap(m_threads);
        for (auto& entry : m_socks) {
            if (!entry.second->IsPlaced()) unplaced.push_back(entry.second);
        }
        m_socks.clear();
        m_accepted.clear();
    }
    // Joined without the manager's lock: a poll thread may be waiting for it (accept, rebuild).
    for (CThread* t : threads) {
        t->Stop();
        delete t;
    }
    for (CSock* s : unplaced) {
        s->CloseDescriptor();
        delete s;
    }
    CAutoLock guard(&m_lock);
    m_stopping = false;
}

int CThreadMgr::Register(CSock* sock) {
    int fd = sock->GetSock();
    CAutoLock guard(&m_lock);
    if (m_stopping || fd == -1 || m_socks.count(fd)) return -1;
    m_socks[fd] = sock;
    return fd;
}

int CThreadMgr::CreateTcpListenSock(uint16_t port) {
    auto* sock = new CTcpListenSock(port);
    if (sock->GetSock() != -1 && sock->Init() != -1) {
        int fd = Register(sock);
        if (fd != -1) return fd;
    }
    sock->CloseDescriptor();
    delete sock;
    return -1;
}

int CThreadMgr::CreateUdpListenSock(uint16_t port, bool reliable) {
    auto* sock = new CUdpListenSock(port, reliable);
    if (sock->GetSock() != -1 && sock->Init() != -1) {
        int fd = Register(sock);
        if (fd != -1) return fd;
    }
    sock->CloseDescriptor();
    delete sock;
    return -1;
}

int CThreadMgr::CreateAcceptedSock(int descriptor, const sockaddr_in& peer) {
    if (descriptor == -1) return -1;
    const uint64_t now = TammGetTickCount();
    CAutoLock guard(&m_lock);
    if (m_stopping || m_socks.count(descriptor)) return -1;
    if (!AdmitLocked(peer.sin_addr.s_addr, now)) {
        ++m_refused;
        if (now - m_refusedLogMs >= 1000) {
            TammWriteLog(3, "accepted connections refused: %d (%d held)\n", m_refused, int(m_accepted.size()));
            m_refused = 0;
            m_refusedLogMs = now;
        }
        return -1;  // the caller still owns the descriptor
    }
    auto* sock = new CTcpSock(descriptor, peer);
    sock->SetHandshakeDeadline(now + kHandshakeDeadlineMs);
    m_socks[descriptor] = sock;
    Accepted& a = m_accepted[descriptor];
    a.ip = peer.sin_addr.s_addr;
    a.atMs = now;
    return descriptor;
}

bool CThreadMgr::HalfOpenLocked(int descriptor, const Accepted& a) {
    if (a.handshaken || a.evicted) return false;
    auto it = m_socks.find(descriptor);
    return it != m_socks.end() && it->second->IsValid();
}

bool CThreadMgr::AdmitLocked(uint32_t ip, uint64_t now) {
    if (int(m_accepted.size()) >= kMaxAcceptedConnections) return false;
    int fromSource = 0, halfOpen = 0, halfOpenFromSource = 0;
    std::map<uint32_t, int> halfOpenBySource;
    for (auto& [fd, a] : m_accepted) {
        if (a.ip == ip) ++fromSource;
        if (!HalfOpenLocked(fd, a)) continue;
        if (now - a.atMs >= kHandshakeDeadlineMs) {
            // Past its deadline: its own idle check would close it soon; it makes room now.
            a.evicted = true;
            m_socks[fd]->Abandon();
            continue;
        }
        ++halfOpen;
        ++halfOpenBySource[a.ip];
        if (a.ip == ip) ++halfOpenFromSource;
    }
    if (fromSource >= kMaxAcceptedPerSource || halfOpenFromSource >= kMaxHalfOpenPerSource) return false;
    if (halfOpen < kMaxHalfOpenConnections) return true;
    uint32_t crowded = 0;
    int most = 0;
    for (auto& [source, n] : halfOpenBySource)
        if (n > most) {
            most = n;
            crowded = source;
        }
    // Only a source holding more than this one would then gives way.
    if (most <= halfOpenFromSource + 1) return false;
    int oldest = -1;
    for (auto& [fd, a] : m_accepted)
        if (a.ip == crowded && HalfOpenLocked(fd, a) && (oldest == -1 || a.atMs < m_accepted[oldest].atMs)) oldest = fd;
    if (oldest == -1) return false;
    m_accepted[oldest].evicted = true;
    m_socks[oldest]->Abandon();
    return true;
}

void CThreadMgr::MarkHandshaken(int descriptor) {
    CAutoLock guard(&m_lock);
    auto it = m_accepted.find(descriptor);
    if (it == m_accepted.end()) return;
    it->second.handshaken = true;
    auto sock = m_socks.find(descriptor);
    if (sock != m_socks.end()) static_cast<CTcpSock*>(sock->second)->SetHandshakeDeadline(0);
}

void CThreadMgr::FragmentTaken(const KEY& key, uint32_t length) {
    CAutoLock guard(&m_lock);
    auto it = m_socks.find(key.id);
    // A descriptor reused by another connection keeps its own count.
    if (it != m_socks.end() && it->second->GetKey() == key)
        if (auto* tcp = dynamic_cast<CTcpSock*>(it->second)) tcp->OnTaken(length);
    if (!CTcpSock::TakeTotalRoomSignal()) return;
    std::set<int> woken;
    for (auto& entry : m_socks)
        if (auto* tcp = dynamic_cast<CTcpSock*>(entry.second))
            if (woken.insert(tcp->WakeFd()).second) CSock::WakePollThread(tcp->WakeFd());
}

void CThreadMgr::GiveUp(int descriptor) {
    CAutoLock guard(&m_lock);
    auto it = m_socks.find(descriptor);
    if (it != m_socks.end()) it->second->Abandon();
}

int CThreadMgr::GetAcceptedCount(uint32_t ip, bool halfOpenOnly) {
    CAutoLock guard(&m_lock);
    int n = 0;
    for (auto& [fd, a] : m_accepted)
        if ((ip == 0 || a.ip == ip) && (!halfOpenOnly || HalfOpenLocked(fd, a))) ++n;
    return n;
}

int CThreadMgr::CreateTcpSock(uint32_t ip, uint16_t port) {
    auto* sock = new CTcpSock(ip, port);
    if (sock->GetSock() == -1) {
        TammWriteLog(3, "CreateTcpSock sock invalid sock,%d!!\n", errno);
        delete sock;
        return -1;
    }
    int fd = Register(sock);
    if (fd == -1) {
        sock->CloseDescriptor();
        delete sock;
    }
    return fd;
}

int CThreadMgr::CreateUdpSock(uint32_t ip, uint16_t port, bool reliable) {
    auto* sock = new CUdpSock(ip, port, reliable);
    if (sock->GetSock() == -1) {
        TammWriteLog(3, "CreateUdpSock sock invalid sock,%d!!\n", errno);
        delete sock;
        return -1;
    }
    int fd = Register(sock);
    if (fd == -1) {
        sock->CloseDescriptor();
        delete sock;
    }
    return fd;
}

bool CThreadMgr::Place(int descriptor, bool listen) {
    CAutoLock guard(&m_lock);
    if (m_stopping) return false;
    auto it = m_socks.find(descriptor);
    if (it == m_socks.end()) return false;
    CSock* sock = it->second;
    if (sock->IsPlaced()) return false;
    if (listen) TammWriteLog(0, "333333333333333333333333ThreadMgr: Append Listen sock\n");
    for (CThread* t : m_threads) {
        TammWriteLog(0, "choose thread %p\n", static_cast<void*>(t));
        int rc = listen ? t->AppendListenSock(sock) : t->AddSock(sock);
        if (rc == 0) return true;
        if (rc == -1) return false;
    }
    if (!listen && m_threads.size() >= kMaxPollThreads) {
        TammWriteLog(5, "thread number exceed limitation %d\n", static_cast<int>(m_threads.size()));
        return false;
    }
    auto* t = new CThread();
    m_threads.push_back(t);
    return (listen ? t->AppendListenSock(sock) : t->AddSock(sock)) == 0;
}

bool CThreadMgr::AddSock(int descriptor) { return Place(descriptor, false); }

bool CThreadMgr::AddListenSock(int descriptor) { return Place(descriptor, true); }

bool CThreadMgr::RemoveSock(int descriptor) {
    CAutoLock guard(&m_lock);
    auto it = m_socks.find(descriptor);
    if (it == m_socks.end()) return false;
    CSock* sock = it->second;
    m_socks.erase(it);
    m_accepted.erase(descriptor);
    if (sock->Close() == -1) delete sock;
    return true;
}

int CThreadMgr::SendData(int descriptor, const uint8_t* data, int length) {
    CAutoLock guard(&m_lock);
    auto it = m_socks.find(descriptor);
    if (it == m_socks.end()) return -1;
    return it->second->SendData(data, length);
}

int CThreadMgr::GetThreadCount() {
    CAutoLock guard(&m_lock);
    return static_cast<int>(m_threads.size());
}

int CThreadMgr::FindThread(int descriptor) {
    CAutoLock guard(&m_lock);
    for (size_t i = 0; i < m_threads.size(); ++i) {
        CThread* t = m_threads[i];
        for (int j = 0, n = t->GetSockCount(); j < n; ++j) {
            if (t->GetSockAt(j) == descriptor) return static_cast<int>(i);
        }
    }
    return -1;
}

CThread* CThreadMgr::GetThread(int index) {
    CAutoLock guard(&m_lock);
    if (index < 0 || static_cast<size_t>(index) >= m_threads.size()) return nullptr;
    return m_threads[static_cast<size_t>(index)];
}

uint16_t CThreadMgr::GetListenPort(int descriptor) {
    CAutoLock guard(&m_lock);
    auto it = m_socks.find(descriptor);
    if (it == m_socks.end()) return 0;
    if (auto* tcp = dynamic_cast<CTcpListenSock*>(it->second)) return tcp->GetListenPort();
    if (auto* udp = dynamic_cast<CUdpListenSock*>(it->second)) return udp->GetListenPort();
    return 0;
}

bool CThreadMgr::GetSendBacklog(int descriptor, SendBacklog& out) {
    CAutoLock guard(&m_lock);
    auto it = m_socks.find(descriptor);
    if (it == m_socks.end()) return false;
    return it->second->GetSendBacklog(out);
}
