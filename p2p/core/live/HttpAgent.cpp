/*
 * Downloads over plain HTTP for many hashes on one poll thread, with one record and at most one
 * socket slot per HASH. The Add calls lead to AddRange, which opens or reuses a connection; the
 * thread in Run then sends the request, parses the head, gathers the body and queues a result that
 * GetMsg hands out. A broken connection goes to TerminalSock, which retries or reports.
 * m_lockRecord is taken before m_lockSlot or m_lockBuffer, and m_lockQueue comes last. Calls into
 * channels are deferred until m_lockRecord is free. Nothing moves before Start.
 */
#include "p2p/core/live/HttpAgent.h"

#include <cstddef>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/services/CloudCfg.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/net/NetworkInterface.h"
#include "p2p/core/net/SpeedCounter.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"

namespace {

constexpr const char* kVersion = "1.0.0.1";
// Applies to the URL with and without its scheme. AddRange refuses a longer one before it touches
// an existing record.
constexpr size_t kUrlMax = 1023;
constexpr size_t kHostMax = 255;
// BuildRequest returns an empty string for a longer request, and AddRange and ReConnect treat that
// as a failure.
constexpr size_t kRequestMax = 2047;
constexpr int64_t kLiveHeaderMax = 1024 * 1024;  // a stream header is a few KB
// Body bytes allowed per piece of a live range: 40 more than the 8084 that kLivePiece counts.
constexpr int64_t kLiveRecordSize = 8124;
constexpr int64_t kLivePiece = 8084;
// Starting size of the buffer for a body of unknown length, unless the cap of its kind is smaller.
constexpr int64_t kFirstBufferBytes = 65536;
// The first receive of a response, for its head: a head is a few hundred bytes, and what
// follows it is received straight into the body's buffer.
constexpr size_t kAgentHeadRecv = 4096;

// The kinds whose body bytes are kept (the others' are read and dropped).
bool bodyKind(uint32_t kind) { return kind >= kAgentTaskRange && kind <= kAgentLiveRange && kind != kAgentKeyFrame; }

// Guarded by g_agentLock. Instance() gives out the bare pointer, so FreeInstance must wait until
// nobody uses it any more.
CHttpAgentInterface* g_agent = nullptr;
CLock g_agentLock;

std::string hexOf(const HASH& hash) { return HashToHex(hash); }

// What may be logged of a URL or request: secret-looking parameters masked, and the encoded
// stream URL (which carries the stream's own signature) left out.
std::string logText(std::string text) {
    TammMaskSecrets(text);
    const std::string marker = "/live/hash/";
    // The search resumes behind the marker just handled, so each turn moves forward. In
    // "/live/hash/abc?x=1" the part from offset 11 up to the question mark is replaced and the
    // query stays.
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + marker.size())) {
        size_t from = at + marker.size();
        size_t to = text.find_first_of("?/ \r\n", from);
        if (to == std::string::npos) to = text.size();
        text.replace(from, to - from, "<stream>");
    }
    return text;
}

// BuildRequest copies the host in as it stands, so a space or line break would break up the
// request head. A port passes as part of the text, since the colon is allowed; SplitHostPort looks
// at the number later.
bool validHostText(const std::string& host) {
    if (host.empty() || host.size() > kHostMax) return false;
    for (unsigned char c : host)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':')) return false;
    return true;
}

// Requires a leading slash and refuses control characters, space and DEL, which would cut or
// garble the request line. Bytes from 0x80 up pass, as the comparison is on unsigned char.
bool validPathText(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (unsigned char c : path)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// The dotted IPv4 host of an "http://" URL, 0 when the host is a name.
uint32_t dottedHostOf(const std::string& url) {
    std::string rest = url.substr(7);
    std::string host = rest.substr(0, rest.find_first_of("/:"));
    in_addr addr{};
    // In network byte order, the form in which OpenConnection also passes an address to
    // IsPrivateIp.
    return inet_pton(AF_INET, host.c_str(), &addr) == 1 ? addr.s_addr : 0;
}

bool allowPrivateTargets() { return CEngineSettings::Value(&CEngineSettings::agentAllowPrivateTargets); }

uint32_t secondsSince(uint64_t since, uint64_t now) { return uint32_t((now - since) / 1000); }

// Seconds allowed for a download, reckoned at 16384 bytes per second and at least 5. A range
// 0-1048575 comes in as end - start = 1048575 and gets 63 seconds; 0 or a negative count gets 5.
uint32_t maxSeconds(int64_t bytes) {
    int64_t s = bytes / 16384;
    return s < 5 ? 5u : uint32_t(std::min<int64_t>(s, INT32_MAX));
}

}  // namespace

// The record owns its buffer. Code that hands the buffer to a message has to null the field, or
// the bytes would be freed while the reader still uses them.
CAgentInfo::~CAgentInfo() { AgentFreeBuffer(buffer); }

// ---------------------------------------------------------------------------------------------
// Instance

CHttpAgentInterface* CHttpAgentInterface::Instance() {
    CAutoLock guard(&g_agentLock);
    // Creation starts no thread. Connections added before Start wait in their slots.
    if (!g_agent) g_agent = new CHttpAgent();
    return g_agent;
}

// Looks without creating: null before the first Instance() and after FreeInstance().
CHttpAgentInterface* CHttpAgentInterface::Existing() {
    CAutoLock guard(&g_agentLock);
    return g_agent;
}

void CHttpAgentInterface::FreeInstance() {
    CHttpAgentInterface* agent = nullptr;
    {
        // The pointer is taken out under the lock but deleted outside it. The destructor joins the
        // agent thread, and waiting for that under g_agentLock would hold up each Instance() call.
        CAutoLock guard(&g_agentLock);
        agent = g_agent;
        g_agent = nullptr;
    }
    delete agent;
}

