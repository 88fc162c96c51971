/*
 * Serves live channels and download tasks over HTTP to a player on this device. A CHttpServer runs
 * one thread that polls its connections, reads request heads into slots and pushes data from the
 * channel manager or the task source. CHttpServerMgr owns the servers: the first one listens, and
 * accepted sockets go to whichever server has room, with further servers started on demand. Slots
 * belong to their server's thread; other threads pass sockets in through m_newSockets and wake the
 * thread through an eventfd. Locks nest in one order: manager, server, idle list.
 */
#include "p2p/core/live/httpserver.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "p2p/core/live/ChannelLinks.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/services/CloudCfg.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"

namespace {

// Carries no length, because a live stream has no known end; the player reads until the connection
// closes.
const char kLiveHead[] =
    "HTTP/1.0 206 Partial Content\r\nContent-Type: application/octet-stream\r\nConnection: keep-alive\r\n\r\n";
const char kNotFound[] = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";
const char kForbidden[] = "HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n";
const char kBadRange[] = "HTTP/1.1 416 Range Not Satisfiable\r\nConnection: close\r\n\r\n";

// Ports tried after a busy one: upward from 10000, wrapping at 65535 back to 10000.
constexpr int kPortSearchLimit = 65536 - 10000 + 1;
// Room for a burst of player connections between two accept passes.
constexpr int kListenBacklog = 64;

// Tasks of these two types are read by item name and with 32-bit positions, and PushTask paces
// them by a rule of their own.
bool IsPlaylist(int32_t type) { return type == 14 || type == 15; }
bool NamesPlaylist(const std::string& name) { return name.find(".m3u8") != std::string::npos; }

// One stamp for the whole process: a full-socket log at most every 500 ms.
std::atomic<uint64_t> g_sendBlockedLogStamp{0};

// A stamp of 0 means nothing was logged yet. After a log at 1000 ms, a call at 1500 is dropped and
// one at 1501 is written. When two threads get that far together, the exchange lets one of them
// log.
void LogSendBlocked(int sock, int left, int error) {
    uint64_t now = TammGetTickCount();
    uint64_t last = g_sendBlockedLogStamp.load();
    if (last != 0 && now - last <= 500) return;
    if (!g_sendBlockedLogStamp.compare_exchange_strong(last, now)) return;
    TammWriteLog(4, "httpserver socket %d send %d error %d\n", sock, left, error);
}

// An interrupted call is treated like a full socket: nothing is lost, and a later pass tries
// again.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Accept failures that leave the listening socket sound.
bool TransientAcceptError(int error) {
    // Running out of descriptors or memory passes by itself; a new listen socket would not help.
    // Other errors make AcceptAll ask for one.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == EMFILE || error == ENFILE ||
           error == ECONNABORTED || error == ENOBUFS || error == ENOMEM || error == EPROTO;
}

}  // namespace

// Turns bits per second into the bytes per second at which a task is pushed. A video rate below
// 100000 counts as unknown and is replaced by 1048576, so at 100 percent it gives 131072. A rate
// of 2000000 at 150 percent gives 375000. The 64-bit product keeps large rates from overflowing.
int64_t TaskPushRate(int32_t videoRate, int32_t ratioPercent) {
    int64_t rate = videoRate < 100000 ? 1048576 : videoRate;
    if (ratioPercent < 0) ratioPercent = 0;
    return rate * ratioPercent / 100 / 8;
}

// ---------------------------------------------------------------------------------------------
// CHttpServer

CHttpServer::CHttpServer(CHttpServerMgr& mgr) : m_mgr(mgr) { m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

// The thread has to end before the wake descriptor is closed, since it polls and reads that
// descriptor.
CHttpServer::~CHttpServer() {
    stop();
    if (m_wakeFd >= 0) close(m_wakeFd);
}

// Many wakes within one pass cost a single write, because Run clears the pending flag just once
// per pass. The result of the write can be ignored: a non-blocking eventfd refuses it when its
// counter is full, and then it is readable anyway.
void CHttpServer::Wake() {
    if (m_wakeFd < 0 || m_wakePending.exchange(true)) return;
    uint64_t one = 1;
    ssize_t n = write(m_wakeFd, &one, sizeof one);
    (void)n;
}

int CHttpServer::Start() {
    if (m_started) return 0;
    m_stop = false;
    // m_started is set just when a thread exists, so stop() joins no handle that was not filled
    // in.
    if (TammCreateThread(&m_thread, &CHttpServer::Routine, this) == 0) m_started = true;
    return 0;
}

int CHttpServer::stop() {
    m_stop = true;
    // With the flag still set from an earlier wake, Wake() would skip its write, and the thread
    // may be in a poll without a time limit.
    m_wakePending = false;
    Wake();
    if (m_started) {
        TammJoinThread(m_thread, nullptr);
        m_started = false;
        TammWriteLog(5, "CHttpServer::stop()\n");
    }
    // Comes after the join because m_slots is used by the server thread without a lock.
    CloseAll();
    return 0;
}

// Runs on the accepting thread and leaves the socket in a queue for this server's own thread. On
// true this server owns the socket and will close it; on false it stays with the caller. Queued
// sockets count towards the capacity, so a burst cannot overfill the server, and a listening
// server gives up one place for its listen socket.
bool CHttpServer::AddSocket(int sock, uint32_t peerIp, uint64_t serial) {
    CAutoLock guard(&m_lock);
    int capacity = kMaxSlots - (IsListening() ? 1 : 0);
    if (m_stop || m_slotCount + int(m_newSockets.size()) >= capacity) return false;
    int size = kSocketSendBuffer;
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    SetNonBlocking(sock);
    m_newSockets.push_back({sock, peerIp, serial, TammGetTickCount()});
    Wake();
    return true;
}

// Reads the m_slotCount copy, since m_slots itself may be changing on the server thread.
int CHttpServer::ConnectionCount() {
    CAutoLock guard(&m_lock);
    return m_slotCount + int(m_newSockets.size());
}

// The socket is not touched here: the server thread replaces it in its next pass through
// CheckListenSock.
void CHttpServer::RequestListenCheck(bool force) {
    // Every pass checks the socket; only a forced re-creation needs saying. The wake makes an
    // idle server look now.
    if (force) m_listenForce = true;
    Wake();
}

// Begins at the manager's port and moves up while ports are busy. A start below 10000 jumps there
// after the first failure: 8080 busy leads to 10000, not 8081. From 65535 the 16-bit sum wraps to
// 0 and is lifted to 10000 as well. A socket that failed to bind is used again for the next port.
bool CHttpServer::CreateListenSock() {
    // Loopback only: the stream is for the player on this device, not for the network.
    uint16_t port = m_mgr.GetPort();
    int fd = -1;
    for (int tries = 0;; ++tries) {
        if (fd < 0) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
            if (fd < 0) {
                TammWriteLog(1, "httpserver init create listen socket fail %d\n", errno);
                return false;
            }
            int one = 1;
            if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
                CloseSocket(fd);
                return false;
            }
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            sockaddr_in bound{};
            socklen_t length = sizeof bound;
            // Reads back the port really bound, which matters when port 0 let the system choose
            // one.
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) port = ntohs(bound.sin_port);
            if (listen(fd, kListenBacklog) == 0) break;
            // Another socket bound the port too (both may, until one listens) and listened
            // first: the port is busy after all. A bound socket cannot move, so a new one tries on.
            int error = errno;
            TammWriteLog(1, "httpserver listen on port %d fail %d\n", port, error);
            CloseSocket(fd);
            fd = -1;
            if (error != EADDRINUSE) return false;
        } else {
            TammWriteLog(1, "Httpserver bind port %d fail %d\n", port, errno);
        }
        if (tries >= kPortSearchLimit) {
            if (fd >= 0) CloseSocket(fd);
            return false;
        }
        port = uint16_t(port + 1);
        if (port < 10000) port = 10000;
    }
    // AcceptAll accepts until the socket would block; a blocking listen socket would hold up the
    // server's connections there.
    SetNonBlocking(fd);
    {
        CAutoLock guard(&m_lock);
        TammWriteLog(0, "+ bind port %d success +, listen sock %d, i %d\n", port, fd, m_slotCount);
        m_listensock = fd;
    }
    // Told after m_lock is released, so no manager code runs under the server's lock.
    m_mgr.SetPortFromBind(port);
    m_mgr.OnBound(port);
    return true;
}

