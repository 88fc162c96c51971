/*
 * Keeps the engine registered with its tracker over one UDP socket. Run opens the socket and
 * starts a thread that receives datagrams, drives the timers and sends what the message queue
 * releases; other threads just queue messages and wake it through an eventfd. A reply counts when
 * it matches an awaited request; login and heartbeat results are acted on here, and the rest go to
 * a bounded list that WaitMsg and PopMsg read. When the tracker stays silent, agent mode brings in
 * the relay, whose messages pass through the same matching. Stop ends the threads before it logs
 * out and closes the socket.
 */
#include "p2p/core/peers/TrackerAgent.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "p2p/core/base/Key.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/StunRandom.h"
#include "p2p/core/base/PeerId.h"
#include "p2p/core/peers/TrackerWire.h"

namespace {
// How long the tracker may be silent, with a request waiting as long, before agent mode starts.
constexpr uint64_t kAgentModeMs = 16000;
constexpr uint64_t kLoginLapseMs = 120000;
constexpr uint64_t kReResolveMs = 120000;
// Bounds the memory used when nobody reads the replies; PushReply then drops the oldest.
constexpr size_t kMaxQueuedReplies = 1024;

std::mutex g_instanceLock;
CTrackerAgent* g_instance = nullptr;
}  // namespace

// Creates the agent on first use, but no socket or thread exists until Run.
CTrackerAgent* CTrackerAgent::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_instance) g_instance = new CTrackerAgent();
    return g_instance;
}

// The pointer is detached under the lock, but Stop runs outside it: Stop joins threads, and
// Instance callers would otherwise wait for that. Pointers handed out earlier must be out of use
// by now; a later Instance call creates a new agent.
void CTrackerAgent::FreeInstance() {
    CTrackerAgent* agent;
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        agent = g_instance;
        g_instance = nullptr;
    }
    if (agent) agent->Stop();
    delete agent;
}

// Non-blocking, so neither a wake nor the read that clears it can stall a thread. If eventfd
// fails, the descriptor is negative and the routine runs on its poll timeout alone.
CTrackerAgent::CTrackerAgent() : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CTrackerAgent::~CTrackerAgent() {
    Stop();
    // Closed after Stop has joined the UDP thread, which polls this descriptor.
    if (m_wakeFd >= 0) close(m_wakeFd);
}

// Several wakes before the next pass add up in the eventfd counter and are cleared by one read. A
// write can fail for a full counter, but the descriptor is readable then anyway, so the result
// does not matter.
void CTrackerAgent::WakeUdp() {
    if (m_wakeFd < 0) return;
    const uint64_t one = 1;
    ssize_t n = write(m_wakeFd, &one, sizeof one);
    (void)n;
}