CHttpAgent::CHttpAgent() {
    for (int i = 0; i < kAgentSlots; ++i) {
        m_pollfds[i].fd = -1;
        m_pollfds[i].events = 0;
        m_pollfds[i].revents = 0;
        m_socks[i] = -1;
    }
    m_lastTimeOut = TammGetTickCount();
    // Non-blocking, so DrainWake returns at once when nothing is pending. If eventfd fails,
    // m_wakeFd is -1 and Run falls back to waits of 50 or 100 ms.
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CHttpAgent::~CHttpAgent() {
    // The thread must be gone before slots, records and the wake descriptor are torn down. Run
    // closes its own slots when it ends, so the loop below is for connections added while no
    // thread ran.
    Stop();
    {
        CAutoLock guard(&m_lockRecord);
        CAutoLock slots(&m_lockSlot);
        for (int i = 0; i < m_count; ++i) close(m_socks[i]);
        m_count = 0;
        m_deferred.clear();
    }
    ClearAllAgent();
    CAutoLock guard(&m_lockQueue);
    // A queued record is raw bytes that carry a pointer to a body. Nobody took these records, so
    // their buffers are freed here.
    for (auto& record : m_queue) AgentFreeBuffer(AgentMsgBuffer(record.data(), record.size()));
    m_queue.clear();
    m_unread.clear();
    if (m_wakeFd >= 0) close(m_wakeFd);
}

// ---------------------------------------------------------------------------------------------
// Thread

int CHttpAgent::Start() {
    CAutoLock guard(&m_lockStart);
    if (m_stop.load() == 0) return 0;
    // Cleared before the thread exists, since Run leaves its loop as soon as it reads a nonzero
    // m_stop. A failed start sets it back.
    m_stop.store(0);
    if (TammCreateThread(&m_thread, HttpAgentRoutine, this) != 0) {
        m_stop.store(1);
        return -1;
    }
    m_threadStarted = true;
    ChannelLinks::SetHttpAgent(this);
    return 0;
}

int CHttpAgent::Stop() {
    CAutoLock guard(&m_lockStart);
    if (m_stop.load() != 0) return 0;
    m_stop.store(1);
    // Withdrawn just when this agent is the linked one, so the link of another agent survives.
    if (ChannelLinks::HttpAgent() == this) ChannelLinks::SetHttpAgent(nullptr);
    // With no slots Run may wait in poll without limit, and the join below would then hang.
    // Because of that join, Stop must not be called from the agent thread.
    Wake();
    if (m_threadStarted) TammJoinThread(m_thread, nullptr);
    m_threadStarted = false;
    return 0;
}

void* CHttpAgent::HttpAgentRoutine(void* self) {
    static_cast<CHttpAgent*>(self)->Run();
    return nullptr;
}

// Each turn runs the time-out pass and the deferred calls, copies the slots, polls the copy
// without a lock and then handles the sockets one by one under m_lockRecord. Other threads can
// add, close or move slots during the poll, so an event is matched to a live slot again before it
// is used.
void CHttpAgent::Run() {
    while (m_stop.load() == 0) {
        int count;
        {
            CAutoLock guard(&m_lockSlot);
            count = m_count;
        }
        if (count == 0) {
            // Nothing to poll: sleep until a connection is added or Stop (both set the event).
            pollfd wake{m_wakeFd, POLLIN, 0};
            if (poll(&wake, 1, m_wakeFd >= 0 ? -1 : 50) > 0) DrainWake();
            continue;
        }
        CheckTimeOut();
        RunDeferred();

        pollfd fds[kAgentSlots + 1];
        HASH hashes[kAgentSlots];
        uint64_t serials[kAgentSlots];
        {
            CAutoLock guard(&m_lockSlot);
            count = m_count;
            for (int i = 0; i < count; ++i) {
                fds[i] = m_pollfds[i];
                fds[i].revents = 0;
                hashes[i] = m_hashes[i];
                serials[i] = m_serials[i];
            }
        }
        // CheckTimeOut or another thread can have removed the last slots since the count above was
        // read.
        if (count <= 0 || count > kAgentSlots) continue;
        // The wake event ends the wait for a connection added meanwhile, and sockets announce
        // their own events, so the wait only has to end for the time-out pass (once a second).
        // Without the event a pass is 100 ms at most.
        fds[count] = pollfd{m_wakeFd, POLLIN, 0};
        int timeout = 100;
        if (m_wakeFd >= 0) {
            uint64_t now = TammGetTickCount();
            uint64_t due;
            {
                CAutoLock guard(&m_lockRecord);
                due = m_lastTimeOut + 1000;
            }
            // With the last pass at 5000 and now at 5400, due is 6000 and the wait 600 ms, or
            // kWakePollMs if that is lower. An overdue pass gives 1, because a negative timeout
            // would make poll wait without end.
            timeout = int(std::clamp<int64_t>(int64_t(due) - int64_t(now), 1, kWakePollMs));
        }
        int ready = poll(fds, nfds_t(count + 1), timeout);
        if (ready < 0) {
            int err = errno;
            if (err == EBADF || err == EINTR)
                TammWriteLog(1, "httpagent poll fail %d and continue\n", err);
            else
                TammWriteLog(5, "HttpAgent poll error %d\n", err);
            // The pause keeps a lasting poll error from spinning the thread.
            TammSleep(10);
            continue;
        }
        if (fds[count].revents) DrainWake();
        for (int i = 0; i < count && m_stop.load() == 0; ++i) {
            short ev = fds[i].revents;
            if (!ev || fds[i].fd < 0) continue;
            {
                CAutoLock guard(&m_lockRecord);
                int slot = GetSockIndex(hashes[i]);
                // The system reuses descriptor numbers and RemoveSock moves slots, so the event
                // counts only if hash, socket and serial still agree. The serial tells a new
                // connection from an old one that had the same number.
                if (slot < 0 || m_socks[slot] != fds[i].fd || m_serials[slot] != serials[i])
                    continue;  // ended meanwhile
                HASH hash = hashes[i];
                // POLLIN is looked at first, so data that arrived together with a hang-up is read
                // before the connection is given up.
                if (ev & POLLIN) {
                    if (m_states[slot] != 1) {
                        TammWriteLog(0, "not connect and recv event\n");
                        TerminalSock(&hash, false, false, false);
                    } else if (OnData(slot) < 0) {
                        TammWriteLog(0, "recv data failed -1\n");
                        TerminalSock(&hash, false, false, false);
                    }
                } else if (ev & POLLOUT) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    // A non-blocking connect makes the socket writable whether it worked or not;
                    // SO_ERROR tells which.
                    if (getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
                        OnConnectFail(slot);
                    } else if (SendRequest(slot) <= 0) {
                        TerminalSock(&hash, false, false, false);
                    }
                } else {
                    TammWriteLog(0, "Httpagent have error event %X, %d\n", unsigned(ev), errno);
                    OnConnectFail(slot);
                }
            }
            // Comes after m_lockRecord is released, since the deferred calls enter other
            // components, among them the channel manager with its own lock.
            RunDeferred();
        }
    }
    {
        CAutoLock guard(&m_lockRecord);
        CAutoLock slots(&m_lockSlot);
        for (int i = 0; i < m_count; ++i) {
            close(m_socks[i]);
            m_socks[i] = -1;
            m_pollfds[i].fd = -1;
            m_pollfds[i].events = 0;
        }
        // With the count at 0 the destructor does not close the same descriptors again.
        m_count = 0;
        m_deferred.clear();
    }
    ClearAllAgent();
}

// Raises the event's counter, which ends a running poll or, if there is none, makes the next one
// return at once. A wake sent early is therefore not lost.
void CHttpAgent::Wake() {
    if (m_wakeFd < 0) return;
    uint64_t one = 1;
    ssize_t n = write(m_wakeFd, &one, sizeof one);
    (void)n;  // a full counter is a pending wake all the same
}

void CHttpAgent::DrainWake() {
    uint64_t value = 0;
    // One read takes the whole counter back to 0, so several wakes cost one pass. Left unread, the
    // event would make each later poll return at once.
    ssize_t n = read(m_wakeFd, &value, sizeof value);
    (void)n;
}

// Takes no lock itself: the caller must hold m_lockRecord, as OnData does for itself and for
// Account. The call has to capture what it needs by value, because it runs after the handler has
// returned.
void CHttpAgent::Defer(std::function<void()> call) { m_deferred.push_back(std::move(call)); }

void CHttpAgent::RunDeferred() {
    std::vector<std::function<void()>> calls;
    {
        CAutoLock guard(&m_lockRecord);
        // The swap lets the calls run without the lock. Calls queued meanwhile wait for the next
        // RunDeferred.
        calls.swap(m_deferred);
    }
    for (auto& call : calls) call();
}

// ---------------------------------------------------------------------------------------------
// Requests and connections

std::string CHttpAgent::BuildRequest(uint32_t kind, const std::string& path, const std::string& host, int64_t start,
                                     int64_t end) {
    char text[kRequestMax + 512];
    int n = 0;
    auto u = [](int64_t v) { return (unsigned long long)v; };
    auto closed = [&]() {
        return std::snprintf(text, sizeof text,
                             "GET %s HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: Haldor Zoz "
                             "%s\r\nHost: %s\r\nRange: bytes=%llu-%llu\r\nConnection: Keep-Alive\r\n\r\n",
                             path.c_str(), kVersion, host.c_str(), u(start), u(end));
    };
    auto none = [&]() {
        return std::snprintf(text, sizeof text,
                             "GET %s HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: Haldor Zoz "
                             "%s\r\nHost: %s\r\nConnection: Keep-Alive\r\n\r\n",
                             path.c_str(), kVersion, host.c_str());
    };
    switch (kind) {
    case kAgentTaskRange:
        // An end of 0 asks for everything from start on. OnData sets the time allowance for such a
        // range once it knows the size.
        if (end == 0)
            n = std::snprintf(text, sizeof text,
                              "GET %s HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: Haldor Zoz "
                              "%s\r\nHost: %s\r\nRange: bytes=%llu-\r\nConnection: Keep-Alive\r\n\r\n",
                              path.c_str(), kVersion, host.c_str(), u(start));
        else
            n = closed();
        break;
    case kAgentLiveRange:
        n = std::snprintf(text, sizeof text,
                          "GET %s HTTP/1.1\r\nAccept: */*\r\nRange: bytes=%lld-%lld\r\nUser-Agent: Haldor Zoz "
                          "%s\r\nHost: %s\r\nCk: %d\r\nConnection: Keep-Alive\r\n\r\n",
                          path.c_str(), (long long)start, (long long)end, kVersion, host.c_str(), 1);
        break;
    case kAgentKeyFrame:
        n = closed();
        break;
    case kAgentM3u8:
    case kAgentM3u8Ts:
        // Start and end both 0 mean the whole file, without a Range line.
        n = (start != 0 || end != 0) ? closed() : none();
        break;
    default:
        n = none();
        break;
    }
    // snprintf returns the length the full text would have had, so this test also catches a
    // request that did not fit into text.
    if (n <= 0 || size_t(n) > kRequestMax) return std::string();
    return std::string(text, size_t(n));
}

// The most body bytes accepted for a kind. OnData refuses a larger Content-Length with it, and
// BodyTaken ends a body of unannounced length that reaches it.
int64_t CHttpAgent::BodyCap(uint32_t kind, int64_t start, int64_t end) {
    switch (kind) {
    case kAgentLiveHeader:
        return kLiveHeaderMax;
    case kAgentLiveRange: {
        // Rounds up to whole pieces: 0-16167 is 16168 bytes, and (16168 + 8083) / 8084 gives 2
        // pieces, so 16248 bytes may come. The probe 0-1 still gets one record of 8124.
        int64_t pieces = end > start ? (end - start + 1 + kLivePiece - 1) / kLivePiece : 1;
        return std::max<int64_t>(pieces, 1) * kLiveRecordSize;
    }
    case kAgentKeyFrame:
    case kAgent302:
        // These kinds are answered from the head alone; OnData returns before it asks for their
        // limit.
        return 0;
    default:
        return kAgentTaskRangeMax;
    }
}