// Without `force`, a socket with no pending error is kept. A getsockopt call that fails counts as
// a broken socket. The old socket is closed before the new one is made, so that its port can be
// bound again.
bool CHttpServer::ReInitListenSock(bool force) {
    int fd = m_listensock;
    if (!force && fd != -1) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0) {
            if (error == 0) return true;
            TammWriteLog(1, "httpserver listen socket error %d, m_listensock %d\n", error, fd);
        }
    }
    if (fd != -1) {
        TammWriteLog(5, "remove listen socket %d\n", fd);
        CloseSocket(fd);
        m_listensock = -1;
    }
    bool ok = CreateListenSock();
    if (!ok) TammWriteLog(5, "re-init httpserver failed\n");
    return ok;
}

void CHttpServer::CheckListenSock() {
    // The request is used up even if there is nothing to check, as on the servers that never
    // listened.
    bool force = m_listenForce.exchange(false);
    // A server whose re-creation failed takes no new connections from then on.
    if (m_listensock == -1) return;
    ReInitListenSock(force);
}

void* CHttpServer::Routine(void* arg) {
    static_cast<CHttpServer*>(arg)->Run();
    return nullptr;
}

// Moves queued sockets into slots and updates the count under one lock hold, so AddSocket sees no
// socket missing or counted twice. The idle time runs from the accept, so waiting in the queue
// counts towards the head timeout.
void CHttpServer::TakeNewSockets() {
    CAutoLock guard(&m_lock);
    uint64_t now = TammGetTickCount();
    for (const NewSocket& entry : m_newSockets) {
        Slot slot;
        slot.sock = entry.sock;
        slot.peerIp = entry.peerIp;
        slot.idleSerial = entry.serial;
        slot.lastActivity = now;
        slot.idleSince = entry.acceptedAt;
        m_slots.push_back(std::move(slot));
    }
    m_newSockets.clear();
    m_slotCount = int(m_slots.size());
}

