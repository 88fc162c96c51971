#include "p2p/core/net/ConnectMgr.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/net/UdpBatch.h"

namespace {
void WriteBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
}  // namespace

TudpConnectPlan ChooseConnectPlan(bool loggedIn, int own, uint8_t peer) {
    if (!loggedIn) return peer == 1 ? TUDP_PLAN_DIRECT : TUDP_PLAN_NONE;
    if (own == 0) return TUDP_PLAN_RELAY;
    if (peer == 1) return TUDP_PLAN_DIRECT;
    if (own == 1) return TUDP_PLAN_RELAY;
    if (own == 2 && peer > 2) return TUDP_PLAN_PUNCH_RELAY;
    if (peer == 2) return TUDP_PLAN_RELAY_DIRECT;
    if (peer == 7 || (peer == 3 && own < 4)) return TUDP_PLAN_TRACKER_DIRECT;
    return TUDP_PLAN_NONE;
}

void BuildRelayRequest(uint8_t out[kRelayRequestSize], const uint8_t* ownPeerId, const uint8_t* peerId,
                       const HASH& hash) {
    std::memset(out, 0, kRelayRequestSize);
    WriteBe16(out, kRelayRequestSize);
    WriteBe16(out + 2, kRelayRequestCommand);
    if (ownPeerId) std::memcpy(out + 8, ownPeerId, 20);
    if (peerId) std::memcpy(out + 28, peerId, 20);
    std::memcpy(out + 48, hash.data, 20);
}

CConnectMgr::CConnectMgr(CFragmentPool* fragments)
    : m_fragments(fragments ? fragments : CFragmentPool::TudpInstance()),
      m_synAckTokens(kTudpSynAckBurst),
      m_synAckRefill(TammGetTickCount()) {}

CConnectMgr::~CConnectMgr() {
    Stop();
    CAutoLock guard(&m_lock);
    for (auto& entry : m_connections) {
        if (entry.second) entry.second->Release();
    }
    m_connections.clear();
}

int CConnectMgr::Start() {
    m_running = true;
    if (!m_threadStarted) m_threadStarted = TammCreateThread(&m_thread, &CConnectMgr::TimeOutProc, this) == 0;
    return 1;
}

int CConnectMgr::StartWithoutTimer() {
    m_running = true;
    return 1;
}

int CConnectMgr::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_wakeMutex);
        m_running = false;
    }
    m_wake.notify_all();
    int rc = 0;
    if (m_threadStarted) {
        rc = TammJoinThread(m_thread, nullptr);
        m_threadStarted = false;
        m_thread = pthread_t{};
    }
    return rc;
}

void* CConnectMgr::TimeOutProc(void* self) {
    static_cast<CConnectMgr*>(self)->TimerLoop();
    return nullptr;
}

void CConnectMgr::TimerLoop() {
    TammWriteLog(0, "thread CConnectMgr::TimeOutProc start\n");
    for (int step = 0; m_running.load(); ++step) {
        if (step % (kTudpTimerMs / kTudpRepairTickMs) == 0) {
            RunTimers();
        } else {
            RunRepairs();
        }
        bool idle;
        {
            CAutoLock connections(&m_lock);
            idle = m_connections.empty();
        }
        std::unique_lock<std::mutex> guard(m_wakeMutex);
        if (idle) {
            // Without connections a timer pass has nothing to walk: sleep until one is made (both
            // ways of adding one wake this) or Stop.
            m_wake.wait(guard, [this] { return !m_running.load() || m_added.exchange(false); });
            step = -1;  // the next pass runs the timers
        } else {
            m_wake.wait_for(guard, std::chrono::milliseconds(kTudpRepairTickMs), [this] { return !m_running.load(); });
        }
    }
    TammWriteLog(0, "thread CConnectMgr::TimeOutProc stop\n");
}

void CConnectMgr::WakeTimer() {
    m_added = true;
    { std::lock_guard<std::mutex> wake(m_wakeMutex); }
    m_wake.notify_one();
}

void CConnectMgr::RunTimers() {
    UdpSendScope sends;  // leaves after the lock is released
    CAutoLock guard(&m_lock);
    const uint64_t now = TammGetTickCount();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        CConnection* c = it->second;
        if (!c) {
            it = m_connections.erase(it);
        } else if (c->GetState() == TUDP_CLOSED) {
            c->Release();
            it = m_connections.erase(it);
        } else {
            c->OnTimer(now);
            ++it;
        }
    }
}