bool CHttpAgent::SplitHostPort(const std::string& host, std::string& name, uint16_t& port) {
    // "cdn:8080" gives the name cdn and port 8080, while "cdn" alone keeps port 80. A port of 0 is
    // refused.
    size_t colon = host.find(':');
    name = host.substr(0, colon);
    port = 80;
    if (name.empty()) return false;
    if (colon == std::string::npos) return true;
    int64_t value = 0;
    if (!ParseAgentDecimal(host.substr(colon + 1), 65535, value) || value == 0) return false;
    port = uint16_t(value);
    return true;
}

// Resolves the host and starts a non-blocking connect. On 0 the socket is in info, usually still
// connecting, and the caller must give it a slot or close it. -2 means that connect failed at
// once, -1 covers the other failures.
int CHttpAgent::OpenConnection(CAgentInfo* info, const HASH& hash) {
    std::string name;
    uint16_t port = 80;
    if (!SplitHostPort(info->host, name, port)) return -1;
    uint32_t ip = DnsParse(name.c_str());
    if (ip == 0) {
        // An unresolved name must not become a connect to 0.0.0.0, which is this machine.
        TammWriteLog(1, "[%s] host %s does not resolve\n", hexOf(hash).c_str(), name.c_str());
        TammForgetDnsHost(name.c_str());
        return -1;
    }
    char dotted[16] = {};
    IpToStr(ip, dotted);
    // Tested on the resolved IP, so a redirect to a name that leads into a private network is
    // refused as well. OnData can judge just the dotted form.
    if (info->redirected && IsPrivateIp(ip) && !allowPrivateTargets()) {
        TammWriteLog(1, "[%s] redirect to private address %s refused\n", hexOf(hash).c_str(), dotted);
        info->responseSaved = true;  // no retry
        return -1;
    }
    TammWriteLog(0, "%s new ip %s, port %d\n", name.c_str(), dotted, int(port));
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (sock < 0) return -1;
    int rcvbuf = 0x20000;
    // Set before connect, because TCP agrees on window scaling during the handshake.
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ip;
    addr.sin_port = htons(port);
    // EINPROGRESS is the normal answer of a non-blocking connect; Run learns the outcome when the
    // socket becomes writable.
    if (connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        TammWriteLog(1, "AddRange connect %s failed %u\n", dotted, unsigned(errno));
        TammForgetDnsHost(name.c_str());
        close(sock);
        return -2;
    }
    info->ip = ip;
    info->port = htons(port);
    info->sock = sock;
    return 0;
}

// Used slots stay packed from 0 to m_count - 1, so a new one goes to the end. It starts in state 0
// and waits for POLLOUT, the sign that connect has ended; SendRequest then moves it to state 1 and
// POLLIN. On -1 the table is full and the socket stays with the caller.
int CHttpAgent::AddSlot(const HASH& hash, int sock) {
    CAutoLock guard(&m_lockSlot);
    if (m_count >= kAgentSlots) return -1;
    int i = m_count;
    m_hashes[i] = hash;
    m_socks[i] = sock;
    m_serials[i] = ++m_nextSerial;
    m_pollfds[i].fd = sock;
    m_pollfds[i].events = POLLOUT | POLLERR | POLLHUP | POLLNVAL;
    m_pollfds[i].revents = 0;
    m_states[i] = 0;
    ++m_count;
    // The thread may be in poll with a copy of the slots that lacks this one.
    Wake();
    return i;
}

int CHttpAgent::AddRange(const std::string& urlIn, const HASH& hash, int64_t start, int64_t end, uint32_t kind,
                         const std::string& referer, bool wholeUrl) {
    // Held to the end, through calls such as TerminalSock that take it again, so CLock has to be
    // recursive.
    CAutoLock guard(&m_lockRecord);
    std::string text = urlIn;
    // text is the URL from the host on and feeds the request. url is what the record keeps, with
    // the scheme if wholeUrl is set.
    if (size_t at = text.find("http://"); at != std::string::npos) text = text.substr(at + 7);
    std::string url = wholeUrl ? urlIn : text;
    if (text.size() > kUrlMax || url.size() > kUrlMax) {
        TammWriteLog(1, "[%s] url too long\n", hexOf(hash).c_str());
        return -1;
    }
    size_t slash = text.find('/');
    // A path is required: "host" alone is refused, "host/" is accepted.
    if (slash == std::string::npos) return -1;
    std::string host = text.substr(0, slash), path = text.substr(slash);
    if (!validHostText(host) || !validPathText(path)) return -1;

    auto it = m_mapAgent.find(hash);
    if (it != m_mapAgent.end()) {
        CAgentInfo* info = it->second.Get();
        // Only a download still under way counts as "already being fetched"; the probe 0-1 is
        // always fetched anew.
        if (!info->reported && info->kind == kind && info->start == start && info->end == end &&
            !(kind == kAgentLiveRange && start == 0 && end == 1))
            return 1;
        int slot = GetSockIndex(hash);
        // Reuse needs a completed download whose socket is still open, the same host and a stored
        // url that begins with the new one. A record of a playlist or segment kind does not
        // qualify.
        if (!wholeUrl && info->complete && slot >= 0 && info->url.compare(0, url.size(), url) == 0 &&
            info->host == host && info->kind != kAgentM3u8 && info->kind != kAgentM3u8Ts) {
            // Keep-alive: the next request goes out on the open connection, built from the new
            // URL and kind (a header download followed by a range must yield a range).
            std::string request = BuildRequest(kind, path, host, start, end);
            if (!request.empty()) {
                // The state of the last answer is cleared before the new request goes out. A
                // leftover headKnown, for instance, would make OnData take the next response head
                // for body bytes.
                AgentFreeBuffer(info->buffer);
                info->buffer = nullptr;
                info->capacity = 0;
                info->kind = kind;
                info->url = url;
                info->requestUrl = text;
                info->request = request;
                info->start = start;
                info->end = end;
                info->expected = info->headerLength = info->received = 0;
                info->reported = info->complete = false;
                info->retries = 0;
                info->headKnown = false;
                info->head.clear();
                info->oft = info->tt = 0;
                info->idx = info->max = info->hl = 0;
                info->httpError = 0;
                info->redirected = false;
                info->responseSaved = false;
                info->savedResponse.clear();
                info->connectTime = TammGetTickCount();
                info->maxDownloadSec = maxSeconds(end - start);
                if (SendRequest(slot) > 0) return 1;
                // Sending fails here if the server has closed the idle connection. TerminalSock
                // then tries a new one for the same record, and the record is still in the map
                // only if that worked.
                TerminalSock(&hash, false, false, false);
                return GetAgentInfo(hash) ? 1 : -1;
            }
        }
        // The old connection is closed and its slot gone before the new one opens, so no
        // pause is needed here (the thread ignores events of a socket no longer in its slots).
        TerminalSock(&hash, true, false, false);
        TammWriteLog(0, "AddRange delete exist agent %s\n", hexOf(hash).c_str());
    }

    AutoPtr<CAgentInfo> info(new CAgentInfo());
    info->start = start;
    info->end = end;
    info->url = url;
    info->requestUrl = text;
    info->referer = referer.substr(0, 255);
    info->maxDownloadSec = maxSeconds(end - start);
    info->host = host;
    info->request = BuildRequest(kind, path, host, start, end);
    if (info->request.empty()) return -1;
    {
        CAutoLock slots(&m_lockSlot);
        // This early look saves a connect when the table is full; AddSlot checks again.
        if (m_count >= kAgentSlots) return -1;
    }
    int opened = OpenConnection(info.Get(), hash);
    if (opened != 0) return opened == -2 ? -2 : -1;
    TammWriteLog(4, "CHttpAgent::AddRange hash %s, url %s, pos %lld,endpos %lld,refer %s\n", hexOf(hash).c_str(),
                 logText(url).c_str(), (long long)start, (long long)end, logText(info->referer).c_str());
    // The slot is now visible to the agent thread although its record is not yet in m_mapAgent.
    // The thread cannot act on it so far, since it handles events and time-outs under
    // m_lockRecord, which this call holds.
    if (AddSlot(hash, info->sock) < 0) {
        close(info->sock);
        return -1;
    }
    info->kind = kind;
    char dotted[16] = {};
    TammWriteLog(4, "CHttpAgent::AddRange Connect  %s,%s,sock %d,ip %s\n", hexOf(hash).c_str(), logText(text).c_str(),
                 info->sock, IpToStr(info->ip, dotted));
    info->lastActivity = info->connectTime = TammGetTickCount();
    m_mapAgent[hash] = info;
    return 1;
}