// A pass does the pending work first (new sockets, listen check, pushes) and then waits for
// events. That is why a timeout or a wake needs no handling of its own: going round the loop is
// enough.
void CHttpServer::Run() {
    TammWriteLog(5, "thread CHttpServer::Routine start %lu\n", static_cast<unsigned long>(pthread_self()));
    std::vector<pollfd> fds;
    std::vector<bool> drop;
    while (!m_stop) {
        // A wake set from here on ends the coming wait; one set before is seen by this pass.
        m_wakePending = false;
        TakeNewSockets();
        CheckListenSock();
        OnTimerEvent();

        int listen = m_listensock;
        // The poll list is laid out as listen socket if any, then the slots in order, then the
        // wake event; `first` is the offset from a slot's index to its entry.
        size_t first = listen != -1 ? 1 : 0;
        fds.clear();
        if (listen != -1) fds.push_back({listen, POLLIN, 0});
        int timeout = kPollMs;
        const uint64_t now = TammGetTickCount();
        // Live connections are fed by the channel, and every piece written, window moved, stream
        // header or channel closed sets the wake event: their pass needs no poll interval.
        bool liveOnly = !m_slots.empty() && m_wakeFd >= 0;
        for (const Slot& slot : m_slots) {
            if (slot.state != SlotState::kLive) liveOnly = false;
            // Room to write is asked for just after a send found the socket full. A socket with
            // room is ready at once, and polling for it would turn the loop into a spin.
            fds.push_back({slot.sock, short(POLLIN | (slot.blocked ? POLLOUT : 0)), 0});
            // A paced task connection is due again before the poll interval ends.
            if (slot.state == SlotState::kTask && slot.started && !slot.blocked && slot.sent < slot.buffered &&
                slot.nextSendTime > now)
                timeout = int(std::min<uint64_t>(uint64_t(timeout), std::max<uint64_t>(slot.nextSendTime - now, 1)));
        }
        size_t wake = fds.size();
        if (m_wakeFd >= 0) fds.push_back({m_wakeFd, POLLIN, 0});
        // Without connections only a new one, a listen check or stop is work, and each of them
        // either shows on the listen socket or sets the wake event.
        if (m_slots.empty() && listen != -1 && m_wakeFd >= 0) timeout = -1;
        // The wait stays finite, so live connections are served even if no wake arrives.
        if (liveOnly) timeout = kLiveFallbackMs;
        if (fds.empty()) {
            TammSleep(kPollMs);
            continue;
        }
        int ready = poll(fds.data(), nfds_t(fds.size()), timeout);
        if (ready < 0) {
            if (errno == EBADF)
                TammWriteLog(4, "httpserver poll error, maybe some socket has closed\n");
            else if (errno != EINTR)
                TammWriteLog(4, "httpserver poll error, and errno = %d\n", errno);
            // Keeps a lasting poll error from using up the processor.
            if (errno != EINTR) TammSleep(kPollMs);
            continue;
        }
        if (ready == 0) continue;
        // Reading resets the counter; otherwise poll would report the event again at once.
        if (wake < fds.size() && fds[wake].revents) {
            uint64_t value = 0;
            ssize_t n = read(m_wakeFd, &value, sizeof value);
            (void)n;
        }

        if (first) {
            short events = fds[0].revents;
            // New sockets land in m_newSockets and not in m_slots, so the slot indexes below still
            // match the poll list.
            if (events & POLLIN) AcceptAll();
            if (events & (POLLERR | POLLHUP | POLLNVAL)) RequestListenCheck(false);
        }
        drop.assign(m_slots.size(), false);
        for (size_t i = 0; i < m_slots.size(); ++i) {
            short events = fds[first + i].revents;
            Slot& slot = m_slots[i];
            // The next pass may then send again and stops asking for POLLOUT.
            if (events & POLLOUT) slot.blocked = false;
            if ((events & POLLIN) && !Receive(slot)) {
                drop[i] = true;
                continue;
            }
            if (events & (POLLERR | POLLHUP | POLLNVAL)) {
                TammWriteLog(0, "+++++ httpserver socket %d have except event %d\n", slot.sock, int(events));
                drop[i] = true;
            }
        }
        // Goes from the back because RemoveSlot fills the hole with the last slot. With slots 0 to
        // 3 and 1 and 3 marked, 3 goes first and slot 2 then moves to 1. In the other direction
        // slot 3 would move to 1 and escape its mark.
        for (size_t i = m_slots.size(); i-- > 0;)
            if (drop[i]) RemoveSlot(i);
    }
    TammWriteLog(5, "thread CHttpServer::Routine stop %lu\n", static_cast<unsigned long>(pthread_self()));
}

// Empties the queue of waiting connections. After a passing error it just returns, since poll
// reports the socket again while connections wait.
void CHttpServer::AcceptAll() {
    int listen = m_listensock;
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int sock = accept4(listen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (sock < 0) {
            int error = errno;
            if (!TransientAcceptError(error)) {
                TammWriteLog(5, "%s(%d)-%s: unknown accept error: %d, exit\n", __FILE__, __LINE__, __func__, error);
                RequestListenCheck(true);
            }
            return;
        }
        TammWriteLog(0, "------ httpserver accept new socket %d\n", sock);
        // A refused socket still belongs to this code and is closed here; an accepted one is
        // closed by the server that took it.
        if (!m_mgr.AddSocket(sock, peer.sin_addr.s_addr)) CloseSocket(sock);
    }
}

// Reads up to 4096 bytes per pass, and poll reports any rest again. False tells Run to remove the
// slot. If bytes came before the end of the stream, they are handled first; the next read then
// meets the end again.
bool CHttpServer::Receive(Slot& slot) {
    char buffer[4096];
    size_t total = 0;
    bool gone = false;
    while (total < sizeof buffer) {
        ssize_t n = recv(slot.sock, buffer + total, sizeof buffer - total, 0);
        if (n > 0) {
            total += size_t(n);
        } else if (n == 0) {
            gone = true;
            break;
        } else {
            if (errno == EINTR) continue;
            if (!WouldBlock(errno)) gone = true;
            break;
        }
    }
    if (total == 0) {
        if (gone) TammWriteLog(0, "***** remove socket %d, socks %d\n", slot.sock, int(m_slots.size()));
        return !gone;
    }
    if (slot.state == SlotState::kClosing) return true;  // the answer is final; ignore the rest
    if (slot.framer.Pending()) TammWriteLog(0, "httpserver cache incomplete req %d,recv %d\n", int(slot.framer.Pending()), int(total));
    slot.framer.Append(buffer, total);
    // One read may complete several heads or none. They are handled in order, and a later request
    // replaces the answer to an earlier one.
    for (;;) {
        std::string head;
        CHttpRequestFramer::Result r = slot.framer.Next(head);
        if (r == CHttpRequestFramer::kNeedMore) return true;
        if (r == CHttpRequestFramer::kTooLong) {
            TammWriteLog(4, "httpserver receive invalid request,size = %d\n", int(slot.framer.Pending()));
            return false;
        }
        if (!ProcessNxHttpReq(slot, head)) return false;
        if (slot.state == SlotState::kIdle) {
            slot.idleSince = TammGetTickCount();  // not ours: it waits for another head
        } else if (slot.idleSerial) {
            // The first recognised request takes the connection off the manager's idle list, so it
            // can no longer be shut down as the oldest idle one. Serial 0 records that this has
            // been done.
            m_mgr.ForgetIdle(slot.idleSerial);
            slot.idleSerial = 0;
        }
        if (slot.state == SlotState::kClosing) return true;
    }
}

// Prepares the slot for a new request on the same connection. The socket, the framer with its
// unread bytes and the idle serial are left alone, as they belong to the connection and not to the
// request.
void CHttpServer::ResetRequest(Slot& slot) {
    slot.state = SlotState::kIdle;
    slot.hash.Clear();
    slot.started = false;
    slot.lastPieceIndex = -1;
    slot.path.clear();
    slot.itemName.clear();
    slot.taskType = 0;
    slot.position = 0;
    slot.end = 0;
    slot.hasRange = slot.hasEnd = false;
    slot.bytesSent = 0;
    slot.nextSendTime = 0;
    // Bytes of an earlier answer that never went out are dropped: the new answer starts clean.
    slot.head.clear();
    slot.headSent = 0;
    slot.buffered = slot.sent = 0;
    slot.lastActivity = TammGetTickCount();
}

