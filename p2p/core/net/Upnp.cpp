/*
 * Asks the local gateway to forward an external TCP and UDP port to this host. MapPorts runs one
 * attempt: it loads the acceptable gateways, starts a worker thread, sends searches and waits. The
 * worker reads the replies, fetches the device description, finds the control URL in it and makes
 * the SOAP calls. The two threads share atomics: m_idle is 0 during an attempt, m_keepRunning lets
 * the worker end it early, and the two mapped flags report success. InitClient must come first, or
 * MapPorts refuses to run.
 */
#include "p2p/core/net/Upnp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/net/NetworkInterface.h"

namespace upnp {
namespace {

// A search reply must name one of these two service types; ParseControlUrl looks for the IP one
// before the PPP one.
constexpr const char* kWanIp = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr const char* kWanPpp = "urn:schemas-upnp-org:service:WANPPPConnection:1";

// Header names may arrive in any case, so "Location:" is found for "LOCATION:". The casts keep
// tolower defined for bytes above 0x7F.
size_t FindNoCase(std::string_view text, std::string_view what) {
    if (what.size() > text.size()) return std::string_view::npos;
    for (size_t i = 0; i + what.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < what.size() && tolower((unsigned char)text[i + j]) == tolower((unsigned char)what[j])) ++j;
        if (j == what.size()) return i;
    }
    return std::string_view::npos;
}

// The value after `name` (one space skipped) up to CR LF; false when absent or unterminated.
bool HeaderValue(std::string_view text, std::string_view name, size_t maxLength, std::string& out) {
    // The name is matched anywhere in the text, so a caller that needs a line start puts CR LF
    // into `name`.
    size_t at = FindNoCase(text, name);
    if (at == std::string_view::npos) return false;
    at += name.size();
    if (at < text.size() && text[at] == ' ') ++at;
    size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos || end - at > maxLength) return false;
    out.assign(text.substr(at, end - at));
    return true;
}

// The text of the first child node of `parent`'s element `name`.
const char* ChildText(const TiXmlElement* parent, const char* name) {
    const TiXmlElement* e = parent->FirstChildElement(name);
    if (!e) return nullptr;
    const TiXmlNode* child = e->FirstChild();
    // An empty element, or one that starts with another element, counts as having no text.
    if (!child || !child->ToText()) return nullptr;
    return child->Value();
}

// Looks at direct children only. A null parent gives null, which lets ParseControlUrl chain the
// lookups without a test after each step.
const TiXmlElement* DeviceOfType(const TiXmlElement* parent, const char* type) {
    for (const TiXmlElement* d = parent ? parent->FirstChildElement("device") : nullptr; d;
         d = d->NextSiblingElement("device")) {
        const char* text = ChildText(d, "deviceType");
        if (text && std::strcmp(text, type) == 0) return d;
    }
    return nullptr;
}

const TiXmlElement* ServiceOfType(const TiXmlElement* list, const char* type) {
    for (const TiXmlElement* s = list ? list->FirstChildElement("service") : nullptr; s;
         s = s->NextSiblingElement("service")) {
        const char* text = ChildText(s, "serviceType");
        // The whole type must match, with its case and version digit.
        if (text && std::strcmp(text, type) == 0) return s;
    }
    return nullptr;
}

// False on a space, a control character or DEL. The strings checked here go into request lines and
// headers, where a CR LF would begin a new line. An empty string passes, so callers test for that
// separately where it matters.
bool PlainText(const std::string& s) {
    for (unsigned char c : s)
        if (c <= ' ' || c == 0x7F) return false;
    return true;
}

}  // namespace

bool IsOk(const char* data, size_t length) {
    // The words may stand anywhere in the reply, not just in its status line; an empty reply is
    // not OK.
    return std::string_view(data, length).find("200 OK") != std::string_view::npos;
}