// Starts the same request again from its first byte. TerminalSock calls it with m_lockRecord held
// and the old slot closed. Kind, range and retries are kept, so the attempts of one request share
// one budget. After a failure the record has no slot, and TerminalSock reports and drops it.
int CHttpAgent::ReConnect(const HASH& hash) {
    AutoPtr<CAgentInfo> ref = GetAgentInfo(hash);
    if (!ref) return -1;
    CAgentInfo* info = ref.Get();
    info->received = info->expected = info->headerLength = 0;
    info->reported = info->connected = info->complete = false;
    info->headKnown = false;
    info->head.clear();
    AgentFreeBuffer(info->buffer);
    info->buffer = nullptr;
    info->capacity = 0;
    info->connectTime = TammGetTickCount();
    info->maxDownloadSec = maxSeconds(info->end - info->start);
    info->oft = info->tt = 0;
    info->idx = info->max = info->hl = 0;
    // A redirect given as a path leaves requestUrl with a leading slash, so the current host goes
    // in front: "/b" on "cdn:8080" becomes "cdn:8080/b".
    if (!info->requestUrl.empty() && info->requestUrl[0] == '/') info->requestUrl = info->host + info->requestUrl;
    size_t slash = info->requestUrl.find('/');
    if (slash == std::string::npos) return -1;
    std::string host = info->requestUrl.substr(0, slash), path = info->requestUrl.substr(slash);
    if (!validHostText(host) || !validPathText(path)) return -1;
    // Built anew because a redirect may have changed host and path.
    std::string request = BuildRequest(info->kind, path, host, info->start, info->end);
    if (request.empty()) return -1;
    info->request = request;
    info->host = host;
    if (OpenConnection(info, hash) != 0) {
        TammWriteLog(4, "CHttpAgent::ReConnect connect %s error = %d\n", host.c_str(), errno);
        return -1;
    }
    if (AddSlot(hash, info->sock) < 0) {
        close(info->sock);
        info->sock = -1;
        return -1;
    }
    info->lastActivity = info->connectTime = TammGetTickCount();
    TammWriteLog(4, "\nCHttpAgent::ReConnect  %s,%s\n", hexOf(hash).c_str(), logText(info->requestUrl).c_str());
    return 0;
}

// Sends the request in a single call and switches the slot to reading. It serves a connection that
// has just been made and an open one that AddRange reuses. A positive result means the connection
// lives on; after -1 the caller ends it with TerminalSock.
int CHttpAgent::SendRequest(int slot) {
    CAutoLock guard(&m_lockRecord);
    HASH hash;
    int sock;
    {
        CAutoLock slots(&m_lockSlot);
        if (slot < 0 || slot >= m_count) return -1;
        hash = m_hashes[slot];
        sock = m_socks[slot];
    }
    AutoPtr<CAgentInfo> info = GetAgentInfo(hash);
    if (!info) return -1;
    info->status = 3;
    info->connected = true;
    info->lastActivity = TammGetTickCount();
    const std::string& request = info->request;
    // MSG_NOSIGNAL makes a write to a connection closed by the peer fail with EPIPE. Without it
    // SIGPIPE would by default end the process.
    ssize_t sent = send(sock, request.data(), request.size(), MSG_NOSIGNAL);
    int err = sent < 0 ? errno : 0;
    info->complete = false;
    // The masked copy of the request costs more than the send's own work: made only for a log.
    if (TammIsLogEnabled())
        TammWriteLog(0, "[%s] send(sendlen = %d,error = %d,sock_%d:%d):\n%s", hexOf(hash).c_str(), int(sent), err, sock,
                     info->sock, logText(request).c_str());
    if (sent < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
        TammWriteLog(4, "CHttpAgent send error %d %s\n", err, hexOf(hash).c_str());
        // A new connection keeps state 0 and POLLOUT, so Run calls again once the socket can take
        // data.
        return 1;
    }
    if (sent <= 0 || size_t(sent) != request.size()) return -1;  // a cut request cannot be resumed
    CAutoLock slots(&m_lockSlot);
    // slot is still the right index: RemoveSock needs m_lockRecord to move slots, and this call
    // holds it.
    m_states[slot] = 1;
    m_pollfds[slot].events = POLLIN;
    return int(sent);
}