// Queues a final answer; OnTimerEvent sends it and then removes the slot. The text is copied into
// slot.head after the reset, so it may be a local buffer of the caller but must not point into
// slot.head.
void CHttpServer::Respond(Slot& slot, const char* text) {
    bool keepAlive = slot.keepAlive;
    ResetRequest(slot);
    slot.keepAlive = keepAlive;
    slot.state = SlotState::kClosing;
    slot.head = text;
}

// Refusals return true as well: on false the slot would be removed before its answer had gone out.
bool CHttpServer::ProcessNxHttpReq(Slot& slot, const std::string& text) {
    TammWriteLog(0, "socket %d recv %d:\n----------\n%s\n----------\n", slot.sock, int(text.size()), text.c_str());
    HttpRequestHead req = ParseHttpRequestHead(text);
    if (req.kind == HttpRequestHead::kTask) return ProcessTaskReq(slot, req);
    if (req.kind != HttpRequestHead::kLive) return true;  // not ours: no answer, the connection stays

    TammWriteLog(0, "+++ CHttpServer::ProcessNxHttpReq live hash = %s +++\n", HashToHex(req.hash).c_str());
    CChannelMgrInterface& channels = m_mgr.Channels();
    if (!req.hashOk || !channels.IsChannelExist(req.hash)) {
        Respond(slot, kNotFound);
        TammWriteLog(0, "+++ CHttpServer::ProcessNxHttpReq channel is not exist +++\n");
        return true;
    }
    bool keepAlive = slot.keepAlive;
    ResetRequest(slot);
    slot.keepAlive = keepAlive;
    slot.state = SlotState::kLive;
    slot.hash = req.hash;
    channels.ClearKeyFrameFlag(req.hash);  // this reader starts at the next key frame
    slot.head = kLiveHead;
    TammWriteLog(0, "+++ CHttpServer::ProcessNxHttpReq socket %d +++\n", slot.sock);
    return true;
}

// Checks the request and notes what to send, but builds no success header: the size may not be
// known yet, so SendTaskHeader does that from a later push. Refusals are 404 for an unknown task
// or item, 403 for an invalid CDN URL and 416 for a range that cannot be read.
bool CHttpServer::ProcessTaskReq(Slot& slot, const HttpRequestHead& req) {
    ITaskDataSource* tasks = m_mgr.TaskDataSource();
    if (!req.hashOk || !tasks || !tasks->IsTaskExist(req.hash)) {
        Respond(slot, kNotFound);
        return true;
    }
    if (tasks->IsCdnUrlInvalid(req.hash)) {
        Respond(slot, kForbidden);
        return true;
    }
    int32_t type = tasks->GetTaskType(req.hash);
    bool playlist = IsPlaylist(type);
    if (playlist && !req.itemNameOk) {
        Respond(slot, kNotFound);
        return true;
    }
    // Playlist items are read with 32-bit positions.
    if (req.range == HttpRequestHead::kBadRange || (playlist && req.rangeStart > uint64_t(INT32_MAX))) {
        Respond(slot, kBadRange);
        return true;
    }
    bool keepAlive = slot.keepAlive || req.keepAlive;  // a request without the header keeps the old wish
    ResetRequest(slot);
    slot.keepAlive = keepAlive;
    slot.state = SlotState::kTask;
    slot.hash = req.hash;
    slot.path = req.path;
    slot.itemName = req.itemName;
    slot.taskType = type;
    // Without a range, position and end stay 0 from the reset and hasEnd stays false; the real end
    // is set once the size is known.
    if (req.range == HttpRequestHead::kRange) {
        slot.hasRange = true;
        slot.position = req.rangeStart;
        slot.hasEnd = req.rangeHasEnd;
        slot.end = req.rangeEnd;
    }
    TammWriteLog(0, "ProcessNxHttpReq orgurl = %s,beginpos = %lld,endpos = %lld\n", slot.path.c_str(),
                 static_cast<long long>(slot.position), static_cast<long long>(slot.end));
    if (playlist)
        tasks->SetM3u8PlayPos(slot.hash, slot.itemName, int32_t(slot.position));
    else
        tasks->SetPlayPos(slot.hash, slot.position);
    // Both calls come after the new play position has been set, so that they follow a seek and not
    // the old position.
    tasks->UpdateDownloadMode(slot.hash);
    tasks->DownEmergencyData(slot.hash);
    return true;
}

// Returns 1 when nothing is left to send, 0 when the socket is full and -1 when it failed.
// headSent keeps the place between calls, so a header cut off by a full socket goes on where it
// stopped. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE.
int CHttpServer::FlushHead(Slot& slot) {
    while (slot.headSent < slot.head.size()) {
        ssize_t n = send(slot.sock, slot.head.data() + slot.headSent, slot.head.size() - slot.headSent, MSG_NOSIGNAL);
        if (n > 0) {
            slot.headSent += size_t(n);
            slot.lastActivity = TammGetTickCount();
            slot.blocked = false;
            continue;
        }
        if (n < 0 && WouldBlock(errno)) {
            slot.blocked = true;
            LogSendBlocked(slot.sock, int(slot.head.size() - slot.headSent), errno);
            return 0;
        }
        TammWriteLog(4, "%s(%d)-%s: socket %d send error %d\n", __FILE__, __LINE__, __func__, slot.sock, errno);
        return -1;
    }
    slot.head.clear();
    slot.headSent = 0;
    return 1;
}

// Makes one send and returns its byte count, 0 for a full socket or -1 for a failure. Some bytes
// must be waiting (sent < buffered), because an empty send returns 0 and would be taken for a
// failure.
int CHttpServer::SendData(Slot& slot) {
    ssize_t n = send(slot.sock, slot.data.data() + slot.sent, size_t(slot.buffered - slot.sent), MSG_NOSIGNAL);
    if (n > 0) {
        slot.sent += int32_t(n);
        slot.lastActivity = TammGetTickCount();
        slot.blocked = false;
        return int(n);
    }
    if (n < 0 && WouldBlock(errno)) {
        slot.blocked = true;
        LogSendBlocked(slot.sock, slot.buffered - slot.sent, errno);
        return 0;
    }
    if (n == 0)
        TammWriteLog(4, "%s(%d)-%s: socket %d send len == 0\n", __FILE__, __LINE__, __func__, slot.sock);
    else
        TammWriteLog(4, "%s(%d)-%s: socket %d send error %d\n", __FILE__, __LINE__, __func__, slot.sock, errno);
    return -1;
}

