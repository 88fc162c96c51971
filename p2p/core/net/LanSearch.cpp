/*
 * Finds peers on the local network by multicasting a search for a hash and handling the answers,
 * and answers the searches of others for hashes held here. Open prepares two sockets: one hears
 * the group, the other sends everything and receives the answers. SearchHash records the hash in
 * m_asked before it sends; HandleOne reads a datagram from each socket and passes it to OnSearch
 * or OnAnswer, which reach the engine through the hooks. m_socketLock guards use of the
 * descriptors, m_lock the search records and the answer and connect limits.
 */
#include "p2p/core/net/LanSearch.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/base/thread.h"

namespace lan {
namespace {

constexpr std::string_view kSearchLine = "REZADIRAZE-LAN-SEARCH * HTTP/1.1";

// Takes the first "HASH:" and needs 40 hex digits right after it; what follows them is not looked
// at. The npos test must come first, because the size arithmetic means nothing without a match.
bool ReadHash(std::string_view text, HASH& out) {
    size_t at = text.find("HASH:");
    if (at == std::string_view::npos || text.size() - at - 5 < 40) return false;
    char hex[41] = {};
    std::memcpy(hex, text.data() + at + 5, 40);
    for (int i = 0; i < 40; ++i)
        if (!isxdigit((unsigned char)hex[i])) return false;
    HexToHash(hex, out);
    return true;
}

}  // namespace

bool ParseSearch(const char* data, size_t length, HASH& out) {
    std::string_view text(data, std::min(length, kDatagramMax));
    return text.find(kSearchLine) != std::string_view::npos && ReadHash(text, out);
}

// A text with the search line is refused even if it also looks like an answer: a search whose hash
// is malformed fails ParseSearch and ends up here. Only the hash is required. A missing address or
// port stays 0, and both are kept in network byte order.
bool ParseAnswer(const char* data, size_t length, Answer& out) {
    std::string_view text(data, std::min(length, kDatagramMax));
    if (text.find(kSearchLine) != std::string_view::npos || text.find("HTTP/1.1 200 OK") == std::string_view::npos)
        return false;
    if (!ReadHash(text, out.hash)) return false;
    std::memset(out.id, 0, sizeof out.id);
    size_t at = text.find("ID:");
    // The 20 bytes after "ID:" as they are, but only bytes that arrived.
    if (at != std::string_view::npos) std::memcpy(out.id, text.data() + at + 3, std::min<size_t>(20, text.size() - at - 3));
    out.ip = 0;
    at = text.find("IP:");
    if (at != std::string_view::npos) {
        char ip[16] = {};
        // Fifteen characters hold the longest dotted address, and the sixteenth byte stays zero as
        // the terminator. The text is cut at the line end, as inet_addr would otherwise be handed
        // the start of the next field.
        std::memcpy(ip, text.data() + at + 3, std::min<size_t>(15, text.size() - at - 3));
        ip[strcspn(ip, "\r\n")] = 0;
        out.ip = inet_addr(ip);
    }
    out.port = 0;
    at = text.find("PORT:");
    if (at != std::string_view::npos) {
        unsigned value = 0;
        // Reads at most six digits, so `value` cannot overflow, and stops at the first other
        // character: "PORT:6881" followed by a line end gives 6881.
        for (size_t i = at + 5; i < text.size() && i < at + 11 && isdigit((unsigned char)text[i]); ++i)
            value = value * 10 + unsigned(text[i] - '0');
        out.port = htons(uint16_t(value));
    }
    return true;
}

std::string BuildSearch(const HASH& hash) {
    return std::string(kSearchLine) + "\r\nHASH:" + HashToHex(hash) + "\r\n\r\n";
}

// `ip` is in network byte order but `portHost` in host order, since it is printed as a number. The
// id need not end in a zero byte, so it is first copied into a string of at most 20 bytes; an id
// with a zero byte inside is sent only up to that byte.
std::string BuildAnswer(const HASH& hash, const uint8_t id[20], uint32_t ip, uint16_t portHost) {
    char ipText[16];
    IpToStr(ip, ipText);
    char text[kDatagramMax];
    snprintf(text, sizeof text, "HTTP/1.1 200 OK\r\nHASH:%s\r\nID:%.20s\r\nIP:%.15s\r\nPORT:%d\r\n\r\n",
             HashToHex(hash).c_str(), std::string(reinterpret_cast<const char*>(id), strnlen(reinterpret_cast<const char*>(id), 20)).c_str(),
             ipText, int(portHost));
    return text;
}

// The ids are raw 20-byte arrays, so they are copied into zeroed 21-byte buffers to be read as
// text. The order of the tests matters: a peer at 50 gives 1 and one at 57 gives 2 before the
// encryption test is reached. Class 4 needs both sides to pass IsEncryptVersion; everything else
// is 3.
int VersionClass(const uint8_t peerId[20], const uint8_t ownId[20]) {
    char peer[21] = {}, own[21] = {};
    std::memcpy(peer, peerId, 20);
    std::memcpy(own, ownId, 20);
    const int theirs = int(ParseDecimalRange(peer, 4, 7)), ours = int(ParseDecimalRange(own, 4, 7));
    if (theirs >= 45 && theirs <= 56) return 1;
    if (theirs == 57) return 2;
    if (IsEncryptVersion(theirs) && IsEncryptVersion(ours)) return 4;
    return 3;
}

}  // namespace lan