// Fills `out` step by step, so after false it may be partly set and must not be used.
bool ParseSearchReply(const char* data, size_t length, SearchReply& out) {
    std::string_view text(data, std::min(length, kSearchReplyMax));
    if (text.find("200 OK") == std::string_view::npos) return false;
    if (text.find(kWanIp) == std::string_view::npos && text.find(kWanPpp) == std::string_view::npos) return false;
    std::string location;
    if (!HeaderValue(text, "LOCATION:", 254, location)) return false;
    if (location.size() < 8 || location.compare(0, 7, "http://") != 0) return false;
    // After the 7 characters of the scheme, "gw:5000/d.xml" splits into host "gw", port 5000,
    // hostPort "gw:5000" and path "/d.xml".
    const size_t colon = location.find(':', 7);
    if (colon == std::string::npos) return false;
    out.host = location.substr(7, colon - 7);
    // 15 characters hold the longest dotted IPv4 address. ProcessSearchReply later compares this
    // text with the sender's address.
    if (out.host.empty() || out.host.size() > 15) return false;
    const size_t slash = location.find('/', colon);
    if (slash == std::string::npos) return false;
    const std::string portText = location.substr(colon + 1, slash - colon - 1);
    // One to five digits can neither overflow stoul nor make it throw; "70000" gets through here
    // and is refused by the range test below.
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long port = std::stoul(portText);
    if (port == 0 || port > 65535) return false;
    out.port = uint16_t(port);
    out.hostPort = location.substr(7, slash - 7);
    out.path = location.substr(slash);
    if (!PlainText(out.path)) return false;
    // The leading CR LF ties the name to a line start; a bare "ST:" would also match the end of
    // "HOST:".
    if (!HeaderValue(text, "\r\nST:", 254, out.st) || out.st.empty() || !PlainText(out.st)) return false;
    return true;
}

// Skips the HTTP head, then descends through the nested devices to the service list of the WAN
// connection device. The first device of each type is the one followed. A missing step gives an
// empty string, which ControlPath turns into a refusal.
std::string ParseControlUrl(const char* data, size_t length) {
    std::string_view text(data, std::min(length, kDescriptionMax));
    size_t body = text.find("\r\n\r\n");
    if (body == std::string_view::npos) return {};
    // The copy gives the parser zero-terminated text, which a string_view does not promise.
    std::string xml(text.substr(body + 4));
    // The XML reader steps over a multibyte lead byte by its length, past the terminator when the
    // text ends in a cut sequence; a few more zero bytes keep it inside the buffer.
    xml.append(8, '\0');
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    const TiXmlElement* root = doc.RootElement();
    if (!root) return {};
    const TiXmlElement* igd = DeviceOfType(root, "urn:schemas-upnp-org:device:InternetGatewayDevice:1");
    const TiXmlElement* wan = DeviceOfType(igd ? igd->FirstChildElement("deviceList") : nullptr,
                                           "urn:schemas-upnp-org:device:WANDevice:1");
    const TiXmlElement* conn = DeviceOfType(wan ? wan->FirstChildElement("deviceList") : nullptr,
                                            "urn:schemas-upnp-org:device:WANConnectionDevice:1");
    const TiXmlElement* list = conn ? conn->FirstChildElement("serviceList") : nullptr;
    const TiXmlElement* service = ServiceOfType(list, kWanIp);
    if (!service) service = ServiceOfType(list, kWanPpp);
    if (!service) return {};
    const char* url = ChildText(service, "controlURL");
    if (!url || std::strlen(url) > 254) return {};
    // The std::string is built here while `doc`, which owns the characters, still exists.
    return url;
}