// Runs once per pass of Run, not from a clock. Slots to remove are collected and taken out from
// the back, because removal moves the last slot into the hole.
void CHttpServer::OnTimerEvent() {
    if (m_slots.empty()) return;
    std::vector<size_t> gone;
    const uint64_t now = TammGetTickCount();
    for (size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        bool keep = true;
        switch (slot.state) {
        case SlotState::kIdle:
            if (now - slot.idleSince > kHeadTimeoutMs) {
                TammWriteLog(0, "httpserver socket %d sent no request in time, closing\n", slot.sock);
                keep = false;
            }
            break;
        case SlotState::kClosing:
            // Kept just while the socket is full: once the answer is out, or the send failed, the
            // connection is closed.
            keep = FlushHead(slot) == 0;
            break;
        case SlotState::kLive:
            keep = PushLive(slot);
            break;
        case SlotState::kTask:
            keep = PushTask(slot);
            break;
        }
        if (!keep) gone.push_back(i);
    }
    for (size_t i = gone.size(); i-- > 0;) RemoveSlot(gone[i]);
}

// Sends in strict order the HTTP head, the stream header and then pieces, and returns at the first
// stage that cannot finish. False closes the connection; true means to carry on in a later pass.
bool CHttpServer::PushLive(Slot& slot) {
    CChannelMgrInterface& channels = m_mgr.Channels();
    if (!channels.IsChannelExist(slot.hash)) return false;
    int flushed = FlushHead(slot);
    if (flushed <= 0) return flushed == 0;

    if (!slot.started) {
        std::vector<uint8_t> meta(kLivePieceSize);
        int32_t length = int32_t(meta.size());
        int32_t r = channels.ReadMetaData(slot.hash, meta.data(), &length);
        // The first buffer holds one piece. A -2 with a larger length means that more room is
        // needed, so the header is read once more into a buffer of that size, up to kMaxMetaData.
        if (r == -2 && length > int32_t(meta.size()) && length <= kMaxMetaData) {
            meta.resize(size_t(length));
            r = channels.ReadMetaData(slot.hash, meta.data(), &length);
        }
        if (r == 0) return true;  // the stream has not started
        if (r < 0 || r > int32_t(meta.size())) return false;
        slot.head.assign(reinterpret_cast<const char*>(meta.data()), size_t(r));
        slot.headSent = 0;
        // Set before the flush: if the socket fills up, the next pass sends the rest from
        // slot.head and does not read the header again.
        slot.started = true;
        TammWriteLog(0, "CHttpServer finish send metadata %d\n", r);
        flushed = FlushHead(slot);
        if (flushed <= 0) return flushed == 0;
    }

    constexpr size_t kBatchBytes = size_t(kLivePieceSize) * kLiveBatchPieces;
    if (slot.data.size() < kBatchBytes) slot.data.resize(kBatchBytes);
    // As long as the socket takes bytes and the channel has them. The pieces the channel holds
    // now go out together (up to a CDN response's run), so a run stored at once costs one send
    // and one wake of the player, not one per piece.
    for (;;) {
        // Refilled just when everything was sent, because reading starts at the front of the
        // buffer and would overwrite unsent pieces.
        if (slot.sent == slot.buffered) {
            slot.buffered = slot.sent = 0;
            while (slot.buffered + kLivePieceSize <= int32_t(kBatchBytes)) {
                int32_t length = kLivePieceSize, index = -1;
                int32_t n = channels.ReadData(slot.hash, slot.data.data() + slot.buffered, &length, &index);
                if (n < 1) break;
                // A gap would break the stream for the player. With 41 sent last and 45 read, 45
                // is dropped, the pieces already gathered still go out, and reading resumes at a
                // key frame. An index of -1 then accepts whatever piece comes next.
                if (slot.lastPieceIndex != -1 && index != slot.lastPieceIndex + 1) {
                    TammWriteLog(4, "httpserver push live data jump frame,%d:%d\n", slot.lastPieceIndex, index);
                    channels.ClearKeyFrameFlag(slot.hash);
                    slot.lastPieceIndex = -1;
                    break;
                }
                slot.lastPieceIndex = index;
                slot.buffered += std::min(n, kLivePieceSize);
            }
            if (slot.buffered == 0) break;
        }
        int stepBytes = 0;
        bool full = false;
        while (slot.sent < slot.buffered) {
            int n = SendData(slot);
            if (n < 0) return false;
            if (n == 0) {
                full = true;
                break;
            }
            stepBytes += n;
        }
        if (stepBytes) {
            m_mgr.AddPushBytes(stepBytes);
            CSpeedCounter::Instance()->AddRecord(nullptr, nullptr, stepBytes, &CSpeedCounter::PushExpiry);
        }
        // The rest stays between sent and buffered and goes out in a later pass.
        if (full) break;
    }
    return true;
}