void CConnectMgr::RunRepairs() {
    UdpSendScope sends;
    CAutoLock guard(&m_lock);
    const uint64_t now = TammGetTickCount();
    for (auto& entry : m_connections)
        if (entry.second) entry.second->OnRepairTimer(now);
}

bool CConnectMgr::Connect(const KEY& key) {
    if (!m_running.load()) return false;
    CAutoLock guard(&m_lock);
    if (m_connections.count(key) || m_connections.size() >= kTudpMaxConnections) return false;
    CConnection* c = new CConnection(key, this);
    m_connections[key] = c;
    WakeTimer();
    c->Connect();
    return true;
}

bool CConnectMgr::Close(const KEY& key) {
    CAutoLock guard(&m_lock);
    auto it = m_connections.find(key);
    if (it == m_connections.end() || !it->second) return false;
    it->second->Close();
    return true;
}

bool CConnectMgr::IsSyn(const uint8_t* data, int length) {
    TudpHeader h;
    return CheckTudpDatagram(data, length, &h) == TUDP_OK && h.type == TUDP_SYN && h.seq == 0 && h.ack == 0;
}

void CConnectMgr::RefillSynAckTokens() {
    const uint64_t now = TammGetTickCount();
    if (now > m_synAckRefill) {
        m_synAckTokens =
            std::min(kTudpSynAckBurst, m_synAckTokens + double(now - m_synAckRefill) * kTudpSynAckPerSecond / 1000.0);
    }
    m_synAckRefill = now;
}

bool CConnectMgr::SynAckToken(uint32_t ip, bool take) {
    RefillSynAckTokens();
    const bool known = m_known.count(ip) > 0;
    if (m_synAckTokens < 1.0 + (known ? 0.0 : kTudpSynAckReserve)) return false;
    const double rate = kTudpSynAckPerIpPerSecond * (known ? 4 : 1);
    const double burst = kTudpSynAckPerIpBurst * (known ? 2 : 1);
    const uint64_t now = TammGetTickCount();
    auto it = m_sourceTokens.find(ip);
    if (it == m_sourceTokens.end()) {
        if (m_sourceTokens.size() >= kTudpMaxSynAckSources) {
            // Forget the sources whose budget is whole again; without room nobody new is answered.
            for (auto b = m_sourceTokens.begin(); b != m_sourceTokens.end();) {
                if (b->second.tokens + double(Elapsed(now, b->second.refill)) * kTudpSynAckPerIpPerSecond / 1000.0 >= burst)
                    b = m_sourceTokens.erase(b);
                else
                    ++b;
            }
            if (m_sourceTokens.size() >= kTudpMaxSynAckSources) return false;
        }
        it = m_sourceTokens.emplace(ip, Bucket{burst, now}).first;
    }
    Bucket& b = it->second;
    b.tokens = std::min(burst, b.tokens + double(Elapsed(now, b.refill)) * rate / 1000.0);
    b.refill = now;
    if (b.tokens < 1.0) return false;
    if (take) {
        b.tokens -= 1.0;
        m_synAckTokens -= 1.0;
    }
    return true;
}

bool CConnectMgr::MayOpenPassive(const KEY& key) {
    if (m_connections.size() >= kTudpMaxConnections) return false;
    const bool known = m_known.count(key.ip) > 0;
    size_t all = 0, fromIp = 0, halfFromIp = 0;
    for (auto& entry : m_connections) {
        if (!entry.second) continue;
        if (entry.first.ip == key.ip) ++fromIp;
        if (!entry.second->IsHalfOpen()) continue;
        ++all;
        if (entry.first.ip == key.ip) ++halfFromIp;
    }
    if (fromIp >= kTudpMaxConnectionsPerIp) return false;
    if (known) return all < kTudpMaxHalfOpen && halfFromIp < kTudpMaxHalfOpenPerIp;
    return all < kTudpMaxHalfOpen - kTudpHalfOpenReserve && halfFromIp < kTudpMaxHalfOpenPerUnknownIp;
}

void CConnectMgr::OnProven(const KEY& key) {
    CAutoLock guard(&m_lock);
    const uint64_t now = TammGetTickCount();
    if (!m_known.count(key.ip) && m_known.size() >= kTudpMaxKnownSources) {
        auto oldest = m_known.begin();
        for (auto it = m_known.begin(); it != m_known.end(); ++it)
            if (it->second < oldest->second) oldest = it;
        m_known.erase(oldest);
    }
    m_known[key.ip] = now;
}