// Reduces the control URL to a path on the device already in use. "/ctl" comes back unchanged, an
// absolute URL must name the same host and port, and a relative one such as "ctl" gives an empty
// string, which the caller treats as a refusal.
std::string ControlPath(const std::string& controlUrl, const std::string& host, uint16_t port) {
    if (controlUrl.empty() || !PlainText(controlUrl)) return {};
    if (controlUrl[0] == '/') return controlUrl;
    if (controlUrl.compare(0, 7, "http://") != 0) return {};
    const size_t slash = controlUrl.find('/', 7);
    const std::string authority = controlUrl.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    const size_t colon = authority.find(':');
    // Without a colon, `colon` is npos and substr takes the whole authority.
    const std::string urlHost = authority.substr(0, colon);
    // A URL without a port means port 80. The ports are compared as text, so "080" does not equal
    // 80.
    const std::string urlPort = colon == std::string::npos ? "80" : authority.substr(colon + 1);
    // A control URL elsewhere would make this client post to a host of the answer's choosing.
    if (urlHost != host || urlPort != std::to_string(port)) return {};
    return slash == std::string::npos ? "/" : controlUrl.substr(slash);
}

// Returns 1 with the value, 0 when the opening tag is absent and -1 when it is not closed; `out`
// changes only on 1. The tag must appear without a prefix or attributes, and entities in the value
// are not decoded.
int TagValue(const char* data, size_t length, const char* tag, std::string& out) {
    std::string_view text(data, length);
    const std::string open = std::string("<") + tag + ">";
    const std::string close = std::string("</") + tag + ">";
    size_t at = text.find(open);
    if (at == std::string_view::npos) return 0;
    at += open.size();
    size_t end = text.find(close, at);
    if (end == std::string_view::npos) return -1;
    out.assign(text.substr(at, end - at));
    return 1;
}

// Reads the head, then the body up to its Content-Length, or until the peer closes, the buffer
// fills or the deadline passes. A reply cut short is returned as far as it came and not reported
// as an error, so callers must check the content.
size_t ReadHttpResponse(int socket, char* buffer, size_t capacity, int totalMs) {
    if (socket < 0 || !buffer || capacity < 2) return 0;
    std::memset(buffer, 0, capacity);
    // One byte is held back, so the zero-filled buffer stays terminated even when full.
    const size_t room = capacity - 1;
    // A deadline for the whole reply: a gateway that trickles a byte now and then would keep a
    // plain receive time-out from ever running out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, totalMs));
    size_t have = 0;
    auto recvSome = [&](size_t upTo) -> ssize_t {
        using std::chrono::milliseconds;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -1;
        pollfd p{socket, POLLIN, 0};
        // Each wait gets only the time still left. MSG_DONTWAIT then keeps recv from blocking
        // beyond the deadline if the data is gone after all.
        if (poll(&p, 1, int(left.count())) <= 0) return -1;
        return recv(socket, buffer + have, upTo, MSG_DONTWAIT);
    };
    size_t headEnd = std::string_view::npos;
    while (have < room) {
        ssize_t n = recvSome(room - have);
        if (n <= 0) return have;
        have += size_t(n);
        // The whole buffer is searched again, because the blank line can be split between two
        // reads.
        headEnd = std::string_view(buffer, have).find("\r\n\r\n");
        if (headEnd != std::string_view::npos) break;
    }
    if (headEnd == std::string_view::npos) return have;
    std::string_view head(buffer, headEnd);
    size_t at = head.find("Content-Length: ");
    // Without a length header in this spelling, the body may fill all the room.
    size_t want = room;
    if (at != std::string_view::npos) {
        want = 0;
        // Stopping once `want` exceeds `room` prevents overflow: with room 1000, "99999999" stops
        // at 9999, and the min below makes it 1000.
        for (size_t i = at + 16; i < head.size() && isdigit((unsigned char)head[i]) && want <= room; ++i)
            want = want * 10 + size_t(head[i] - '0');
        // `want` counts from the start of the buffer, as `have` does: a head ending at 120 and a
        // length of 300 give 120 + 4 + 300 = 424.
        want = std::min(room, headEnd + 4 + want);
    }
    while (have < want) {
        ssize_t n = recvSome(want - have);
        if (n <= 0) break;
        have += size_t(n);
    }
    return have;
}

}  // namespace upnp