// Builds the success header as soon as the size is known. Until then started stays false and each
// pass asks again. True keeps the slot, also after a refusal, whose answer still has to be sent.
bool CHttpServer::SendTaskHeader(Slot& slot, ITaskDataSource& tasks) {
    if (tasks.IsCdnUrlInvalid(slot.hash)) {
        TammWriteLog(0, "httpserver disconnect for cdnurl invalid 1\n");
        Respond(slot, kForbidden);
        return true;
    }
    bool playlist = IsPlaylist(slot.taskType);
    uint64_t total = 0;
    if (playlist) {
        total = tasks.GetM3u8ItemSize(slot.hash, slot.itemName);
        // The second lookup by name is left out for the playlist text itself; it serves the items
        // a playlist refers to.
        if (total == 0 && !NamesPlaylist(slot.itemName)) total = tasks.GetFileSizeByName(slot.hash, slot.itemName);
    } else {
        total = tasks.GetFileSize(slot.hash);
        if (total == 0) total = tasks.GetHttpFileSize(slot.hash);
    }
    if (total == 0) return true;  // the header waits for a size
    uint64_t last = total - 1;
    // An open or too long range ends at the last byte: for 1000 bytes, a request for 200-5000
    // becomes 200-999 with a length of 800. A start at 1000 gets a 416 answer that states the
    // size.
    if (slot.hasEnd && slot.end < last) last = slot.end;
    if (slot.position > last || last > kHttpMaxRangeOffset || (playlist && last > uint64_t(INT32_MAX))) {
        char refused[256];
        std::snprintf(refused, sizeof refused,
                      "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%llu\r\nConnection: close\r\n\r\n",
                      static_cast<unsigned long long>(total));
        Respond(slot, refused);
        return true;
    }
    // From here on the end is inclusive and final; PushTask and RemoveSlot compare the position
    // with it.
    slot.end = last;
    uint64_t length = slot.end - slot.position + 1;
    char header[1024];
    if (slot.hasRange)
        std::snprintf(header, sizeof header,
                      "HTTP/1.1 206 Partial Content\r\nContent-Type: application/octet-stream\r\nAccept-Ranges: "
                      "bytes\r\nContent-Range: bytes %llu-%llu/%llu\r\nContent-Length: %llu\r\nServer: Haldor "
                      "Zoz\r\nConnection: keep-alive\r\n\r\n",
                      static_cast<unsigned long long>(slot.position), static_cast<unsigned long long>(slot.end),
                      static_cast<unsigned long long>(total), static_cast<unsigned long long>(length));
    else
        std::snprintf(header, sizeof header,
                      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nAccept-Ranges: "
                      "bytes\r\nContent-Length: %lld\r\nServer: Haldor Zoz\r\nConnection: keep-alive\r\n\r\n",
                      static_cast<long long>(total));
    slot.head = header;
    slot.headSent = 0;
    slot.started = true;
    TammWriteLog(0, "server send line %d:\n----------\n%s\n----------\n", __LINE__, header);
    return FlushHead(slot) >= 0;
}

// Asks the sources one after another until one has bytes at the slot's position. A return of -2
// means the connection must go, 0 that nothing is there yet. Playlist tasks try their own store
// and then a read by name; other tasks try pieces, then task data, then the memory cache.
int32_t CHttpServer::ReadTaskData(Slot& slot, ITaskDataSource& tasks, uint8_t* buffer, int32_t need) {
    const HASH& hash = slot.hash;
    if (IsPlaylist(slot.taskType)) {
        int32_t n = tasks.ReadM3u8Data(hash, slot.itemName, buffer, int32_t(slot.position), need);
        if (n == -2) {
            TammWriteLog(1, "**********CTaskMgr readpiece fail nlen -2 and remove sock************\n");
            return -2;
        }
        if (n >= 1) {
            TammWriteLog(0, "DEFINE TAMMDEBUG! Socket %d CTaskMgrInterFace start:%llu, len: %d\n", slot.sock,
                         static_cast<unsigned long long>(slot.position), n);
            return n;
        }
        // The playlist text has no second source, so the read waits until the first one has it.
        if (NamesPlaylist(slot.itemName)) return 0;
        n = tasks.ReadByName(hash, slot.itemName, buffer, need, slot.position);
        if (n == -2) return -2;
        if (n < 1) return 0;
        TammWriteLog(0, "Socket %d CHttpAgentInterface start:%llu , len: %d\n", slot.sock,
                     static_cast<unsigned long long>(slot.position), n);
        return n;
    }
    // Renewed at each read, so the task source follows the player through the file.
    tasks.SetPlayPos(hash, slot.position);
    int32_t n = tasks.ReadPiece(hash, buffer, need, slot.position);
    if (n == -2) {
        TammWriteLog(1, "**********CTaskMgr readpiece fail nlen -2 and remove sock************\n");
        return -2;
    }
    if (n >= 1) {
        TammWriteLog(0, "DEFINE TAMMDEBUG! Socket %d CTaskMgrInterFace start:%llu, len: %d\n", slot.sock,
                     static_cast<unsigned long long>(slot.position), n);
        return n;
    }
    n = tasks.ReadTaskData(hash, buffer, need, slot.position);
    if (n == -2) return -2;
    if (n >= 1) {
        TammWriteLog(0, "Socket %d CHttpAgentInterface start:%llu , len: %d\n", slot.sock,
                     static_cast<unsigned long long>(slot.position), n);
        return n;
    }
    n = tasks.ReadCacheData(hash, buffer, slot.position, need);
    if (n < 1) return 0;
    TammWriteLog(0, "CCacheDataInMem start:%llu , len: %d\n", static_cast<unsigned long long>(slot.position), n);
    return n;
}