namespace {
std::mutex g_instanceLock;
CLanSearch* g_instance = nullptr;

void SetTimeouts(int fd) {
    timeval tv{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Each router that forwards a datagram lowers its TTL, so with 3 a search can cross at most two of
// them. The loop flag decides whether this host hears its own group traffic.
bool MulticastOptions(int fd, const CEngineSettings& s) {
    unsigned char ttl = 3, loop = s.lanSearchLoopback ? 1 : 0;
    return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) == 0 &&
           setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) == 0;
}
}  // namespace

CLanSearch* CLanSearch::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_instance) g_instance = new CLanSearch();
    return g_instance;
}

// The destructor runs Close while g_instanceLock is held, so nothing in Close may call Instance():
// the mutex is not recursive and the thread would block on itself.
void CLanSearch::FreeInstance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
}

CLanSearch::~CLanSearch() { Close(); }

// Ignored while open, because OnSearch and OnAnswer call the hooks without holding a lock and must
// not see them replaced midway.
void CLanSearch::SetHooks(LanSearchHooks hooks) {
    if (IsOpen()) return;
    m_hooks = std::move(hooks);
}

// Returns false when already open, so a second call can't overwrite and leak live descriptors.
// Nothing is stored in the members until both sockets are ready; each failure path closes what it
// made and leaves the object closed.
bool CLanSearch::Open() {
    if (m_idle.load() == 0) return false;
    const CEngineSettings s = CEngineSettings::Get();
    in_addr group{};
    if (inet_pton(AF_INET, s.lanSearchGroup.c_str(), &group) != 1) return false;
    // The sockets follow the peer listener: on its interface only, unless it takes every one.
    // A LAN interface set takes its place, for a host whose neighbours sit on one of several.
    const uint32_t bindIp = s.lanInterface ? s.lanInterface : s.peerListenIp;
    // With neither a LAN interface nor a listener address set, the group socket is bound to every
    // address and lanSearchInterface only picks where to join and send. If that is 0 too, the
    // system chooses the interface.
    const uint32_t ifaceIp = bindIp ? bindIp : s.lanSearchInterface;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // Several engines (or other programs) of one device may share the group port.
    int on = 1, off = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in bindTo{};
    bindTo.sin_family = AF_INET;
    bindTo.sin_port = htons(s.lanSearchPort);
    // Bound to the group, the socket hears no datagram sent to an address of the host, and
    // without IP_MULTICAST_ALL only the group traffic of the interface it joined on.
    if (bindIp) bindTo.sin_addr = group;
    ip_mreq join{};
    join.imr_multiaddr = group;
    join.imr_interface.s_addr = ifaceIp;
    if (!MulticastOptions(fd, s) ||
        (bindIp && setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0) ||
        bind(fd, reinterpret_cast<sockaddr*>(&bindTo), sizeof bindTo) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
        close(fd);
        return false;
    }
    SetTimeouts(fd);
    // Searches leave from a port of their own, so that answers reach this engine and no other
    // engine sharing the group port.
    int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // The port stays 0, so the system picks a free one. Binding to bindIp also fixes the source
    // address of answers, which the receiver compares with the address written in them.
    any.sin_addr.s_addr = bindIp;
    in_addr iface{};
    iface.s_addr = ifaceIp;
    if (out < 0 || !MulticastOptions(out, s) ||
        (ifaceIp && setsockopt(out, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface) != 0) ||
        bind(out, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        if (out >= 0) close(out);
        close(fd);
        return false;
    }
    SetTimeouts(out);
    // Reads back the port the system chose; OnSearch needs it to recognise this engine's own
    // searches.
    socklen_t len = sizeof any;
    getsockname(out, reinterpret_cast<sockaddr*>(&any), &len);
    m_searchPort.store(ntohs(any.sin_port));
    m_bindIp.store(bindIp);
    m_groupSocket.store(fd);
    m_searchSocket.store(out);
    // Cleared last, so a thread that sees the engine open also finds the sockets, port and bound
    // address in place.
    m_idle.store(0);
    TammWriteLog(0, "LanSearch port = %d\n", int(s.lanSearchPort));
    return true;
}

// The idle flag goes up first to turn new work away. The descriptors are then closed under
// m_socketLock, which Receive and SendTo hold for their whole system call, so none is closed and
// its number reused in the middle of one. The exchange with -1 makes a repeated Close harmless, as
// when the destructor follows an explicit one.
void CLanSearch::Close() {
    m_idle.store(1);
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        for (std::atomic<int>* s : {&m_groupSocket, &m_searchSocket}) {
            int fd = s->exchange(-1);
            if (fd >= 0) close(fd);
        }
    }
    m_searchPort.store(0);
    std::lock_guard<std::mutex> guard(m_lock);
    m_asked.clear();
    m_answerBudget.clear();
}