namespace {
std::mutex g_instanceLock;
CUpnp* g_instance = nullptr;

constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";

// Gives network byte order, or 0 for text that is not a dotted IPv4 address.
uint32_t ToIp(const std::string& dotted) {
    in_addr a{};
    return inet_pton(AF_INET, dotted.c_str(), &a) == 1 ? a.s_addr : 0;
}

void SetTimeouts(int fd, int ms) {
    // Splits milliseconds into seconds and microseconds: 5000 gives 5 and 0, 100 gives 0 and
    // 100000.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Takes the address in network order but the port in host order. The caller owns the descriptor
// and must close it.
int ConnectTcp(uint32_t ip, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Set before connect, since on Linux the send time-out also limits how long connect blocks.
    SetTimeouts(fd, 5000);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip;
    to.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    // A short count is a failure; the rest is not sent. MSG_NOSIGNAL turns a write to a closed
    // connection into an error instead of a SIGPIPE.
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}
}  // namespace

CUpnp* CUpnp::Instance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (!g_instance) g_instance = new CUpnp();
    return g_instance;
}

// The pointer from Instance is not counted, so no thread may still be using it here. A later
// Instance call creates a new object, which needs InitClient again.
void CUpnp::FreeInstance() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    delete g_instance;
    g_instance = nullptr;
}

CUpnp::~CUpnp() {
    // The exchange hands the descriptor to one taker, so the destructor and Close cannot both
    // close it.
    int fd = m_socket.exchange(-1);
    if (fd >= 0) close(fd);
}

// Replaces the search socket. m_socket is set only at the end, so after a failure it remains -1
// and MapPorts tries again.
bool CUpnp::InitSearchSocket() {
    int old = m_socket.exchange(-1);
    if (old >= 0) close(old);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // With loop at 0, this host does not get its own multicast searches back; the TTL limits how
    // many routers they may cross.
    unsigned char ttl = 6, loop = 0;
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        close(fd);
        return false;
    }
    const uint32_t iface = SearchInterface();
    // 0 leaves the choice of the outgoing interface to the system.
    if (iface != 0) {
        in_addr a{};
        a.s_addr = iface;
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a);
    }
    // The short receive time-out brings the worker back from recvfrom about every 100 ms to look
    // at m_idle.
    SetTimeouts(fd, 100);
    m_socket.store(fd);
    return true;
}

bool CUpnp::InitClient(uint32_t localIp, const char* description, bool strict) {
    // Refused during an attempt, because the worker is using these settings.
    if (m_idle.load() == 0) return false;
    std::lock_guard<std::mutex> guard(m_lock);
    m_strict = strict;
    // A null description becomes an empty one, and a long one is cut to 254 bytes.
    m_description = description ? std::string(description).substr(0, 254) : std::string();
    char text[16];
    // The mapping forwards to the address the search leaves from when one is set.
    const uint32_t lan = CEngineSettings::Get().lanInterface;
    m_localAddress = IpToStr(lan ? lan : localIp, text);
    // The result is ignored, because MapPorts opens the socket itself when there is none.
    InitSearchSocket();
    m_initialised = true;
    return true;
}

bool CUpnp::Close() {
    // Goes first, so that MapPorts leaves its loop and the worker starts no further exchange.
    // Close does not wait for them; MapPorts joins the worker.
    m_idle.store(1);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // With the list empty, GatewayKnown refuses a reply that is still being handled.
        m_gateways.clear();
    }
    // m_initialised stays set, so a later MapPorts can run and open a new socket. The return value
    // tells whether one was open.
    int fd = m_socket.exchange(-1);
    if (fd < 0) return false;
    close(fd);
    return true;
}

uint32_t CUpnp::SearchInterface() {
    const CEngineSettings s = CEngineSettings::Get();
    // The LAN interface takes precedence; 0 means that neither is set.
    return s.lanInterface ? s.lanInterface : s.upnpInterface;
}