bool CConnectMgr::IsKnownSource(uint32_t ip) {
    CAutoLock guard(&m_lock);
    return m_known.count(ip) > 0;
}

void CConnectMgr::OnUdpData(const KEY& key, const uint8_t* data, int length) { Receive(key, data, length, false); }

void CConnectMgr::OnUdpDataInBurst(const KEY& key, const uint8_t* data, int length) { Receive(key, data, length, true); }

void CConnectMgr::OnUdpRunInBurst(const KEY& key, UdpRun& run) {
    if (!m_running.load()) return;
    {
        UdpSendScope sends;
        CAutoLock guard(&m_lock);
        auto it = m_connections.find(key);
        if (it != m_connections.end() && it->second) {
            CConnection* c = it->second;
            c->OnRun(run, TammGetTickCount());
            if (c->MarkForFlush()) m_held.push_back(key);
            m_burstCount += run.count;
            if (m_burstCount >= kTudpBurstFlush) FlushHeld();
            return;
        }
    }
    // No connection yet: a SYN opens one, one datagram at a time.
    IReliableUdp::OnUdpRunInBurst(key, run);
}

void CConnectMgr::OnUdpBurstEnd() {
    CAutoLock guard(&m_lock);
    FlushHeld();
}

void CConnectMgr::FlushHeld() {
    m_burstCount = 0;
    for (const KEY& key : m_held) {
        auto it = m_connections.find(key);
        if (it != m_connections.end() && it->second) it->second->FlushDelivery();
    }
    m_held.clear();
}

void CConnectMgr::Receive(const KEY& key, const uint8_t* data, int length, bool inBurst) {
    if (!m_running.load()) return;
    UdpSendScope sends;  // a burst's socket read has one open around all of its datagrams
    CAutoLock guard(&m_lock);
    auto it = m_connections.find(key);
    if (it != m_connections.end() && it->second) {
        CConnection* c = it->second;
        c->OnRecv(data, length, TammGetTickCount(), !inBurst);
        // Listed once per burst; a connection gone by the end is simply not found.
        if (inBurst && c->MarkForFlush()) m_held.push_back(key);
        // A socket that never runs dry must not hold small messages back for long.
        if (inBurst && ++m_burstCount >= kTudpBurstFlush) FlushHeld();
        return;
    }
    if (!IsSyn(data, length)) return;
    if (!MayOpenPassive(key)) return;
    // The new connection answers with a SYN-ACK: without a token for it, none is made.
    if (!SynAckToken(key.ip, false)) return;
    CConnection* c = new CConnection(key, this);
    m_connections[key] = c;
    WakeTimer();
    c->OnRecv(data, length);
}

bool CConnectMgr::AllowSynAck(const KEY& key) { return SynAckToken(key.ip, true); }

int CConnectMgr::Send(const KEY& key, const uint8_t* data, int length) {
    AutoPtr<CConnection> c;
    if (!FindConnection(key, c)) return -1;
    UdpSendScope sends;  // the packets the window lets out leave in one batch
    return c->Send(data, length);
}

bool CConnectMgr::FindConnection(const KEY& key, AutoPtr<CConnection>& holder) {
    CAutoLock guard(&m_lock);
    auto it = m_connections.find(key);
    if (it == m_connections.end() || !it->second) return false;
    it->second->AddRef();
    holder = it->second;
    return true;
}

bool CConnectMgr::GetFragment(Fragment& fragment, uint32_t& capacity) { return m_fragments->GetFragment(fragment, capacity); }

bool CConnectMgr::TakeFragment(Fragment& fragment) { return m_fragments->TakeFragment(fragment); }

bool CConnectMgr::WaitFragment(pthread_cond_t** cond, pthread_mutex_t** mutex) { return m_fragments->GetEvent(cond, mutex); }