// Returns the bytes sent, or -1 when closed or when sending fails. The search is recorded before
// the datagram leaves, since OnAnswer drops an answer whose hash it doesn't find in m_asked and a
// neighbour can reply at once.
int CLanSearch::SearchHash(const HASH& hash) {
    if (m_idle.load() != 0) return -1;
    const CEngineSettings s = CEngineSettings::Get();
    const std::string text = lan::BuildSearch(hash);
    TammWriteLog(0, "request local source %s\n", HashToHex(hash).c_str());
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const uint64_t now = TammGetTickCount();
        for (auto it = m_asked.begin(); it != m_asked.end();)
            it = now - it->second.at > kSearchLifeMs ? m_asked.erase(it) : std::next(it);
        // A peer added from an answer is not added again from answers for a while, whatever the
        // searches between.
        Asked& asked = m_asked[hash];
        asked.at = now;
        // Each search gets a full allowance of new peers, while the list of peers already added is
        // kept and only its expired entries are removed.
        asked.taken = 0;
        for (auto it = asked.peers.begin(); it != asked.peers.end();)
            it = now - it->second > kSearchLifeMs ? asked.peers.erase(it) : std::next(it);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(s.lanSearchPort);
    inet_pton(AF_INET, s.lanSearchGroup.c_str(), &to.sin_addr);
    ssize_t n = SendTo(text.data(), text.size(), to);
    return n < 0 ? -1 : int(n);
}