bool CTrackerAgent::InitUdpSocket() {
    int old = m_socket.exchange(-1);
    // The old socket is closed before the new bind, since it may still hold the configured port.
    if (old >= 0) close(old);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        TammWriteLog(4, "InitUdpSocket socket error %d\n", errno);
        return false;
    }
    int size = 1048576;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // The routine waits in poll and reads without blocking; a blocking read elsewhere still
    // ends after one pass's wait.
    timeval timeout{m_config.udpPassMs / 1000, m_config.udpPassMs % 1000 * 1000};
    // The default pass of 300 ms becomes 0 seconds and 300000 microseconds.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = m_config.bindIp;
    addr.sin_port = htons(m_config.localPortHost);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // The configured port may be taken, so up to eight random ones are tried, and after them port
    // 0, which lets the system choose.
    for (int attempt = 0; !bound && attempt < 8; ++attempt) {
        addr.sin_port = htons(uint16_t(StunRandomLocalPort()));
        bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    if (!bound) {
        addr.sin_port = 0;
        bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    socklen_t len = sizeof addr;
    // The port may differ from the configured one by now, so the real one is read back from the
    // socket.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_boundPort.store(ntohs(addr.sin_port));
    TammWriteLog(0, "Tracker bind udp port %d\n", int(ntohs(addr.sin_port)));
    m_socket.store(fd);
    return true;
}

// Returns true at once when already running, and the new config is then ignored. The socket is
// opened before any login is queued, so a failure can be undone by clearing m_running alone.
bool CTrackerAgent::Run(const TrackerAgentConfig& config, const uint8_t* storedId) {
    if (m_running.load()) return true;
    if (config.localIp == 0) {
        TammWriteLog(1, "In trackeragent run g_uHostIP 0\n");
        return false;
    }
    m_config = config;
    if (m_config.heartBeatMs == 0) m_config.heartBeatMs = 40000;  // 0 would heartbeat every pass
    if (m_config.udpPassMs <= 0) m_config.udpPassMs = 300;
    m_running.store(true);
    if (config.natType == 6) m_agentMode.store(true);
    m_trackerIp.store(config.trackerIp);
    m_trackerPort.store(htons(config.trackerPortHost));
    char ip[16];
    TammWriteLog(0, "CTrackerAgent::Run tracker ip %s\n", IpToStr(config.trackerIp, ip));
    if (!InitUdpSocket()) {
        m_running.store(false);
        return false;
    }
    ClearOwnPeerId();
    const uint64_t now = TammGetTickCount();
    // The timers start from now; left at zero, they could all be due on the first pass and clear
    // the login or look up the tracker again.
    m_heartBeatBase.store(now);
    m_lastReply.store(now);
    m_resolveMark.store(now);
    bool stored = false;
    if (storedId) {
        // A stored id of twenty zero bytes counts as no id, and a new one is made.
        for (int i = 0; i < 20; ++i) stored = stored || storedId[i] != 0;
    }
    if (stored) {
        uint8_t id[20];
        std::memcpy(id, storedId, 20);
        char digits[8];
        // Bytes 4 to 7 of the id carry the version's last four decimal digits, so a stored id
        // follows an upgrade: version 10203 gives 203, written as "0203".
        snprintf(digits, sizeof digits, "%04d", config.version % 10000);
        std::memcpy(id + 4, digits, 4);
        SetOwnPeerId(id);
        // The UDP thread does not run yet, but Login just queues its message, which the thread
        // picks up on its first pass.
        Login();
    } else {
        // The id is made on a thread of its own so that Run need not wait for makePeerID; the
        // login follows once the id exists.
        m_idThreadStarted = TammCreateThread(&m_idThread, [](void* self) -> void* {
            makePeerID();
            uint8_t id[20];
            GetOwnPeerId(id);
            TammWriteLog(0, "makePeerID %.20s\n", reinterpret_cast<const char*>(id));
            static_cast<CTrackerAgent*>(self)->Login();
            return nullptr;
        }, this) == 0;
    }
    m_threadStarted = TammCreateThread(&m_thread, &CTrackerAgent::UdpRoutine, this) == 0;
    if (m_relay) m_relay->Start(*this);
    return true;
}

// The exchange lets one caller through, so a second Stop, such as the destructor's after
// FreeInstance, returns at once. It must not be called on the UDP or id thread, which would then
// join itself.
void CTrackerAgent::Stop() {
    if (!m_running.exchange(false)) return;
    WakeUdp();
    if (m_idThreadStarted) TammJoinThread(m_idThread, nullptr);
    m_idThreadStarted = false;
    if (m_threadStarted) TammJoinThread(m_thread, nullptr);
    m_threadStarted = false;
    if (m_relay) m_relay->Stop();
    if (m_loggedIn.load()) {
        uint8_t id[20];
        GetOwnPeerId(id);
        // The logout is sent directly, because the thread that empties the queue has ended. It
        // goes out three times, 30 ms apart and with the same sequence, as a UDP datagram may be
        // lost and no answer is awaited.
        auto logout = BuildTrkIdOnly(kTrkLogout, id);
        TrkPut32(logout.data() + 4, m_queue.TakeLogoutSequence());
        for (int i = 0; i < 3; ++i) {
            if (i) TammSleep(30);
            SendTo(logout);
        }
    }
    m_loggedIn.store(false);
    m_agentMode.store(false);
    int fd = m_socket.exchange(-1);
    if (fd >= 0) close(fd);
}

void CTrackerAgent::GetPeerId(uint8_t out[20]) { GetOwnPeerId(out); }

// Queues a login and leaves the sending to the UDP thread. The address and NAT type are read anew
// through the callbacks where set, so a repeated login carries the current network state.
void CTrackerAgent::Login() {
    uint8_t id[20];
    GetOwnPeerId(id);
    const uint8_t nat = m_config.natTypeNow ? m_config.natTypeNow() : m_config.natType;
    const uint32_t ip = m_config.localIpNow ? m_config.localIpNow() : m_config.localIp;
    auto login = BuildTrkLogin(id, ip, m_config.localPortHost, nat);
    m_queue.Advance(kTrkLoginBytes);
    m_queue.Queue(login.data(), true, TammGetTickCount(), id);
    WakeUdp();
}

void CTrackerAgent::PostMsg(const uint8_t* msg, bool urgent) {
    // The length comes from the message's own header and must lie between an id-only message and
    // the largest datagram; others are dropped silently.
    if (!msg || TrkLength(msg) < kTrkIdOnlyBytes || TrkLength(msg) > kTrkMaxDatagram) return;
    uint8_t id[20];
    GetOwnPeerId(id);
    m_queue.Queue(msg, urgent, TammGetTickCount(), id);
    // Before the login only the login may go: an urgent message at the head of the list would
    // be sent at once and answered "not known".
    if (m_loggedIn.load()) WakeUdp();
}

void CTrackerAgent::SendStunRequest(const HASH& hash, const uint8_t peerId[20]) {
    uint8_t id[20];
    GetOwnPeerId(id);
    auto msg = BuildTrkStunRequest(id, hash, peerId);
    m_queue.Queue(msg.data(), true, TammGetTickCount(), id);
    if (m_loggedIn.load()) WakeUdp();
}

// Never waits. `size` holds the buffer's capacity on entry and the reply's length on success: with
// 100 passed and replies of 300 and 40 bytes queued, the first is dropped, the second copied and
// `size` becomes 40.
bool CTrackerAgent::PopMsg(uint8_t* buffer, uint32_t& size) {
    std::lock_guard<std::mutex> guard(m_replyLock);
    // A reply the reader cannot take would block every later one: it is dropped.
    while (!m_replies.empty() && m_replies.front().size() > size) {
        TammWriteLog(4, "tracker reply of %u bytes dropped\n", unsigned(m_replies.front().size()));
        m_replies.pop_front();
    }
    if (m_replies.empty()) return false;
    std::vector<uint8_t>& front = m_replies.front();
    std::memcpy(buffer, front.data(), front.size());
    size = uint32_t(front.size());
    m_replies.pop_front();
    return true;
}

// Returns 0 when a reply is already queued. The list is checked first because a reply may have
// been added without setting the event, as OnHeartBeatResult does. The lock is released before the
// wait so that PushReply can get in.
int CTrackerAgent::WaitMsg(unsigned int timeoutMs) {
    {
        std::lock_guard<std::mutex> guard(m_replyLock);
        if (!m_replies.empty()) return 0;
    }
    return m_replyEvent.Wait(timeoutMs);
}

void CTrackerAgent::PushReply(const uint8_t* msg, uint32_t length, bool signal) {
    {
        std::lock_guard<std::mutex> guard(m_replyLock);
        if (m_replies.size() >= kMaxQueuedReplies) m_replies.pop_front();
        m_replies.emplace_back(msg, msg + length);
    }
    // Set after the lock is released, so the woken reader does not run straight into it.
    if (signal) m_replyEvent.Set();
}

void CTrackerAgent::SendTo(const std::vector<uint8_t>& msg) {
    int fd = m_socket.load();
    if (fd < 0) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // Read for each send, so a redirect or a new lookup applies from the next datagram on. The
    // port is already in network order.
    to.sin_addr.s_addr = m_trackerIp.load();
    to.sin_port = m_trackerPort.load();
    sendto(fd, msg.data(), msg.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void* CTrackerAgent::UdpRoutine(void* self) {
    static_cast<CTrackerAgent*>(self)->RunUdp();
    return nullptr;
}

// A pass waits once, takes at most one datagram, checks the timers and then sends. Replies are
// handled before the sends, so a login accepted in this pass already opens the queue for waiting
// messages.
void CTrackerAgent::RunUdp() {
    uint8_t buffer[kTrkMaxDatagram];
    while (m_running.load()) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        int fd = m_socket.load();
        ssize_t n = -1;
        if (fd >= 0) {
            // One wait of a pass, ended by a datagram or by a message queued meanwhile (its send
            // step then runs at once).
            pollfd p[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
            // Without the eventfd just the socket is polled, and a queued message may wait out a
            // full pass.
            const int ready = poll(p, m_wakeFd >= 0 ? 2 : 1, m_config.udpPassMs);
            if (m_wakeFd >= 0 && p[1].revents) {
                uint64_t count = 0;
                // Clears the counter; otherwise each following poll would return immediately.
                ssize_t r = read(m_wakeFd, &count, sizeof count);
                (void)r;
            }
            // MSG_DONTWAIT matters because a socket reported readable may still have nothing to
            // deliver. When poll brought no datagram, errno is set to EAGAIN so that a stale value
            // is not taken for a socket error below.
            if (ready > 0 && p[0].revents)
                n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            else
                errno = EAGAIN;
        }
        if (n < 0 && fd < 0) {
            TammSleep(100);
        } else if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT || errno == EINTR) {
                // The receive waited the pass out already.
            } else {
                TammWriteLog(4, "Tracker udp socket error %d\n", errno);
                if (errno == EBADF && m_running.load()) InitUdpSocket();
                // Keeps a lasting socket error from turning the loop into a busy one.
                TammSleep(100);
            }
        } else {
            OnDatagram(buffer, uint32_t(n), from.sin_addr.s_addr, from.sin_port);
        }
        const uint64_t now = TammGetTickCount();
        // Silence alone is not enough, since an idle engine gets no replies: a request must also
        // have waited over 16 seconds. With the last reply at 0 and a message queued at 20000, the
        // mode starts after 36000. The exchange wakes the relay once per change of mode.
        if (!m_queue.AwaitingEmpty() && now >= m_lastReply.load() + kAgentModeMs &&
            m_queue.HeadCreated() + kAgentModeMs < now)
            if (!m_agentMode.exchange(true) && m_relay) m_relay->Wake();
        // OnDatagram moves this mark forward with every awaited reply, so lookups happen only
        // after two minutes without one. A lookup that gives 0 keeps the present address.
        if (now >= m_resolveMark.load() + kReResolveMs) {
            // The tracker may have moved (or the first lookup failed over to the fallback).
            const uint32_t ip = m_config.resolveTracker ? m_config.resolveTracker() : m_trackerIp.load();
            if (ip != 0) m_trackerIp.store(ip);
            m_resolveMark.store(now);
            char text[16];
            TammWriteLog(0, "*****2m update tracker ip %s\n", IpToStr(m_trackerIp.load(), text));
        }
        if (now >= m_heartBeatBase.load() + m_config.heartBeatMs) SendHeartBeat();
        // Nothing is sent here; the flag returns with an accepted login or a heartbeat result of
        // 0.
        if (now >= m_lastReply.load() + kLoginLapseMs) m_loggedIn.store(false);
        uint8_t id[20];
        GetOwnPeerId(id);
        // Agent mode does not stop the UDP sends, so the tracker can answer directly again and
        // thereby end the mode.
        for (const auto& msg : m_queue.TakeSends(now, m_loggedIn.load(), m_agentMode.load() ? 1 : 10, id)) SendTo(msg);
    }
}

// One socket serves both the tracker and peers. Tracker messages must come from the tracker's
// current address and port, while reliable UDP is accepted from other senders and handed on under
// a KEY made of the sender and this socket.
void CTrackerAgent::OnDatagram(const uint8_t* data, uint32_t length, uint32_t fromIp, uint16_t fromPort) {
    const bool fromTracker = fromIp == m_trackerIp.load() && fromPort == m_trackerPort.load();
    switch (ClassifyTrackerDatagram(data, length)) {
    case TrkDatagram::Tracker: {
        if (!fromTracker) {
            ++m_ignored;
            return;
        }
        // Any tracker message over UDP ends agent mode, before a login result looks at it.
        m_agentMode.store(false);
        // An awaited reply shows that the present address works, which puts off the next lookup.
        if (HandleTrackerMsg(data, length) != 0) m_resolveMark.store(TammGetTickCount());
        return;
    }
    case TrkDatagram::ReliableUdp: {
        KEY key(fromIp, fromPort, m_socket.load());
        CNetworkInterface::DeliverReliableUdp(key, data, int(length));
        return;
    }
    case TrkDatagram::Other:
        return;
    }
}

void CTrackerAgent::OnLoginResult(const uint8_t* msg, uint32_t length) {
    if (length < kTrkLoginReplyBytes) return;
    const int result = msg[14];
    uint8_t id[20];
    GetOwnPeerId(id);
    TammWriteLog(0, "login result %d, id %.20s\n", result, reinterpret_cast<const char*>(id));
    uint32_t ip;
    // These four bytes are the engine's public address for results 0 and 1, and the new tracker's
    // address for result 3.
    std::memcpy(&ip, msg + 8, 4);
    char text[16];
    switch (result) {
    case 0:
    case 1: {
        m_publicIp.store(ip);
        // OnDatagram has already ended agent mode for a UDP reply, so a mode still on here points
        // to a login answered through the relay.
        if (m_relay && m_agentMode.load()) m_relay->OnAgentLogin();
        const uint8_t nat = m_config.natTypeNow ? m_config.natTypeNow() : m_config.natType;
        if (nat > 5 && m_config.natRetest && m_config.natRetest() < 6) {
            // Registered as unreachable while the network now answers: register again as it is.
            if (m_config.refreshLocalIp) m_config.refreshLocalIp();
            // Queued after the address refresh because Login reads the current address. The reply
            // is not passed on; the result of the new login will be.
            Login();
            return;
        }
        // Set before the reply is pushed: messages its handler posts wake the UDP thread only when
        // this flag is on.
        m_loggedIn.store(true);
        PushReply(msg, length, true);
        TammWriteLog(0, result == 0 ? "---------login ok 1---------\n" : "---------login ok 2---------\n");
        return;
    }
    case 2:
        m_loggedIn.store(false);
        // The tracker holds this id already, so a new one must exist before Login reads it.
        makePeerID();
        GetOwnPeerId(id);
        TammWriteLog(0, "peerid already existed,makePeerID %.20s\n", reinterpret_cast<const char*>(id));
        Login();
        return;
    case 3:
        // The port stays the same. From here on, UDP replies from the previous address are
        // ignored.
        m_trackerIp.store(ip);
        TammWriteLog(0, "tracker redirect to %s\n", IpToStr(ip, text));
        Login();
        m_loggedIn.store(false);
        return;
    default:
        m_loggedIn.store(false);
    }
}

// Result 2 means the tracker no longer knows the engine, so it logs in again. That reply is queued
// without a signal and is read when the reader next looks at the list. Result 0 also restores a
// login that had lapsed through silence.
void CTrackerAgent::OnHeartBeatResult(const uint8_t* msg, uint32_t length) {
    if (length < kTrkHeartBeatReplyBytes) return;
    if (msg[8] == 2) {
        Login();
        m_loggedIn.store(false);
        PushReply(msg, length, false);
    } else if (msg[8] == 0) {
        m_loggedIn.store(true);
    }
}

void CTrackerAgent::SendHeartBeat() {
    // The base moves by one interval rather than to the present, which keeps the rhythm: with
    // 40000 ms and a pass at 40010, the next is due at 80000. It moves even when the heartbeat is
    // skipped, so the skip is not retried on every pass.
    m_heartBeatBase.fetch_add(m_config.heartBeatMs);
    if (m_queue.HeadIsLoginOrHeartbeat()) return;
    uint8_t id[20];
    GetOwnPeerId(id);
    auto msg = BuildTrkIdOnly(kTrkHeartBeat, id);
    m_queue.Queue(msg.data(), true, TammGetTickCount(), id);
}

// Returns the command of an awaited reply and 0 for everything else, including a stun
// notification, which therefore refreshes no timer. Callers classify the message first, as the
// header is read here without a length check.
uint16_t CTrackerAgent::HandleTrackerMsg(const uint8_t* msg, uint32_t length) {
    const uint16_t command = TrkCommand(msg);
    if (command == kTrkStunNotify) {
        // The tracker's own call, answering nothing; the handler bounds the connects it makes.
        PushReply(msg, length, true);
        return 0;
    }
    // Every other message answers a request: only the awaited one of its command and sequence
    // (and hash) counts, so a datagram forged from the tracker's address cannot steer the engine
    // without knowing what waits.
    const bool hashed = command == kTrkShare || command == kTrkUnshare || command == kTrkGetPeers;
    // The hash lies in the 20 bytes after the head, so the length is checked before Match gets a
    // pointer to it.
    const bool matched = (!hashed || length >= kTrkHeadBytes + 20) &&
                         m_queue.Match(TrkSequence(msg), command, hashed ? msg + 8 : nullptr);
    if (!matched) {
        ++m_ignored;
        return 0;
    }
    const uint64_t now = TammGetTickCount();
    // An awaited reply proves the link alive, so the next heartbeat is due a full interval from
    // now.
    m_heartBeatBase.store(now);
    m_lastReply.store(now);
    if (command == kTrkLogin)
        OnLoginResult(msg, length);
    else if (command == kTrkHeartBeat)
        OnHeartBeatResult(msg, length);
    else
        PushReply(msg, length, true);
    return command;
}

// Relay messages have no sender address to compare, so the matching of sequence, command and hash
// decides alone. Agent mode stays on. A stun notification is queued for the reader, yet the result
// is false.
bool CTrackerAgent::OnRelayMessage(const uint8_t* msg, uint32_t length) {
    if (ClassifyTrackerDatagram(msg, length) != TrkDatagram::Tracker) return false;
    return HandleTrackerMsg(msg, length) != 0;
}