bool CConnectMgr::ConnectPeer(int descriptor, uint32_t ip, uint16_t port, uint8_t peerNatType, const uint8_t* peerId,
                              const HASH& hash) {
    const KEY key(ip, port, descriptor);
    ITudpTracker* tracker = GetTudpTracker();
    const bool loggedIn = tracker && tracker->IsLogin();
    switch (ChooseConnectPlan(loggedIn, g_NATtype.load(), peerNatType)) {
        case TUDP_PLAN_NONE:
            return false;
        case TUDP_PLAN_RELAY:
            SendRelayRequest(peerId, hash);
            return false;
        case TUDP_PLAN_DIRECT:
            return Connect(key);
        case TUDP_PLAN_PUNCH_RELAY: {
            const uint8_t punch = kTudpPunchByte;
            SendTo(descriptor, ip, port, &punch, 1);
            SendRelayRequest(peerId, hash);
            return false;
        }
        case TUDP_PLAN_RELAY_DIRECT:
            SendRelayRequest(peerId, hash);
            return Connect(key);
        case TUDP_PLAN_TRACKER_DIRECT:
            SendRelayRequestDirect(peerId, hash, descriptor);
            return Connect(key);
    }
    return false;
}

void CConnectMgr::SendRelayRequest(const uint8_t* peerId, const HASH& hash) {
    ITudpTracker* tracker = GetTudpTracker();
    if (!tracker) return;
    uint8_t own[20], message[kRelayRequestSize];
    tracker->GetPeerId(own);
    BuildRelayRequest(message, own, peerId, hash);
    tracker->PostMsg(message, true);
}

void CConnectMgr::SendRelayRequestDirect(const uint8_t* peerId, const HASH& hash, int descriptor) {
    ITudpTracker* tracker = GetTudpTracker();
    if (!tracker) return;
    const uint32_t trackerIp = tracker->GetTrackerIp();
    // An unknown tracker address would send to this host.
    if (trackerIp == 0) return;
    // The tracker's own port: it is a setting of the engine, not always the vendor's 80.
    const uint16_t trackerPort = tracker->GetTrackerPort() ? tracker->GetTrackerPort() : htons(kTrackerRelayPort);
    uint8_t own[20], message[kRelayRequestSize];
    tracker->GetPeerId(own);
    BuildRelayRequest(message, own, peerId, hash);
    for (int i = 0; i < 2; ++i) SendTo(descriptor, trackerIp, trackerPort, message, kRelayRequestSize);
}

void CConnectMgr::SendTo(int descriptor, uint32_t ip, uint16_t port, const uint8_t* data, int length, bool held) {
    if (m_hasFilter.load()) {
        std::lock_guard<std::mutex> guard(m_filterMutex);
        if (m_filter && !m_filter(descriptor, ip, port, data, length)) return;
    }
    if (held) {
        UdpSendHeld(descriptor, ip, port, data, length);
    } else {
        UdpSend(descriptor, ip, port, data, length);
    }
}

void CConnectMgr::SendDatagram(const KEY& key, const uint8_t* data, int length) {
    SendTo(key.id, key.ip, key.port, data, length);
}

void CConnectMgr::SendHeldDatagram(const KEY& key, const uint8_t* data, int length) {
    SendTo(key.id, key.ip, key.port, data, length, true);
}

void CConnectMgr::FlushSends() { UdpSendNow(); }

bool CConnectMgr::PushFragment(const Fragment& fragment) {
    if (fragment.kind == FRAGMENT_CONNECTED || fragment.kind == FRAGMENT_ACCEPTED) {
        char ip[16];
        TammWriteLog(0, "tudp %s %s:%u\n", fragment.kind == FRAGMENT_CONNECTED ? "connected" : "accepted",
                     IpToStr(fragment.key.ip, ip), unsigned(ntohs(fragment.key.port)));
    }
    return m_fragments->PushFragment(fragment);
}

void CConnectMgr::SetSendFilter(SendFilter filter) {
    std::lock_guard<std::mutex> guard(m_filterMutex);
    m_filter = std::move(filter);
    m_hasFilter = static_cast<bool>(m_filter);
}

size_t CConnectMgr::GetConnectionCount() {
    CAutoLock guard(&m_lock);
    return m_connections.size();
}

size_t CConnectMgr::GetHalfOpenCount() {
    CAutoLock guard(&m_lock);
    size_t n = 0;
    for (auto& entry : m_connections)
        if (entry.second && entry.second->IsHalfOpen()) ++n;
    return n;
}

int CConnectMgr::GetPendingPackets(const KEY& key) {
    AutoPtr<CConnection> c;
    if (!FindConnection(key, c)) return -1;
    return int(c->GetWindow()->GetQueued());
}