// Gives -1 both when closed and when nothing is waiting. MSG_DONTWAIT keeps the call short, so
// Close and SendTo are not held up behind m_socketLock.
ssize_t CLanSearch::Receive(bool group, char* data, size_t capacity, sockaddr_in& from) {
    std::lock_guard<std::mutex> guard(m_socketLock);
    const int fd = group ? m_groupSocket.load() : m_searchSocket.load();
    if (fd < 0) return -1;
    socklen_t len = sizeof from;
    return recvfrom(fd, data, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
}

ssize_t CLanSearch::SendTo(const void* data, size_t length, const sockaddr_in& to) {
    std::lock_guard<std::mutex> guard(m_socketLock);
    const int fd = m_searchSocket.load();
    if (fd < 0) return -1;
    return sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The caller gets plain numbers to poll, and Close may end them right after this returns. Reading
// goes through HandleOne, which loads the current descriptors again under the lock.
int CLanSearch::ReadableFds(int* fds, int capacity) {
    std::lock_guard<std::mutex> guard(m_socketLock);
    int n = 0;
    if (m_idle.load() != 0) return 0;
    for (const std::atomic<int>* s : {&m_groupSocket, &m_searchSocket}) {
        const int fd = s->load();
        if (fd >= 0 && n < capacity) fds[n++] = fd;
    }
    return n;
}

bool CLanSearch::HandleOne() {
    if (m_idle.load() != 0) return false;
    // Both sockets are read before the results are joined, so steady group traffic can't keep
    // answers waiting. False doesn't mean that the sockets are empty: a dropped datagram gives it
    // too.
    const bool a = HandleDatagram(true);
    const bool b = HandleDatagram(false);
    return a || b;
}

bool CLanSearch::HandleDatagram(bool group) {
    // One byte more than is ever received, and zeroed, so the text is terminated for the log
    // below.
    char data[lan::kDatagramMax + 1] = {};
    sockaddr_in from{};
    ssize_t n = Receive(group, data, lan::kDatagramMax, from);
    if (n <= 0) return false;
    char ip[16];
    TammWriteLog(3, "%s\nip = %s\n", data, IpToStr(from.sin_addr.s_addr, ip));
    HASH hash;
    if (lan::ParseSearch(data, size_t(n), hash)) return OnSearch(data, size_t(n), from);
    return OnAnswer(data, size_t(n), from);
}

bool CLanSearch::OnSearch(const char* data, size_t length, const sockaddr_in& from) {
    HASH hash;
    lan::ParseSearch(data, length, hash);
    const CEngineSettings s = CEngineSettings::Get();
    // Our own search, heard back on a device that hears its own group traffic.
    const uint32_t source = from.sin_addr.s_addr;
    // Port and address must both match. Another engine on this host searches from a different
    // port, so it still gets its answer.
    if (ntohs(from.sin_port) == m_searchPort.load() &&
        (source == htonl(INADDR_LOOPBACK) || (m_hooks.localIp && source == m_hooks.localIp()) ||
         source == s.lanSearchInterface || (m_bindIp.load() && source == m_bindIp.load())))
        return false;
    const bool held = (m_hooks.hasTask && m_hooks.hasTask(hash)) || (m_hooks.hasChannel && m_hooks.hasChannel(hash));
    if (!held) return true;
    // The answer goes to whatever address the search names as its source: each source, and all
    // of them together, get only so many answers.
    if (!TakeAnswerBudget(from, TammGetTickCount())) {
        TammWriteLog(0, "multicast request %s over the answer budget\n", HashToHex(hash).c_str());
        return false;
    }
    uint8_t id[20] = {};
    if (m_hooks.peerId) m_hooks.peerId(id);
    // The address peers can reach us on: the one the sockets are bound to (the LAN interface's
    // or the listener's; the answer leaves from it, and only an answer naming its own source is
    // taken), or the device's when they take every interface.
    const uint32_t bound = m_bindIp.load();
    const uint32_t ip = bound ? bound : (m_hooks.localIp ? m_hooks.localIp() : 0);
    const std::string answer = lan::BuildAnswer(hash, id, ip, m_hooks.listenPort ? m_hooks.listenPort() : 0);
    SendTo(answer.data(), answer.size(), from);
    TammWriteLog(0, "response multicast request %s\n", HashToHex(hash).c_str());
    return true;
}

// Applies the limit for all sources first, so a datagram refused by it creates no entry and pushes
// no other source out. The budget is spent before the answer is sent, whether or not sending then
// succeeds.
bool CLanSearch::TakeAnswerBudget(const sockaddr_in& from, uint64_t now) {
    // Address and port make one 48-bit key, so two engines at the same address have separate
    // budgets. Byte order is irrelevant, as the key is only compared.
    const uint64_t source = (uint64_t(from.sin_addr.s_addr) << 16) | from.sin_port;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_answerSecond == 0 || now - m_answerSecond >= 1000) {
        m_answerSecond = now;
        m_answersInSecond = 0;
    }
    if (m_answersInSecond >= kAnswersPerSecond) return false;
    auto it = m_answerBudget.find(source);
    if (it == m_answerBudget.end()) {
        if (m_answerBudget.size() >= kMaxSourcesKept) {
            // Forget the source refilled longest ago (a full budget again when it comes back).
            auto oldest = m_answerBudget.begin();
            for (auto i = m_answerBudget.begin(); i != m_answerBudget.end(); ++i)
                if (i->second.at < oldest->second.at) oldest = i;
            m_answerBudget.erase(oldest);
        }
        it = m_answerBudget.emplace(source, Budget{now, kAnswerBurstPerSource}).first;
    } else if (now > it->second.at) {
        // One answer comes back for each whole second, up to the burst limit. The time advances by
        // those seconds only, so the rest isn't lost: from 10,000 to 12,700 gives 2 answers and
        // leaves the time at 12,000, with 700 ms already counted towards the next.
        const uint64_t refill = (now - it->second.at) / 1000;
        if (refill > 0) {
            it->second.left = int(std::min<uint64_t>(kAnswerBurstPerSource, uint64_t(it->second.left) + refill));
            it->second.at += refill * 1000;
        }
    }
    if (it->second.left <= 0) return false;
    --it->second.left;
    ++m_answersInSecond;
    return true;
}

// Takes no lock itself and relies on OnAnswer holding m_lock. The window starts with the first
// call after the last one ran out, not on the clock's second.
bool CLanSearch::TakeConnect(uint64_t now) {
    if (m_connectSecond == 0 || now - m_connectSecond >= 1000) {
        m_connectSecond = now;
        m_connectsInSecond = 0;
    }
    if (m_connectsInSecond >= kConnectsPerSecond) return false;
    ++m_connectsInSecond;
    return true;
}

bool CLanSearch::OnAnswer(const char* data, size_t length, const sockaddr_in& from) {
    lan::Answer answer;
    if (!lan::ParseAnswer(data, length, answer)) return false;
    char ip[16], source[16];
    // Whoever sent the answer is whom we connect to: an answer naming another address would
    // let anyone who can reach this socket point the engine anywhere.
    if (answer.ip != from.sin_addr.s_addr) {
        TammWriteLog(0, "local peer answer names %s but came from %s, dropped\n", IpToStr(answer.ip, ip),
                     IpToStr(from.sin_addr.s_addr, source));
        return false;
    }
    uint8_t own[20] = {};
    if (m_hooks.peerId) m_hooks.peerId(own);
    // An answer with our own id is this engine's reply to itself, not a peer.
    if (std::memcmp(own, answer.id, 20) == 0) return false;
    const bool task = m_hooks.hasTask && m_hooks.hasTask(answer.hash);
    if (!task && !(m_hooks.hasChannel && m_hooks.hasChannel(answer.hash))) return false;
    {
        // Only answers to a search of ours, each peer once, so many for each search and so
        // many a second.
        std::lock_guard<std::mutex> guard(m_lock);
        const uint64_t now = TammGetTickCount();
        auto it = m_asked.find(answer.hash);
        if (it == m_asked.end() || now - it->second.at > kSearchLifeMs || it->second.taken >= kMaxPeersPerSearch)
            return false;
        const std::string id(reinterpret_cast<const char*>(answer.id), 20);
        auto seen = it->second.peers.find(id);
        // TakeConnect stands last so that a peer seen recently uses up none of this second's
        // connects.
        if ((seen != it->second.peers.end() && now - seen->second <= kSearchLifeMs) || !TakeConnect(now)) return false;
        it->second.peers[id] = now;
        ++it->second.taken;
    }
    IpToStr(answer.ip, ip);
    // The hooks run after m_lock is released, so one that starts another search doesn't block on
    // it. A hash held both as task and channel goes to the task. Either hook gets the last 12
    // bytes of the 20-byte id, with address and port in network byte order.
    if (task) {
        if (m_hooks.addTaskPeer)
            m_hooks.addTaskPeer(answer.hash, answer.id + 8, answer.ip, answer.port, 0, lan::VersionClass(answer.id, own), 1);
    } else if (m_hooks.addLivePeer) {
        m_hooks.addLivePeer(answer.hash, answer.id + 8, answer.ip, answer.port, 0, 3);
    }
    TammWriteLog(0, "add local peer ip %s, hash %s\n", ip, HashToHex(answer.hash).c_str());
    return true;
}