std::set<std::string> CUpnp::DefaultGateways() {
    std::set<std::string> out;
    const std::string configured = CEngineSettings::Get().upnpGateways;
    // A configured list replaces the routing table, even when none of its items parses. Items are
    // not trimmed, so one with a space around it is dropped.
    if (!configured.empty()) {
        std::stringstream list(configured);
        std::string item;
        while (std::getline(list, item, ','))
            if (ToIp(item) != 0) out.insert(item);
        return out;
    }
    // A search kept on loopback gets no gateways from the routing table; the empty set makes
    // MapPorts return -1.
    if (SearchInterface() == htonl(INADDR_LOOPBACK)) return out;
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // the column names
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, dst, gw;
        unsigned flags = 0;
        fields >> iface >> dst >> gw >> std::hex >> flags;
        // Destination 0 is a default route, and flag 0x2 marks a route that goes through a
        // gateway. Lines with too few fields are skipped as well.
        if (!fields || dst != "00000000" || !(flags & 0x2)) continue;
        const uint32_t ip = uint32_t(std::stoul(gw, nullptr, 16));  // already in network order
        char text[16];
        TammWriteLog(0, "gateway--%s\n", IpToStr(ip, text));
        const uint32_t h = ntohl(ip);
        // Host order lets the shifts compare leading bits. For the 172 range these are the top 12:
        // 172 * 16 + 1 = 2753 covers second octets 16 to 31. A gateway outside the private ranges
        // is logged but not used.
        const bool privateNet = (h >> 24) == 10 || (h >> 20) == (172u << 4 | 1) || (h >> 16) == (192u << 8 | 168);
        if (privateNet) out.insert(text);
    }
    return out;
}

bool CUpnp::LoadGateways() {
    // Gathered before taking m_lock, so the file is not read while holding it.
    std::set<std::string> found = DefaultGateways();
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& g : found) {
        TammWriteLog(0, "insert gateway: %s\n", g.c_str());
        // Adds to the set, so gateways from earlier attempts stay until Close. The return value
        // speaks only of what was found this time.
        m_gateways.insert(g);
    }
    return !found.empty();
}

bool CUpnp::GatewayKnown(const std::string& host) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_gateways.count(host) > 0;
}

// Sends one search per service type to the configured address and to each loaded gateway: with one
// gateway, 2 * 2 = 4 datagrams. The first failed send ends the pass, and MapPorts then gives up
// the attempt.
bool CUpnp::SendSearchPass() {
    const CEngineSettings settings = CEngineSettings::Get();
    std::vector<uint32_t> targets{ToIp(settings.upnpSearchAddress)};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const auto& g : m_gateways) targets.push_back(ToIp(g));
    }
    const int fd = m_socket.load();
    for (const char* st : {"urn:schemas-upnp-org:service:WANPPPConnection:1", "urn:schemas-upnp-org:service:WANIPConnection:1"}) {
        char request[256];
        // Both service types fit well within the buffer, so `n` is the real length of the request.
        const int n = snprintf(request, sizeof request,
                               "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 6\r\n"
                               "ST: %s\r\n\r\n",
                               st);
        for (uint32_t ip : targets) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = ip;
            to.sin_port = htons(settings.upnpSearchPort);
            if (sendto(fd, request, size_t(n), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) != n) {
                TammWriteLog(0, "sendto failed,%d\n", errno);
                return false;
            }
        }
    }
    return true;
}