// Sends the header, then data at a pace taken from the video rate. False closes the connection. It
// returns true whenever the socket, the source or the pace calls for a wait, and Run comes back
// for the rest.
bool CHttpServer::PushTask(Slot& slot) {
    ITaskDataSource* tasks = m_mgr.TaskDataSource();
    if (!tasks || !tasks->IsTaskExist(slot.hash)) {
        TammWriteLog(0, "%s_%d task %s not exist,disconnect\n", __func__, __LINE__, HashToHex(slot.hash).c_str());
        return false;
    }
    uint64_t now = TammGetTickCount();
    // The range is fully sent and the kept connection has had no new request for kTaskIdleMs.
    if (slot.started && slot.position > slot.end && now - slot.lastActivity > kTaskIdleMs) {
        TammWriteLog(0, "%s_%d no more request in 60 seconds,disconnect\n", __func__, __LINE__);
        return false;
    }
    if (!slot.started) {
        if (m_mgr.Scene() == 0) return true;
        return SendTaskHeader(slot, *tasks);
    }
    int flushed = FlushHead(slot);
    if (flushed <= 0) return flushed == 0;
    if (tasks->IsCdnUrlInvalid(slot.hash)) {
        TammWriteLog(0, "httpserver disconnect for cdnurl invalid 2\n");
        return false;
    }

    slot.taskType = tasks->GetTaskType(slot.hash);
    bool playlist = IsPlaylist(slot.taskType);
    int64_t rate = TaskPushRate(tasks->GetVideoRate(slot.hash), g_iPushDataVideorateRatio.load());
    int64_t seconds = playlist ? 1 : std::max<int32_t>(0, g_iNoLimitSpeedPushDataSeconds.load());
    // This many bytes go out without pacing, so the player can fill its buffer. At 131072 bytes
    // per second and 10 seconds that is 1310720 bytes; playlist items get one second's worth.
    uint64_t headStart = uint64_t(rate) * uint64_t(seconds);
    auto mayPace = [&] { return slot.bytesSent < headStart || TammGetTickCount() > slot.nextSendTime; };
    // Playlist items are paced just while the task source says they are limited; other tasks are
    // paced once the head start is used up.
    auto allowed = [&] {
        if (slot.sent >= slot.buffered) return false;
        if (playlist && !tasks->IsM3u8PushLimited(slot.hash)) return true;
        return mayPace();
    };

    if (slot.data.size() < size_t(kSendBufferSize)) slot.data.resize(kSendBufferSize);
    for (;;) {
        if (slot.position > slot.end) break;
        // The position is not past the end here, so the unsigned subtraction cannot wrap.
        uint64_t left = slot.end - slot.position + 1;
        int32_t need = int32_t(std::min<uint64_t>(left, uint64_t(kSendBufferSize)));
        // Unsent bytes from an earlier pass go out before anything is read. The position advances
        // by bytes sent, not by bytes read, so it matches data[sent] and, once the buffer is
        // empty, the next byte to read.
        if (slot.sent == slot.buffered) {
            int32_t n = ReadTaskData(slot, *tasks, slot.data.data(), need);
            if (n == -2) return false;
            if (n < 1) break;
            slot.buffered = std::min(n, need);
            slot.sent = 0;
        }
        int stepBytes = 0;
        bool full = false;
        while (allowed()) {
            int n = SendData(slot);
            if (n < 0) return false;
            if (n == 0) {
                full = true;
                break;
            }
            stepBytes += n;
            slot.position += uint64_t(n);
            slot.bytesSent += uint64_t(n);
            uint64_t sentAt = TammGetTickCount();
            // The time these bytes last at the target rate: 65536 bytes at 131072 per second give
            // 500 ms. A rate of 0 gives no pause. Run shortens its poll to meet nextSendTime.
            uint64_t pause = rate > 0 ? uint64_t(n) * 1000 / uint64_t(rate) : 0;
            slot.nextSendTime = sentAt + pause;
            bool paced = headStart < slot.bytesSent && (!playlist || tasks->IsM3u8PushLimited(slot.hash));
            if (paced && pause > 500)
                TammWriteLog(0, "%s(%d)-%s: interval time = %d ms,sendlen = %d\n", __FILE__, __LINE__, __func__,
                             int(pause), n);
        }
        if (stepBytes) {
            m_mgr.AddPushBytes(stepBytes);
            CSpeedCounter::Instance()->AddRecord(nullptr, nullptr, stepBytes, &CSpeedCounter::PushExpiry);
        }
        if (full) break;
        // The range is complete and the player did not ask to keep the connection, so it is
        // closed; a kept one waits for its next request.
        if (slot.position > slot.end && !slot.keepAlive) return false;
        // Nothing could be sent because the pause still runs; leaving here avoids a busy loop.
        if (!stepBytes) break;
    }
    return true;
}

// Ends one connection and fills its place with the last slot, so slot order is not kept and
// references to either slot are invalid afterwards.
void CHttpServer::RemoveSlot(size_t index) {
    Slot& slot = m_slots[index];
    TammWriteLog(0, "remove socket %d, i %d\n", slot.sock, int(index));
    // Before the header is built, and without an end in the request, slot.end is still 0 and says
    // nothing; 0 <= 0 would pass for an unfinished transfer.
    if (slot.state == SlotState::kTask && (slot.started || slot.hasEnd) && slot.position <= slot.end) {
        ITaskDataSource* tasks = m_mgr.TaskDataSource();
        if (tasks && IsPlaylist(tasks->GetTaskType(slot.hash))) {
            TammWriteLog(0, "httpserver push data not finish,%lld : %lld\n", static_cast<long long>(slot.position),
                         static_cast<long long>(slot.end));
            tasks->ResetM3u8PushState(slot.hash);
        }
    }
    // Out of the manager's list before the number can be given to another socket.
    if (slot.idleSerial) m_mgr.ForgetIdle(slot.idleSerial);
    CloseSocket(slot.sock);
    if (index + 1 != m_slots.size()) m_slots[index] = std::move(m_slots.back());
    m_slots.pop_back();
    CAutoLock guard(&m_lock);
    m_slotCount = int(m_slots.size());
}

void CHttpServer::CloseAll() {
    // Only after the thread has ended (or never ran).
    for (Slot& slot : m_slots) {
        if (slot.idleSerial) m_mgr.ForgetIdle(slot.idleSerial);
        CloseSocket(slot.sock);
    }
    m_slots.clear();
    // m_stop is already set and AddSocket tests it under this lock, so no socket can be queued
    // after the list has been emptied.
    CAutoLock guard(&m_lock);
    for (const NewSocket& entry : m_newSockets) {
        if (entry.serial) m_mgr.ForgetIdle(entry.serial);
        CloseSocket(entry.sock);
    }
    m_newSockets.clear();
    m_slotCount = 0;
    int fd = m_listensock.exchange(-1);
    if (fd != -1) CloseSocket(fd);
}

// ---------------------------------------------------------------------------------------------
// CHttpServerMgr

namespace {
// Guards the pointer, not the manager behind it.
std::mutex g_instanceMutex;
CHttpServerMgr* g_httpServer = nullptr;
}  // namespace

CHttpServerMgr::CHttpServerMgr(CChannelMgrInterface* channels) : m_channels(channels) {}

CHttpServerMgr::~CHttpServerMgr() { stop(); }

CHttpServerMgr* CHttpServerMgr::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceMutex);
    if (!g_httpServer) g_httpServer = new CHttpServerMgr();
    return g_httpServer;
}

// The pointer is taken out under the mutex, but the manager is deleted after its release: the
// destructor joins server threads, and Instance() must not wait for that. A later Instance()
// creates a new manager.
void CHttpServerMgr::FreeInstance() {
    CHttpServerMgr* mgr = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_instanceMutex);
        std::swap(mgr, g_httpServer);
    }
    delete mgr;
}