// Serves a failed connect and a socket error alike; TerminalSock decides between another attempt
// and a failure record.
int CHttpAgent::OnConnectFail(int slot) {
    HASH hash;
    {
        CAutoLock slots(&m_lockSlot);
        if (slot < 0 || slot >= m_count) return -1;
        hash = m_hashes[slot];
    }
    if (!GetAgentInfo(hash)) return -1;
    TammWriteLog(4, "\nCHttpAgent::OnConnectFail ,%s\n", hexOf(hash).c_str());
    TerminalSock(&hash, false, false, true);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Slots and records

AutoPtr<CAgentInfo> CHttpAgent::GetAgentInfo(const HASH& hash) {
    // The lock covers the lookup and not the later use of the fields. The counted reference keeps
    // the record alive even if it is erased from the map meanwhile.
    CAutoLock guard(&m_lockRecord);
    auto it = m_mapAgent.find(hash);
    if (it == m_mapAgent.end()) return AutoPtr<CAgentInfo>();
    return it->second;
}

// The index stays valid only while the caller holds m_lockRecord or m_lockSlot. RemoveSock, which
// takes both, moves the last slot into a gap.
int CHttpAgent::GetSockIndex(const HASH& hash) {
    CAutoLock guard(&m_lockSlot);
    for (int i = 0; i < m_count; ++i)
        if (m_hashes[i] == hash) return i;
    return -1;
}

int CHttpAgent::CloseSockByHash(const HASH& hash) {
    CAutoLock records(&m_lockRecord);
    CAutoLock guard(&m_lockSlot);
    int slot = GetSockIndex(hash);
    return slot < 0 ? 0 : RemoveSock(slot);
}

// Closes the socket and fills the gap with the last slot: with three slots, removing 0 moves slot
// 2 to 0 and leaves two. Indexes read earlier are then out of date. The record itself stays in the
// map.
int CHttpAgent::RemoveSock(int slot) {
    CAutoLock records(&m_lockRecord);
    CAutoLock guard(&m_lockSlot);
    if (slot < 0 || slot >= m_count) return -1;
    close(m_socks[slot]);
    auto it = m_mapAgent.find(m_hashes[slot]);
    if (it != m_mapAgent.end()) {
        // With complete off AddRange cannot pick the closed connection for reuse, and lastActivity
        // 0 makes CheckTimeOut skip the record until a reconnect.
        it->second->complete = false;
        it->second->lastActivity = 0;
        it->second->sock = -1;
    }
    int last = m_count - 1;
    m_hashes[slot] = m_hashes[last];
    m_socks[slot] = m_socks[last];
    m_serials[slot] = m_serials[last];
    m_pollfds[slot] = m_pollfds[last];
    m_states[slot] = m_states[last];
    m_hashes[last].Clear();
    m_socks[last] = -1;
    m_pollfds[last].fd = -1;
    m_pollfds[last].events = 0;
    m_states[last] = 0;
    --m_count;
    return 0;
}

void CHttpAgent::ClearAllAgent() {
    std::map<HASH, AutoPtr<CAgentInfo>> gone;
    {
        CAutoLock guard(&m_lockRecord);
        // Swapped out under m_lockRecord and destroyed after its release. A record that some
        // caller still references lives until that reference goes.
        gone.swap(m_mapAgent);
    }
    CAutoLock buffers(&m_lockBuffer);
    gone.clear();
}

// ---------------------------------------------------------------------------------------------
// Results

namespace {
HASH HashOfRecord(const uint8_t* record) {
    HASH hash;
    std::memcpy(hash.data, record + offsetof(AgentMsg, hash), sizeof hash.data);
    return hash;
}
}  // namespace

// Copies the record with the pointer to its body in it, so the body now belongs to the queue. The
// count per hash lets IsDownloading see results that nobody has read.
void CHttpAgent::Push(const void* record, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    CAutoLock guard(&m_lockQueue);
    m_queue.emplace_back(bytes, bytes + length);
    if (length >= sizeof(AgentMsg)) ++m_unread[HashOfRecord(bytes)];
    // Runs with m_lockQueue held, so a sink must not wait here for a thread that calls GetMsg; the
    // two would block each other.
    if (IHttpAgentSink* sink = m_sink.load()) sink->OnAgentRecord();
}

void CHttpAgent::ReportRange(CAgentInfo* info, const HASH& hash, uint8_t result, bool withSize, bool timeout) {
    uint8_t id = info->kind == kAgentLiveHeader ? AGENGLIVEHEADER
                 : info->kind == kAgentLiveRange ? AGENTLIVERANGE
                                                 : AGENTRANGE;
    AgentRangeMsg msg;
    AgentInitMsg(msg, id, result, hash);
    CAutoLock buffers(&m_lockBuffer);
    msg.start = info->start;
    msg.end = info->end;
    // The buffer moves to the message and the record's pointer is cleared, so there is one owner
    // to free it. received keeps its value, but Read returns -1 for this download from here on.
    if (info->received > 0 || result == kAgentComplete) {
        msg.buffer = info->buffer;
        msg.received = info->received;
        info->buffer = nullptr;
        info->capacity = 0;
    }
    if (withSize) msg.size = info->size;
    bool live = info->kind == kAgentLiveHeader || info->kind == kAgentLiveRange;
    // A live download that ended with nothing carries its window fields only after a time-out. In
    // that case max goes along for a range but not for a header.
    if (live && (result != kAgentNothing || timeout)) {
        msg.oft = info->oft;
        msg.tt = info->tt;
        msg.idx = info->idx;
        msg.hl = info->hl;
        if (info->kind == kAgentLiveRange || !timeout) msg.max = info->max;
    }
    if (result == kAgentComplete && !msg.buffer) msg.buffer = AgentAllocBuffer(1);  // an empty range still hands a buffer
    Push(&msg, sizeof msg);
}

// Turns the end of a download into the record of its kind. Without a time-out or HTTP error the
// bytes decide for ranges, playlists and segments: none is kAgentNothing, as many as expected
// kAgentComplete, any other number kAgentPartial. The key frame and 302 kinds give kAgentPartial
// in each case. BodyTaken also uses this method for playlists and segments that succeeded.
void CHttpAgent::ReportFailure(CAgentInfo* info, const HASH& hash, bool timeout) {
    bool bytes = info->received > 0;
    uint8_t partial = bytes ? (info->received == info->expected ? kAgentComplete : kAgentPartial) : kAgentNothing;
    switch (info->kind) {
    case kAgentTaskRange: {
        uint8_t result = timeout ? (bytes ? kAgentPartial : kAgentNothing) : partial;
        if (!timeout && info->httpError) result = kAgentHttpError;
        ReportRange(info, hash, result, true, timeout);
        TammWriteLog(5, "push AGENTRANGE msg, start=%llu,len=%u\n", (unsigned long long)info->start,
                     unsigned(info->received));
        break;
    }
    case kAgentM3u8: {
        AgentM3u8Msg msg;
        // Unlike a task range, a playlist that timed out is kAgentPartial even if no byte came;
        // the message then has no buffer.
        uint8_t result = timeout ? kAgentPartial : partial;
        if (!timeout && info->httpError) result = kAgentHttpError;
        AgentInitMsg(msg, AGENTM3U8, result, hash);
        TammStrcpyS(msg.url, sizeof msg.url, info->url.substr(0, sizeof msg.url - 1).c_str());
        CAutoLock buffers(&m_lockBuffer);
        // After an HTTP error the bytes stay with the record and are freed with it.
        if (bytes && result != kAgentHttpError) {
            msg.buffer = info->buffer;
            msg.received = info->received;
            info->buffer = nullptr;
        }
        Push(&msg, sizeof msg);
        TammWriteLog(0, "push %s AGENTM3U8 msg,ret = %d\n", logText(info->url).c_str(), int(result));
        break;
    }
    case kAgentM3u8Ts: {
        AgentM3u8TsMsg msg;
        uint8_t result = timeout ? kAgentPartial : partial;
        if (!timeout && info->httpError) result = kAgentHttpError;
        AgentInitMsg(msg, AGENTM3U8TS, result, hash);
        // The name is the text behind the last slash, query included, by the same rule as in
        // ReadByName.
        size_t last = info->url.rfind('/');
        std::string name = last == std::string::npos ? std::string() : info->url.substr(last + 1);
        TammStrcpyS(msg.name, sizeof msg.name, name.substr(0, sizeof msg.name - 1).c_str());
        CAutoLock buffers(&m_lockBuffer);
        if (bytes && result != kAgentHttpError) {
            msg.buffer = info->buffer;
            msg.received = info->received;
            info->buffer = nullptr;
        }
        msg.start = info->start;
        msg.size = info->size;
        Push(&msg, sizeof msg);
        TammWriteLog(0, "push %s AGENTM3U8TS msg,downlen = %lld,filesize = %lld\n", name.c_str(),
                     (long long)info->received, (long long)info->size);
        break;
    }
    case kAgentKeyFrame: {
        AgentKeyFrameMsg msg;
        AgentInitMsg(msg, AGENTKEYFRAME, kAgentPartial, hash);
        msg.keyFrame = -1;
        Push(&msg, sizeof msg);
        TammWriteLog(0, "push AGENTKEYFRAME msg,fail\n");
        break;
    }
    case kAgent302: {
        Agent302Msg msg;
        AgentInitMsg(msg, AGENT302REQUEST, kAgentPartial, hash);
        Push(&msg, sizeof msg);
        TammWriteLog(0, timeout ? "push AGENT302REQUEST msg,timeout\n" : "push AGENT302REQUEST msg,fail\n");
        break;
    }
    case kAgentLiveHeader:
    case kAgentLiveRange: {
        uint8_t result = timeout ? (bytes ? kAgentPartial : kAgentNothing) : partial;
        ReportRange(info, hash, result, timeout, timeout);
        TammWriteLog(5, "push AGENTLIVERANGE msg, start=%llu,len=%u\n", (unsigned long long)info->start,
                     unsigned(info->received));
        break;
    }
    default:
        break;  // never connected: nothing to report
    }
}

// Closes the connection, then reconnects or gives up. A retry needs both stop flags off, retries
// left, no saved response, no byte received and nothing reported, and the agent must be running.
// Giving up queues a failure unless a result went out before, and erases the record. The result is
// true only when a new connection was started.
bool CHttpAgent::TerminalSock(const HASH* hash, bool stop, bool stop2, bool /*connectFailure*/) {
    if (!hash) return false;
    CAutoLock guard(&m_lockRecord);
    AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
    if (!info) return false;
    TammWriteLog(5, "#####del task in CHttpAgent::TerminalSock %s\n", hexOf(*hash).c_str());
    CloseSockByHash(*hash);
    if (!stop && !stop2 && info->retries < kAgentMaxRetries && !info->responseSaved && info->received == 0 &&
        !info->reported && m_stop.load() == 0) {
        if (ReConnect(*hash) == 0) {
            // Redirects count too, as they are followed through this path, so a chain of them
            // comes to an end.
            ++info->retries;
            return true;
        }
        CloseSockByHash(*hash);
    }
    if (!info->reported) {
        info->reported = true;
        ReportFailure(info.Get(), *hash, false);
    }
    m_mapAgent.erase(*hash);
    return false;
}

// Drops stalled downloads, at most once a second. The limits are kAgentIdleMs without activity,
// which also closes an idle connection kept for reuse; maxDownloadSec from connectTime for the
// whole download; and kAgentConnectMs for the connect. There is no retry here: an unreported
// download is reported as timed out and removed.
void CHttpAgent::CheckTimeOut() {
    CAutoLock guard(&m_lockRecord);
    uint64_t now = TammGetTickCount();
    if (now - m_lastTimeOut < 1000) return;
    std::vector<HASH> expired;
    for (auto& [hash, info] : m_mapAgent) {
        if (info->lastActivity == 0) continue;
        const char* hex = nullptr;
        std::string text = hexOf(hash);
        hex = text.c_str();
        bool gone = false;
        if (now - info->lastActivity >= kAgentIdleMs) {
            TammWriteLog(0, "[%s] no more range request for %usec, close socket\n", hex, 10u);
            gone = true;
        } else if (!info->complete && now >= info->connectTime + uint64_t(info->maxDownloadSec) * 1000) {
            TammWriteLog(0, "[%s] recv or connect timeout(>=%usec), close socket\n", hex,
                         secondsSince(info->connectTime, now));
            gone = true;
        } else if (!info->connected && !info->complete && now >= info->connectTime + kAgentConnectMs) {
            TammWriteLog(0, "[%s] connect timeout(>=%usec), close socket\n", hex, secondsSince(info->connectTime, now));
            gone = true;
        }
        if (!gone) continue;
        if (!info->reported) {
            info->reported = true;
            ReportFailure(info.Get(), hash, true);
        }
        // Removed after the loop, since erasing inside it would invalidate the iterator the loop
        // stands on.
        expired.push_back(hash);
    }
    for (auto& hash : expired) {
        CloseSockByHash(hash);
        m_mapAgent.erase(hash);
    }
    m_lastTimeOut = now;
}

// ---------------------------------------------------------------------------------------------
// Responses

void CHttpAgent::Account(const HASH& hash, uint32_t kind, int32_t n) {
    if (n <= 0) return;
    IHttpAgentSink* sink = m_sink.load();
    // Deferred because OnData holds m_lockRecord and these calls enter other components. The
    // values are captured by copy, as the record may be gone by then.
    Defer([hash, kind, n, sink] {
        KEY zero;
        if (sink) sink->AddDownBytes(n);
        CSpeedCounter::Instance()->AddRecord(&hash, &zero, n, CSpeedCounter::DownloadExpiry);
        // Kinds up to kAgentM3u8Ts are counted through the sink, if there is one; live headers and
        // ranges are counted on their channel.
        if (kind <= kAgentM3u8Ts) {
            if (sink) sink->AddTaskDownloadBytes(hash, zero, n);
        } else if (kind == kAgentLiveHeader || kind == kAgentLiveRange) {
            CChannelMgrInterface::Instance()->AddDownloadBytes(hash, zero, n);
        }
    });
}

// Tells how many of n bytes the body may still take and makes the buffer large enough for them
// plus one. The caller must hold m_lockBuffer, as the buffer can move. 0 means there is no room
// left in the body, -1 that the allocation failed.
int64_t CHttpAgent::BodyRoom(CAgentInfo* info, int64_t n) {
    int64_t cap = BodyCap(info->kind, info->start, info->end);
    int64_t want = info->expected == kAgentNoLength ? cap : info->expected;
    int64_t room = want - info->received;
    if (room <= 0 || n <= 0) return 0;
    n = std::min(n, room);
    int64_t need = info->received + n + 1;
    if (!info->buffer || need > info->capacity) {
        // A known length is allocated once, as expected + 1. An unknown one grows by doubling: if
        // 65537 bytes are needed and capacity is 65536, the new size is 131072, but not above cap
        // + 1.
        int64_t capacity = info->expected == kAgentNoLength
                               ? std::min(std::max(need, std::max<int64_t>(info->capacity * 2, kFirstBufferBytes)), cap + 1)
                               : info->expected + 1;
        uint8_t* grown = AgentAllocBuffer(size_t(capacity));
        if (!grown) return -1;
        if (info->buffer) std::memcpy(grown, info->buffer, size_t(info->received));
        AgentFreeBuffer(info->buffer);
        info->buffer = grown;
        info->capacity = capacity;
    }
    return n;
}

int64_t CHttpAgent::StoreBody(CAgentInfo* info, const uint8_t* data, int64_t n) {
    CAutoLock buffers(&m_lockBuffer);
    // Cuts off what lies beyond the body: with 100 bytes expected and 90 stored, 30 new bytes
    // leave 10 to copy.
    n = BodyRoom(info, n);
    if (n <= 0) return n;
    std::memcpy(info->buffer + info->received, data, size_t(n));
    info->received += n;
    return n;
}

int64_t CHttpAgent::ReceiveBody(CAgentInfo* info, int sock, bool& closed, bool& wouldBlock) {
    // Held for the whole pass, so Read on another thread cannot copy from a buffer that BodyRoom
    // is replacing.
    CAutoLock buffers(&m_lockBuffer);
    int64_t taken = 0;
    for (;;) {
        int64_t room = BodyRoom(info, int64_t(kAgentRecvChunk));
        if (room < 0) return -1;
        if (room == 0) break;
        ssize_t n = recv(sock, info->buffer + info->received, size_t(room), 0);
        if (n > 0) {
            info->received += n;
            taken += n;
            continue;
        }
        if (n == 0) {
            TammWriteLog(1, "OnData recv error %d, connection closed\n", 0);
            closed = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Reported only if this pass took nothing. It lets OnData tell a socket that is merely
            // empty from one that is closed, as taken is 0 in both cases.
            wouldBlock = taken == 0;
            break;
        }
        return -1;  // what this pass took stays in the buffer for the failure report
    }
    return taken;
}

// Handles one readable event: first the head, which may take several events, then the body. A
// negative result makes Run end the connection through TerminalSock, which retries or reports; 0
// and more keep it open.
int CHttpAgent::OnData(int slot) {
    CAutoLock guard(&m_lockRecord);
    HASH hash;
    int sock;
    {
        CAutoLock slots(&m_lockSlot);
        if (slot < 0 || slot >= m_count) return -1;
        hash = m_hashes[slot];
        sock = m_socks[slot];
    }
    AutoPtr<CAgentInfo> ref = GetAgentInfo(hash);
    if (!ref) {
        TammWriteLog(1, "OnData GetAgentInfo false\n");
        return -1;
    }
    CAgentInfo* info = ref.Get();
    const std::string hex = TammIsLogEnabled() ? hexOf(hash) : std::string();  // for log lines only
    static thread_local std::vector<uint8_t> chunk(kAgentRecvChunk);
    uint8_t* buf = chunk.data();

    bool closed = false, wouldBlockFirst = false;
    // With the head known the body is received straight into the download's buffer, never past
    // the expected body, so that a following response on the connection stays unread.
    if (info->headKnown && bodyKind(info->kind) && !(info->kind <= kAgentM3u8Ts && !info->buffer && info->reported)) {
        int64_t taken = ReceiveBody(info, sock, closed, wouldBlockFirst);
        if (taken < 0) return -1;
        // No byte and no block means that the peer closed, or that a finished download's
        // connection became readable again. Both end the connection.
        if (taken == 0) return wouldBlockFirst ? 0 : -1;
        return BodyTaken(info, hash, taken, closed, hex);
    }

    // Without the head: one receive, small enough that a long body mostly goes straight into
    // its buffer afterwards (a head split across receives is joined below).
    size_t got = 0;
    for (;;) {
        size_t limit = info->headKnown ? kAgentRecvChunk - got : kAgentHeadRecv;
        if (info->headKnown) {
            int64_t cap = info->expected == kAgentNoLength ? BodyCap(info->kind, info->start, info->end) + 1
                                                           : info->expected;
            int64_t left = cap - info->received - int64_t(got);
            if (left <= 0) break;
            limit = std::min<size_t>(limit, size_t(left));
        }
        if (limit == 0) break;
        ssize_t n = recv(sock, buf + got, limit, 0);
        if (n > 0) {
            got += size_t(n);
            if (!info->headKnown) break;  // one receive for the head
            continue;
        }
        if (n == 0) {
            TammWriteLog(1, "OnData recv error %d, connection closed\n", 0);
            closed = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (got == 0) wouldBlockFirst = true;
            break;
        }
        return -1;
    }
    if (got == 0) return wouldBlockFirst ? 0 : -1;

    const uint8_t* body = buf;
    int64_t bodyBytes = int64_t(got);
    bool headNow = false;
    if (!info->headKnown) {
        info->head.append(reinterpret_cast<const char*>(buf), got);
        CAgentReplyHead head;
        int parsed = ParseAgentReplyHead(info->head.data(), info->head.size(), head);
        if (parsed == 0) return closed ? -1 : 0;  // a head split across segments: wait for the rest
        if (parsed < 0) {
            TammWriteLog(1, "[%s] bad response head\n", hex.c_str());
            return -1;
        }
        if (TammIsLogEnabled()) {
            std::string headText = info->head.substr(0, std::min<size_t>(head.headLength, 1023));
            TammWriteLog(0, "[%s] recv:\n%s\n\n", hex.c_str(), logText(headText).c_str());
        }
        // responseSaved bars a retry in TerminalSock, so an answer stored here is final for the
        // request.
        auto save = [&]() {
            info->savedResponse = info->head.substr(0, kAgentSavedResponseMax);
            info->responseSaved = true;
        };

        // Only plain-http targets (or a path on the current host) are followed.
        bool usable = head.redirect &&
                      (startsWithNoCase(head.location, "http://") || (!head.location.empty() && head.location[0] == '/'));
        if (usable) {
            TammWriteLog(0, "recv 302 : %s\n", logText(head.location).c_str());
            bool absolute = startsWithNoCase(head.location, "http://");
            if (absolute) {
                // Catches a private IP written in the URL itself; a name is checked in
                // OpenConnection once it is resolved.
                uint32_t dotted = dottedHostOf(head.location);
                if (dotted != 0 && IsPrivateIp(dotted) && !allowPrivateTargets()) {
                    TammWriteLog(1, "[%s] redirect to private address refused\n", hex.c_str());
                    info->responseSaved = true;
                    return -1;
                }
            }
            if (head.location.size() >= kAgentTextMax) {
                info->responseSaved = true;  // too long to hand over or follow
                return -1;
            }
            if (info->kind == kAgent302) {
                // For this kind the target is the result. With reported and responseSaved set,
                // TerminalSock does not follow the redirect and reports nothing more.
                info->reported = true;
                save();
                Agent302Msg msg;
                AgentInitMsg(msg, AGENT302REQUEST, kAgentComplete, hash);
                TammStrcpyS(msg.target, sizeof msg.target, head.location.c_str());
                Push(&msg, sizeof msg);
                TammWriteLog(0, "%s 302 location %s\n", logText(info->url).c_str(), logText(head.location).c_str());
            }
            // url keeps what the caller asked for, and requestUrl takes the target without its
            // scheme, from which ReConnect builds the next request.
            info->requestUrl = absolute ? head.location.substr(7) : head.location;
            info->redirected = absolute;
            return -1;  // the retry connects to the new URL
        }
        if (!head.success) {
            // ReportFailure turns this into kAgentHttpError for task ranges, playlists and
            // segments.
            if (head.httpError) info->httpError = 1;
            if (info->kind == kAgentLiveHeader || info->kind == kAgentKeyFrame || info->kind == kAgentLiveRange) {
                if (head.httpError && head.HasWindow()) {
                    // The live window is news even in an error answer.
                    uint64_t oft = uint64_t(head.oft), tt = uint64_t(head.tt);
                    int32_t idx = int32_t(head.idx), max = int32_t(head.max);
                    // The window is captured by value, since the record may be erased before the
                    // call runs. UpdateBitField comes after the four setters and gets tt narrowed
                    // to 32 bits.
                    Defer([hash, oft, tt, idx, max] {
                        CChannelMgrInterface* mgr = CChannelMgrInterface::Instance();
                        mgr->SetHeadOffset(hash, &oft);
                        mgr->SetHeadTime(hash, &tt);
                        mgr->SetHeadIndex(hash, &idx);
                        mgr->SetMaxIdx(hash, &max);
                        mgr->UpdateBitField(hash, 0, int32_t(tt), idx, max, true, false);
                    });
                }
                save();
                return -1;
            }
            if (info->kind == kAgent302) {
                // An error status is a failed attempt (the next one follows); any other answer
                // without a redirect means the service has no CDN for the stream.
                info->reported = true;
                save();
                Agent302Msg msg;
                AgentInitMsg(msg, AGENT302REQUEST, head.httpError ? kAgentPartial : kAgentNothing, hash);
                Push(&msg, sizeof msg);
                return -1;
            }
            save();
            return -1;
        }
        if (info->kind == kAgent302) {
            info->reported = true;
            save();
            Agent302Msg msg;
            AgentInitMsg(msg, AGENT302REQUEST, kAgentNothing, hash);
            Push(&msg, sizeof msg);
            return -1;
        }
        if (info->kind == kAgentKeyFrame) {
            if (head.codeZero && head.hasKeyFrame) {
                AgentKeyFrameMsg msg;
                AgentInitMsg(msg, AGENTKEYFRAME, kAgentComplete, hash);
                msg.keyFrame = head.keyFrame;
                info->reported = true;
                Push(&msg, sizeof msg);
                TammWriteLog(0, "push AGENTKEYFRAME msg,keyframe = %d\n", head.keyFrame);
            }
            return -1;  // no code 0: unreported, so asked again within the retry budget
        }
        info->expected = info->headerLength = head.hasContentLength ? head.contentLength : kAgentNoLength;
        // For a range the length covers just the part sent, so start is added: start 1000 and 500
        // bytes give a size of 1500. A total named in the head replaces this.
        info->size = (head.hasContentLength ? head.contentLength : 0) + info->start;
        if (head.hasTotal) info->size = head.total;
        bool live = info->kind == kAgentLiveHeader || info->kind == kAgentLiveRange;
        if (live) {
            info->tt = head.tt;
            info->oft = head.oft;
            info->idx = head.idx;
            info->hl = head.hl;
            info->max = head.hasMax ? head.max : 0;
            // A live header answer with a Content-Length of 0 takes its length from hl instead.
            if (info->kind == kAgentLiveHeader && info->expected == 0) info->expected = info->size = head.hl;
        }
        int64_t cap = BodyCap(info->kind, info->start, info->end);
        // Refused before a buffer exists, since BodyRoom would allocate the full announced length
        // at once.
        if (info->expected != kAgentNoLength && info->expected > cap) {
            TammWriteLog(1, "[%s] body of %lld bytes refused (at most %lld)\n", hex.c_str(), (long long)info->expected,
                         (long long)cap);
            info->expected = 0;
            save();
            return -1;
        }
        // An open-ended range had no length in AddRange and got the 5-second floor. Now the
        // allowance follows the size: 3276800 bytes give 200 seconds, still counted from
        // connectTime.
        if (info->end == 0) {
            info->maxDownloadSec = maxSeconds(info->size);
            TammWriteLog(0, "http contentlen = %lld,change maxdowntime %d sec\n", (long long)info->size,
                         int(info->maxDownloadSec));
        }
        info->headKnown = headNow = true;
        size_t inHead = info->head.size();
        // If 200 bytes came earlier and 1000 now, with a head of 300, the joined text is 1200 and
        // 900 of it are body, starting at buf + 100. Earlier receives held no body byte, or the
        // head would have been complete then.
        size_t bodyInHead = inHead - head.headLength;
        // The body bytes that came with the head are the tail of this call's bytes.
        body = buf + (got - bodyInHead);
        bodyBytes = int64_t(bodyInHead);
        info->head.resize(head.headLength);
    }

    const bool bodyFollows = headNow && !closed && info->expected != kAgentNoLength && info->expected > 0;
    // An empty live range goes on, because BodyTaken has to report it: 0 received equals 0
    // expected.
    if (bodyBytes == 0 && !bodyFollows && !(info->kind == kAgentLiveRange && info->expected == 0))
        return closed ? -1 : 0;
    if (info->kind < kAgentTaskRange || info->kind > kAgentLiveRange || info->kind == kAgentKeyFrame) {
        TammWriteLog(0, "******find a unknow agent %d , i %d, hash %s,pos %llu*******\n", int(info->kind), slot,
                     logText(info->url).c_str(), (unsigned long long)info->start);
        return 0;
    }
    if (info->kind == kAgentLiveHeader)
        TammWriteLog(0, "+++ CHttpAgent recv live header rsp:oft< %lld >,tt< %lld >,idx< %u >,hl< %d > +++\n",
                     (long long)info->oft, (long long)info->tt, info->idx, int(info->hl));
    // The result has gone out together with its buffer, so further bytes have no place to go.
    if (info->kind <= kAgentM3u8Ts && !info->buffer && info->reported) return -1;
    int64_t taken = StoreBody(info, body, bodyBytes);
    if (taken < 0) return -1;
    // The rest of a body that came behind its head is read in the same pass.
    if (bodyFollows && info->received < info->expected) {
        bool wouldBlock = false;
        int64_t more = ReceiveBody(info, sock, closed, wouldBlock);
        if (more < 0) return -1;
        taken += more;
    }
    return BodyTaken(info, hash, taken, closed, hex);
}

// Counts the bytes and, when the body is full, reports it and sets complete, which lets AddRange
// reuse the connection. A body without a length is never done by this test: it ends when the peer
// closes or at the cap, and TerminalSock then reports what came as kAgentPartial.
int CHttpAgent::BodyTaken(CAgentInfo* info, const HASH& hash, int64_t taken, bool closed, const std::string& hex) {
    Account(hash, info->kind, int32_t(taken));
    info->lastActivity = TammGetTickCount();
    bool done = info->expected != kAgentNoLength && info->received == info->expected;
    if (done && !info->reported) {
        info->reported = true;
        info->complete = true;
        if (info->kind == kAgentTaskRange || info->kind == kAgentLiveHeader || info->kind == kAgentLiveRange) {
            ReportRange(info, hash, kAgentComplete, true, false);
            TammWriteLog(5, "CHttpAgent recv live range push %s msg, start=%llu,len=%llu,type = %d\n",
                         info->kind == kAgentLiveHeader ? "AGENGLIVEHEADER" : "AGENTLIVERANGE",
                         (unsigned long long)info->start, (unsigned long long)info->received, int(info->kind));
        } else {
            // Playlists and segments report with the failure forms' fields, result 0.
            bool keep = info->httpError;
            // Cleared for the call, because ReportFailure would otherwise choose kAgentHttpError
            // for a body that arrived in full.
            info->httpError = 0;
            ReportFailure(info, hash, false);
            info->httpError = keep;
        }
    }
    if (!done && info->expected == kAgentNoLength && info->received >= BodyCap(info->kind, info->start, info->end)) {
        TammWriteLog(1, "[%s] body without length passed %lld bytes\n", hex.c_str(), (long long)info->received);
        return -1;
    }
    return closed && !done ? -1 : int(taken);
}

// ---------------------------------------------------------------------------------------------
// Operations

int CHttpAgent::StopAgent(const HASH* hash) {
    TerminalSock(hash, true, false, false);
    return 0;
}

int CHttpAgent::RemoveAgent(const HASH* hash) { return StopAgent(hash); }

// position counts in the file, not in the buffer. With start 1000 and 500 bytes received, position
// 1200 and length 1000 copy 300 bytes from buffer offset 200. At or past the received end the
// result is 0; -1 also covers a buffer that has gone out with a result record.
int CHttpAgent::Read(const HASH* hash, uint8_t* buffer, int32_t length, int64_t position) {
    if (!hash || !buffer || length <= 0) return -1;
    AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
    if (!info) return -1;
    CAutoLock buffers(&m_lockBuffer);
    if (!info->buffer) return -1;
    if (position < info->start) return -1;  // nothing before the download's first byte
    int64_t endPos = info->start + info->received;
    if (position >= endPos) return 0;
    int64_t n = std::min<int64_t>(length, endPos - position);
    std::memcpy(buffer, info->buffer + (position - info->start), size_t(n));
    TammWriteLog(0, "HttpAgent Read pos = %lld,len = %d,copy = %d\n", (long long)position, int(length), int(n));
    return int(n);
}

int CHttpAgent::ReadTaskData(const HASH* hash, uint8_t* buffer, int32_t length, int64_t position) {
    if (!hash) return -1;
    AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
    // Keeps a live or playlist download under the same hash from being read as task data.
    if (!info || info->kind != kAgentTaskRange) return -1;
    return Read(hash, buffer, length, position);
}

int CHttpAgent::ReadByName(const HASH* hash, const char* name, uint8_t* buffer, int32_t length, int64_t position) {
    if (!hash || !name) return -1;
    AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
    if (!info) return -1;
    size_t last = info->url.rfind('/');
    if (last == std::string::npos || info->url.substr(last + 1) != name) return -1;
    return Read(hash, buffer, length, position);
}

int64_t CHttpAgent::GetFileSizeByName(const HASH* hash, const char* name) {
    if (!hash || !name) return 0;
    AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
    if (!info) return 0;
    size_t last = info->url.rfind('/');
    return (last != std::string::npos && info->url.substr(last + 1) == name) ? info->size : 0;
}

// Takes the oldest record. The body it points to becomes the caller's to free. If the buffer is
// too small the result is false and the record stays in front, so the reader gets no further
// without a larger one.
bool CHttpAgent::GetMsg(uint8_t* buffer, int32_t* length) {
    if (!buffer || !length) return false;
    CAutoLock guard(&m_lockQueue);
    if (m_queue.empty()) return false;
    const std::vector<uint8_t>& record = m_queue.front();
    if (*length < 0 || record.size() > size_t(*length)) return false;
    std::memcpy(buffer, record.data(), record.size());
    *length = int32_t(record.size());
    if (record.size() >= sizeof(AgentMsg)) {
        auto it = m_unread.find(HashOfRecord(record.data()));
        // An entry at zero is erased, because IsDownloading tests whether the hash is present and
        // not its count.
        if (it != m_unread.end() && --it->second <= 0) m_unread.erase(it);
    }
    m_queue.pop_front();
    return true;
}

size_t CHttpAgent::QueuedMsgCount() {
    CAutoLock guard(&m_lockQueue);
    return m_queue.size();
}

// Returns a tenth of what AddSpeedBytes has added up. Equal received and expected counts give 0,
// which covers a finished download and also a new one whose head has not come, where both are 0.
int64_t CHttpAgent::GetSpeed(const HASH* hash) {
    if (!hash) return 0;
    CAutoLock guard(&m_lockRecord);  // the agent's thread writes the record under it
    AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
    if (!info || info->received == info->expected) return 0;
    return info->byteCounter / 10;
}

// Shows progress and not a result: a finished download gives 0, just like an unknown hash.
int64_t CHttpAgent::GetDownloadedLen(const HASH* hash) {
    if (!hash) return 0;
    CAutoLock guard(&m_lockRecord);  // the agent's thread writes the record under it
    AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
    if (!info || info->received == info->expected) return 0;
    return info->received;
}

int64_t CHttpAgent::GetFileSize(const HASH* hash) {
    if (!hash) return 0;
    CAutoLock guard(&m_lockRecord);  // the agent's thread writes the record under it
    AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
    return info ? info->size : 0;
}

int64_t CHttpAgent::GetHttpFileSize(const HASH* hash) { return GetFileSize(hash); }

// The text is copied without a terminator, so the caller must go by the returned length and offer
// room for kAgentSavedResponseMax bytes. 0 means that nothing was saved or buffer is null, -1 that
// there is no record.
int CHttpAgent::GetErrorResponse(const HASH* hash, char* buffer) {
    if (!hash) return -1;
    CAutoLock guard(&m_lockRecord);
    AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
    if (!info) return -1;
    if (info->savedResponse.empty() || !buffer) return 0;
    std::memcpy(buffer, info->savedResponse.data(), info->savedResponse.size());
    return int(info->savedResponse.size());
}

void CHttpAgent::AddSpeedBytes(const HASH* hash, int32_t count) {
    if (!hash) return;
    CAutoLock guard(&m_lockRecord);
    AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
    if (info) info->byteCounter += count;
}

bool CHttpAgent::IsExist(const HASH* hash) { return hash && GetAgentInfo(*hash); }

// Stays true until the result has been read. Setting reported and pushing the result happen in one
// hold of m_lockRecord, so a download seen here as reported is already counted in m_unread, unless
// GetMsg has taken it.
bool CHttpAgent::IsDownloading(const HASH* hash) {
    if (!hash) return false;
    {
        CAutoLock guard(&m_lockRecord);
        AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
        if (info && !info->reported) return true;
    }
    // Reported, but its result not yet taken by the pool (the two locks are never nested here).
    CAutoLock queue(&m_lockQueue);
    return m_unread.count(*hash) > 0;
}

int CHttpAgent::GetRangeInfo(const HASH* hash, RangeInfo* out) {
    if (!hash) return -1;
    CAutoLock guard(&m_lockRecord);
    AutoPtr<CAgentInfo> info = GetAgentInfo(*hash);
    if (!info) return -1;
    // With a null out the call is a plain test for a record.
    if (out) {
        out->start = info->start;
        // Both ends belong to the range: 0-99 is 100 bytes.
        out->length = info->end - info->start + 1;
        out->received = info->received;
        out->status = info->status;
        out->size = info->size;
    }
    return 0;
}

int CHttpAgent::AddTaskRange(const HASH* hash, const char* url, const char* referer, int64_t start, int64_t length) {
    if (!hash || !url || !*url || start < 0 || length < 1 || length > kAgentTaskRangeMax) return -1;
    std::string text = url;
    std::string rest = text.size() > 7 ? text.substr(7) : std::string();
    int result = AddRange(rest, *hash, start, start + length - 1, kAgentTaskRange, referer ? referer : "", false);
    // AddRange can fail before it touches an older record of this hash. Stopping here makes sure
    // that no earlier download runs on after a failed call.
    if (result != 1) StopAgent(hash);
    return result;
}

int CHttpAgent::AddM3u8Ts(const HASH* hash, const M3u8TsRequest& request) {
    if (!hash || !startsWithNoCase(request.url, "http://")) return -1;
    int64_t start = request.start;
    if (start < 0 || request.length > uint32_t(kAgentTaskRangeMax)) return -1;
    // end is inclusive: start 0 and length 500 give 0-499. With start and length both 0 it is 0,
    // and BuildRequest then asks for the whole file.
    int64_t end = start + int64_t(request.length) > 0 ? start + int64_t(request.length) - 1 : 0;
    uint32_t kind = request.segment ? kAgentM3u8Ts : kAgentM3u8;
    // wholeUrl keeps the scheme in the record's url, which the playlist message repeats, and rules
    // out reuse of an open connection.
    int result = AddRange(request.url, *hash, start, end, kind, request.referer, true);
    if (result != 1) {
        TerminalSock(hash, true, false, false);
        return -1;
    }
    return 1;
}

// A hash has one record, so asking for a range while the header is still under way ends the header
// download. A header that is complete can pass its connection on to the range.
int CHttpAgent::AddLiveRange(const HASH* hash, const char* url, int64_t start, int64_t end, int32_t kind) {
    if (!hash || !url || !*url || start < 0 || end < 0) return -1;
    if (kind != kAgentLiveHeader && kind != kAgentKeyFrame && kind != kAgentLiveRange) return -1;
    int result = AddRange(url, *hash, start, end, uint32_t(kind), "", false);
    if (result != 1) StopAgent(hash);
    return result;
}

int CHttpAgent::Add302Request(const HASH* hash, const char* url) {
    if (!hash || !url || !*url) return -1;
    // The 0, 0 range is not sent, as BuildRequest writes no Range line for this kind. The answer
    // comes as an AGENT302REQUEST record, with the target if the server redirected.
    int result = AddRange(url, *hash, 0, 0, kAgent302, "", false);
    if (result != 1) StopAgent(hash);
    return result;
}