// Blocks until both ports are mapped, the passes are used up, the worker gives up or Close is
// called. Returns 0 when the mapping is good enough for the mode, otherwise -1.
int CUpnp::MapPorts(uint16_t internalPort, uint16_t externalPort) {
    int expected = 1;
    // Changing idle from 1 to 0 claims the attempt, so a second caller meanwhile gets -1. Each
    // return below must first set it back to 1, or no later attempt could start.
    if (!m_initialised || m_stopped || !m_idle.compare_exchange_strong(expected, 0)) return -1;
    m_tcpMapped.store(false);
    m_udpMapped.store(false);
    m_mappedPort.store(0);
    // Set before the worker starts, because Soap reads both ports on that thread.
    m_internalPort = internalPort;
    m_externalPort = externalPort;
    m_keepRunning.store(true);
    if (!LoadGateways()) {
        m_idle.store(1);
        TammWriteLog(1, "upnp get gateway fail\n");
        return -1;
    }
    int error = 0;
    socklen_t len = sizeof error;
    // SO_ERROR is queried only to learn whether the descriptor is still open; EBADF means it is
    // not, and a new socket is made.
    if (m_socket.load() < 0 || (getsockopt(m_socket.load(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 && errno == EBADF)) {
        if (!InitSearchSocket()) {
            m_idle.store(1);
            return -1;
        }
    }
    // Answers to an earlier run's searches may still wait; they are not this run's.
    char stale[upnp::kSearchReplyMax];
    while (recv(m_socket.load(), stale, sizeof stale, MSG_DONTWAIT) > 0) {
    }
    pthread_t worker{};
    const bool started = TammCreateThread(&worker, &CUpnp::WorkerRoutine, this) == 0;
    // Starting at 20 sends the first pass at once. A pass then follows every 20 sleeps of 100 ms,
    // at about 0, 2 and 4 seconds, and the loop ends one sleep after the third.
    int counter = 20, passes = 3;
    bool failed = false;
    while (passes > 0 && m_keepRunning.load() && m_idle.load() == 0 && !(m_tcpMapped.load() && m_udpMapped.load())) {
        if (counter > 19) {
            if (!SendSearchPass()) {
                failed = true;
                break;
            }
            counter = 0;
            --passes;
        }
        ++counter;
        TammSleep(100);
    }
    // Must come before the join: the worker loops while idle is 0, and the join could otherwise
    // wait without end.
    m_idle.store(1);
    // The worker holds this object; it ends at its next look at idle (within one exchange).
    if (started) TammJoinThread(worker, nullptr);
    if (failed) return -1;
    // A TCP mapping alone is enough unless strict mode also asks for UDP.
    if (m_tcpMapped.load() && (!m_strict || m_udpMapped.load())) {
        TammWriteLog(3, "*****port mapping ok!!\n");
        m_mappedPort.store(externalPort);
        return 0;
    }
    return -1;
}

void* CUpnp::WorkerRoutine(void* self) {
    static_cast<CUpnp*>(self)->Worker();
    return nullptr;
}

// Handles replies until the attempt ends or both ports are mapped. After -1 it pauses briefly;
// after -2 it goes straight on to the next reply, since another device may still do.
void CUpnp::Worker() {
    while (m_idle.load() == 0) {
        const int result = ProcessSearchReply();
        if (result == -1) TammSleep(50);
        if (result == -3) {
            // Makes MapPorts stop waiting instead of sending its remaining passes.
            m_keepRunning.store(false);
            return;
        }
        if (m_tcpMapped.load() && m_udpMapped.load()) return;
    }
}

// Makes one SOAP call over a connection of its own. True means that the request went out; `reply`
// then holds whatever came back, possibly nothing, so callers check it with IsOk.
bool CUpnp::Soap(SoapAction action, uint32_t deviceIp, const upnp::SearchReply& where, const std::string& path,
                 const char* protocol, std::string& reply) {
    // Once the attempt is over no new exchange begins, which keeps the join in MapPorts short.
    if (m_idle.load() != 0) return false;
    // Indexed by SoapAction, so this order and the enum's must agree.
    static const char* const names[] = {"AddPortMapping", "DeletePortMapping", "GetSpecificPortMappingEntry",
                                        "GetExternalIPAddress"};
    const char* name = names[action];
    std::string args;
    auto arg = [&args](const char* tag, const std::string& value) {
        args += std::string("<") + tag + ">" + value + "</" + tag + ">\r\n";
    };
    std::string local, description;
    {
        // Copied under the lock, so that it is not held during the network exchange.
        std::lock_guard<std::mutex> guard(m_lock);
        local = m_localAddress;
        description = m_description;
    }
    // The external address query takes no arguments, which is why `protocol` may be null for it
    // alone.
    if (action != kGetExternal) {
        // An empty remote host means that the mapping holds for any sender.
        args += "<NewRemoteHost></NewRemoteHost>\r\n";
        arg("NewExternalPort", std::to_string(m_externalPort));
        arg("NewProtocol", protocol);
    }
    if (action == kAdd) {
        arg("NewInternalPort", std::to_string(m_internalPort));
        arg("NewInternalClient", local);
        args += "<NewEnabled>1</NewEnabled>\r\n";
        arg("NewPortMappingDescription", description);
        // A lease of 0 asks for a mapping without an expiry time.
        args += "<NewLeaseDuration>0</NewLeaseDuration>\r\n";
    }
    // The body is built before the head, because Content-Length needs its size.
    std::string body;
    if (action != kGetExternal) body += "<?xml version=\"1.0\"?>\r\n";
    body += std::string("<s:Envelope xmlns:s=\"") + kEnvelopeNs + "\" s:encodingStyle=\"" + kEncodingNs + "\">\r\n";
    body += "<s:Body>\r\n";
    // The service type is the one the device gave in its reply; ParseSearchReply has refused
    // blanks and control characters in it.
    body += "<u:" + std::string(name) + " xmlns:u=\"" + where.st + "\">\r\n";
    body += args;
    body += "</u:" + std::string(name) + ">\r\n";
    body += "</s:Body>\r\n";
    body += "</s:Envelope>\r\n\r\n";
    std::string request = "POST " + path + " HTTP/1.1\r\n";
    request += "HOST: " + where.host + ":" + std::to_string(where.port) + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "CONTENT-TYPE: text/xml;charset=\"utf-8\"\r\n";
    request += "SOAPACTION: \"" + where.st + "#" + name + "\"\r\n\r\n";
    request += body;
    int fd = ConnectTcp(deviceIp, where.port);
    if (fd < 0) return false;
    if (!SendAll(fd, request)) {
        close(fd);
        return false;
    }
    // ReadHttpResponse keeps the last byte for the terminator, so the extra one lets a reply of
    // kSoapReplyMax bytes fit.
    std::vector<char> buffer(upnp::kSoapReplyMax + 1);
    const size_t n = upnp::ReadHttpResponse(fd, buffer.data(), buffer.size());
    close(fd);
    reply.assign(buffer.data(), n);
    return true;
}

// Keeps an existing mapping that already matches; otherwise deletes the entry and adds it anew,
// because the port may still point to another host.
bool CUpnp::MapOne(uint32_t deviceIp, const upnp::SearchReply& where, const std::string& path, const char* protocol) {
    std::string reply;
    std::string local, description;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        local = m_localAddress;
        description = m_description;
    }
    if (Soap(kGetEntry, deviceIp, where, path, protocol, reply) && upnp::IsOk(reply.data(), reply.size())) {
        std::string client, desc;
        const int a = upnp::TagValue(reply.data(), reply.size(), "NewInternalClient", client);
        const int b = upnp::TagValue(reply.data(), reply.size(), "NewPortMappingDescription", desc);
        // A missing tag (0) leaves its string empty and so matches an empty description, while an
        // unclosed one (-1) does not count.
        if (a >= 0 && b >= 0 && client == local && desc == description) return true;
    }
    const bool deleted = Soap(kDelete, deviceIp, where, path, protocol, reply);
    // A router may answer with an error when there is nothing to delete, so only strict mode
    // requires an OK. A request that could not be sent fails in both modes.
    if (!deleted || (m_strict && !upnp::IsOk(reply.data(), reply.size()))) {
        TammWriteLog(5, "DelPortMapping Fail!!\n");
        return false;
    }
    if (!Soap(kAdd, deviceIp, where, path, protocol, reply) || !upnp::IsOk(reply.data(), reply.size())) {
        TammWriteLog(5, "AddPortMapping Fail!!\n");
        return false;
    }
    return true;
}

// Takes one search reply all the way to the mappings. Returns 0 when both are in place, -1 when
// there was nothing to read or no connection, -2 when this reply led nowhere and -3 when the
// external address rules out mapping.
int CUpnp::ProcessSearchReply() {
    if (m_idle.load() != 0) return -1;
    char data[upnp::kSearchReplyMax + 1] = {};
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const int fd = m_socket.load();
    if (fd < 0) return -1;
    ssize_t n = recvfrom(fd, data, upnp::kSearchReplyMax, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return -1;
    char sender[16];
    IpToStr(from.sin_addr.s_addr, sender);
    TammWriteLog(3, "router:%s!!\r\n", sender);
    upnp::SearchReply where;
    if (!upnp::ParseSearchReply(data, size_t(n), where)) return -2;
    // Only a gateway of the routing table, and only the device that answered the search: its
    // description and control go nowhere else.
    if (!GatewayKnown(where.host) || where.host != sender) return -2;
    TammWriteLog(3, "router:%s____ok__%.15s!!\r\n", sender, data);
    const uint32_t device = from.sin_addr.s_addr;

    int tcp = ConnectTcp(device, where.port);
    if (tcp < 0) return -1;
    const std::string get = "GET " + where.path + " HTTP/1.1\r\nHost: " + where.hostPort + "\r\n\r\n";
    if (!SendAll(tcp, get)) {
        close(tcp);
        return -2;
    }
    std::vector<char> description(upnp::kDescriptionMax + 1);
    const size_t got = upnp::ReadHttpResponse(tcp, description.data(), description.size());
    close(tcp);
    if (!upnp::IsOk(description.data(), got)) return -2;
    // An empty control URL gives an empty path, so one test covers both a bad description and a
    // refused URL.
    const std::string path = upnp::ControlPath(upnp::ParseControlUrl(description.data(), got), where.host, where.port);
    if (path.empty()) return -2;

    std::string reply;
    uint32_t external = 0;
    bool ok = Soap(kGetExternal, device, where, path, nullptr, reply) && upnp::IsOk(reply.data(), reply.size());
    if (ok) {
        std::string text;
        const int found = upnp::TagValue(reply.data(), reply.size(), "NewExternalIPAddress", text);
        // Only an unclosed tag fails here; a missing tag or an unreadable address leaves
        // `external` at 0 for the test below.
        if (found < 0) ok = false;
        if (found == 1) {
            in_addr a{};
            external = inet_pton(AF_INET, text.c_str(), &a) == 1 ? a.s_addr : 0;
        }
    }
    // A private external address means that another router stands in front of this one, so a
    // mapping here would not make the host reachable from the internet.
    if (!ok || IsPrivateIp(external)) {
        char text[16];
        TammWriteLog(0, "router External Ip = %s\n", IpToStr(external, text));
        return -3;
    }
    TammWriteLog(0, "router ip = %s\n", where.host.c_str());
    // The flags keep finished work: if TCP succeeds and UDP fails, the next reply retries UDP
    // only.
    if (!m_tcpMapped.load()) {
        if (!MapOne(device, where, path, "TCP")) return -2;
        TammWriteLog(3, "###tcp port mapping finish!!!\n");
        m_tcpMapped.store(true);
    }
    if (!m_udpMapped.load()) {
        if (!MapOne(device, where, path, "UDP")) return -2;
        TammWriteLog(3, "###udp port mapping finish!!!\n");
        m_udpMapped.store(true);
    }
    return 0;
}