CChannelMgrInterface& CHttpServerMgr::Channels() {
    return m_channels ? *m_channels : *CChannelMgrInterface::Instance();
}

void CHttpServerMgr::SetPort(uint16_t port) { m_port.store(port); }

// Wakes all servers, since any of them may hold a live connection to the channel that changed.
void CHttpServerMgr::OnChannelData() {
    CAutoLock guard(&m_lock);
    for (auto& server : m_servers) server->Wake();
}

void CHttpServerMgr::OnBound(uint16_t port) {
    ChannelLinks::SetLocalHttpPort(port);
    ChannelLinks::PushEvent(4, port, nullptr);
}

// Returns 0 when the server runs or already ran, and 2 when no port could be opened. The owner
// entry made before such a failure remains until stop() removes it.
int CHttpServerMgr::Init() {
    {
        CAutoLock guard(&m_lock);
        if (!m_servers.empty()) return 0;
        m_stopping = false;
        if (!m_owner) {
            CSpeedCounter::AddOwner(this);
            m_owner = true;
        }
    }
    auto server = std::make_unique<CHttpServer>(*this);
    if (!server->CreateListenSock()) return 2;
    CHttpServer* started = server.get();
    {
        CAutoLock guard(&m_lock);
        // The listening server goes to the front, which stop() relies on. It is listed before its
        // thread starts, so the first connection accepted already finds a server with room.
        m_servers.insert(m_servers.begin(), std::move(server));
    }
    started->Start();
    ChannelLinks::SetDataListener(this);
    return 0;
}

// Takes the servers out under the lock but stops them without it. A listening thread may be
// waiting for this lock in AddSocket, and joining it with the lock held would never end.
int CHttpServerMgr::stop() {
    TammWriteLog(0, "%s(%d)-%s: CHttpServerMgr::total stop()\n", __FILE__, __LINE__, __func__);
    std::vector<std::unique_ptr<CHttpServer>> servers;
    ChannelLinks::ClearDataListener(this);
    {
        CAutoLock guard(&m_lock);
        // Until this is cleared, AddSocket refuses, so a thread that is still accepting cannot
        // start a new server behind the loop below.
        m_stopping = true;
        servers.swap(m_servers);
    }
    // The listening server first, so that no connection arrives while the others stop.
    for (auto& server : servers) {
        server->stop();
        TammWriteLog(0, "%s(%d)-%s: CHttpServerMgr::stop()\n", __FILE__, __LINE__, __func__);
        server.reset();
    }
    bool owner = false;
    {
        CAutoLock guard(&m_lock);
        m_stopping = false;
        std::swap(owner, m_owner);
    }
    if (owner) CSpeedCounter::RemoveOwner(this);
    return 0;
}

// Fills servers in list order and starts another one when all are full, up to kMaxServers. On
// false the caller still owns the socket and has to close it.
bool CHttpServerMgr::AddSocket(int sock, uint32_t peerIp) {
    CAutoLock guard(&m_lock);
    if (m_stopping) return false;
    // Listed before any server thread can see (and close) it.
    const uint64_t serial = TrackIdle(sock);
    for (auto& server : m_servers)
        if (server->AddSocket(sock, peerIp, serial)) return true;
    if (int(m_servers.size()) < kMaxServers) {
        // This server gets no listen socket, so its capacity is not reduced by one.
        auto server = std::make_unique<CHttpServer>(*this);
        server->Start();
        if (server->AddSocket(sock, peerIp, serial)) {
            m_servers.push_back(std::move(server));
            return true;
        }
    } else {
        TammWriteLog(4, "httpserver all %d servers full\n", kMaxServers);
    }
    ForgetIdle(serial);
    return false;
}

// Registers a connection that has sent no recognised request yet and shuts down the oldest ones
// above the limit. Serials grow, so the first entry is the oldest; unlike socket numbers they are
// not reused. Counting starts at 1, which leaves 0 free to mean "not listed".
uint64_t CHttpServerMgr::TrackIdle(int sock) {
    CAutoLock guard(&m_idleLock);
    const uint64_t serial = ++m_nextSerial;
    m_idle.emplace(serial, sock);
    while (m_idle.size() > kMaxIdleConnections) {
        auto oldest = m_idle.begin();
        // The owning thread sees the end of the stream at its next poll and removes it; the
        // socket stays open until then, so the number cannot go to another connection.
        TammWriteLog(0, "httpserver too many idle connections, shutting down socket %d\n", oldest->second);
        // Done under m_idleLock: a server removes the entry under the same lock before it closes
        // the socket, so a listed number still belongs to this connection.
        shutdown(oldest->second, SHUT_RDWR);
        m_idle.erase(oldest);
    }
    return serial;
}

void CHttpServerMgr::ForgetIdle(uint64_t serial) {
    CAutoLock guard(&m_idleLock);
    // Erasing a serial that TrackIdle has already dropped does nothing, so servers need not know
    // who was first.
    m_idle.erase(serial);
}

size_t CHttpServerMgr::IdleConnectionCount() {
    CAutoLock guard(&m_idleLock);
    return m_idle.size();
}

// Passes the request to the listening server and returns without waiting for the result; false
// means that no server listens.
bool CHttpServerMgr::CheckListenSock(bool force) {
    CAutoLock guard(&m_lock);
    for (auto& server : m_servers)
        if (server->IsListening()) {
            server->RequestListenCheck(force);
            return true;
        }
    return false;
}

void CHttpServerMgr::AddPushBytes(int32_t count) {
    // A lock of its own, so that counting sent bytes does not wait for work under m_lock such as
    // starting a server.
    CAutoLock guard(&m_pushLock);
    m_pushBytes += count;
}

int64_t CHttpServerMgr::GetPushBytes() {
    CAutoLock guard(&m_pushLock);
    return m_pushBytes;
}

int CHttpServerMgr::ServerCount() {
    CAutoLock guard(&m_lock);
    return int(m_servers.size());
}

// Takes the manager's lock and then each server's, the same order as AddSocket. Server code must
// therefore not call a method that takes the manager's lock while holding its own.
int CHttpServerMgr::ConnectionCount() {
    CAutoLock guard(&m_lock);
    int count = 0;
    for (auto& server : m_servers) count += server->ConnectionCount();
    return count;
}
