#include "p2p/core/peers/BtTrackDispatch.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "p2p/core/base/tamm_log.h"

namespace bttrack {
namespace {
const uint8_t kProtocolId[8] = {0x00, 0x00, 0x04, 0x17, 0x27, 0x10, 0x19, 0x80};

const uint8_t* Find(const uint8_t* from, const uint8_t* end, const char* text) {
    const size_t m = std::strlen(text);
    if (from >= end || size_t(end - from) < m) return nullptr;
    return static_cast<const uint8_t*>(memmem(from, size_t(end - from), text, m));
}

void WriteBe64(uint8_t* p, uint64_t v) {
    WriteBe32(p, uint32_t(v >> 32));
    WriteBe32(p + 4, uint32_t(v));
}
}  // namespace

void BuildUdpConnect(uint32_t transaction, uint8_t out[kUdpConnectSize]) {
    std::memcpy(out, kProtocolId, 8);
    WriteBe32(out + 8, 0);
    std::memcpy(out + 12, &transaction, 4);
}

void BuildUdpAnnounce(const uint8_t connectionId[8], uint32_t transaction, const uint8_t infoHash[20],
                      const uint8_t peerId[20], uint16_t port, uint8_t out[kUdpAnnounceSize]) {
    std::memset(out, 0, kUdpAnnounceSize);
    std::memcpy(out, connectionId, 8);
    WriteBe32(out + 8, 1);
    std::memcpy(out + 12, &transaction, 4);
    std::memcpy(out + 16, infoHash, 20);
    std::memcpy(out + 36, peerId, 20);
    WriteBe64(out + 56, 0);                   // downloaded
    WriteBe64(out + 64, 0x0000006400000000);  // left
    WriteBe64(out + 72, 0);                   // uploaded
    WriteBe32(out + 92, 0xffffffffu);         // num_want -1
    out[96] = uint8_t(port >> 8);
    out[97] = uint8_t(port);
}

int ParseUdpReply(const uint8_t* bytes, uint32_t n, UdpReply& reply) {
    reply = UdpReply();
    if (!bytes || n < 8) {
        if (bytes && n >= 4) reply.action = ReadBe32(bytes);
        return kRefused;
    }
    reply.action = ReadBe32(bytes);
    std::memcpy(&reply.transaction, bytes + 4, 4);
    if (reply.action == 0) {
        if (n < kUdpConnectReplySize) return kRefused;
        std::memcpy(reply.connectionId, bytes + 8, 8);
        return kDone;
    }
    if (reply.action == 1) {
        if (n < kUdpAnnounceReplyHead) return kRefused;
        const uint32_t list = n - kUdpAnnounceReplyHead;
        if (list % kCompactEntry != 0 || list > kMaxPeerList) return kRefused;
        reply.peersOffset = kUdpAnnounceReplyHead;
        reply.peersLength = list;
        return kDone;
    }
    return kRefused;
}

int ParseHttpReply(const uint8_t* bytes, uint32_t n, uint32_t& peersOffset, uint32_t& peersLength) {
    peersOffset = peersLength = 0;
    if (!bytes || n == 0) return kRefused;
    const uint8_t* end = bytes + n;
    const uint8_t* lineEnd = Find(bytes, end, "\r\n");
    if (!lineEnd) return n > 1024 ? kRefused : kWait;
    if (!Find(bytes, lineEnd + 2, " 200 OK")) return kRefused;
    const uint8_t* body = Find(bytes, end, "\r\n\r\n");
    const bool hasLength = Find(bytes, body ? body : end, "Content-Length: ") != nullptr;
    if (!body || !hasLength) return n > kMaxHttpReply ? kRefused : kWait;
    body += 4;
    const uint8_t* interval = Find(body, end, "intervali");
    const uint8_t* peers = interval ? Find(interval + 9, end, "peers") : nullptr;
    if (!peers) return n > kMaxHttpReply ? kRefused : kWait;
    const uint8_t* p = peers + 5;
    uint64_t length = 0;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        length = length * 10 + uint64_t(*p - '0');
        if (++digits > 6 || length > kMaxPeerList) return kRefused;
        ++p;
    }
    if (p == end) return kWait;
    if (digits == 0 || *p != ':') return kRefused;
    if (length % kCompactEntry != 0) return kRefused;
    ++p;
    // Never past the received bytes: a list that has not all come is waited for.
    if (uint64_t(end - p) < length) return kWait;
    peersOffset = uint32_t(p - bytes);
    peersLength = uint32_t(length);
    return kDone;
}

uint32_t HttpMinInterval(const uint8_t* bytes, uint32_t n) {
    if (!bytes || n == 0) return 0;
    const uint8_t* end = bytes + n;
    const uint8_t* body = Find(bytes, end, "\r\n\r\n");
    const uint8_t* key = body ? Find(body, end, "12:min intervali") : nullptr;
    if (!key) return 0;
    uint32_t value = 0;
    int digits = 0;
    for (const uint8_t* p = key + 16; p < end && *p != 'e'; ++p) {
        if (*p < '0' || *p > '9' || ++digits > 9) return 0;
        value = value * 10 + uint32_t(*p - '0');
    }
    return digits > 0 ? value : 0;
}

std::string UrlEncode(const uint8_t* bytes, uint32_t n) {
    std::string out;
    out.reserve(n * 3);
    char esc[4];
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = bytes[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += char(c);
        } else {
            std::snprintf(esc, sizeof esc, "%%%02X", unsigned(c));
            out += esc;
        }
    }
    return out;
}

std::string AnnouncePath(const std::string& url) {
    const size_t scheme = url.find("//");
    size_t slash = scheme == std::string::npos ? std::string::npos : url.find('/', scheme + 2);
    std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    if (path.size() >= kHttpPathField || path.find('\0') != std::string::npos) return std::string();
    // The path goes into a request line as it stands: no spaces or line breaks.
    for (char c : path)
        if (uint8_t(c) <= ' ' || uint8_t(c) >= 0x7f) return std::string();
    return path;
}

bool BuildHttpParams(const uint8_t infoHash[20], const uint8_t peerId[20], const std::string& path,
                     uint8_t out[kHttpParamsSize]) {
    if (path.empty() || path.size() >= kHttpPathField) return false;
    std::memset(out, 0, kHttpParamsSize);
    std::memcpy(out, infoHash, 20);
    std::memcpy(out + 20, peerId, 20);
    std::memcpy(out + 40, path.data(), path.size());
    return true;
}

std::string BuildHttpAnnounce(const uint8_t* params, uint32_t n, uint16_t port, uint32_t trackerIp) {
    if (!params || n != kHttpParamsSize) return std::string();
    const char* pathField = reinterpret_cast<const char*>(params + 40);
    const size_t pathLength = strnlen(pathField, kHttpPathField);
    if (pathLength == 0 || pathLength >= kHttpPathField) return std::string();
    const std::string path(pathField, pathLength);
    for (char c : path)
        if (uint8_t(c) <= ' ' || uint8_t(c) >= 0x7f) return std::string();
    char host[INET_ADDRSTRLEN] = {};
    in_addr addr{};
    addr.s_addr = trackerIp;
    inet_ntop(AF_INET, &addr, host, sizeof host);
    char request[1024];
    const int written = std::snprintf(
        request, sizeof request,
        "GET %s?info_hash=%s&peer_id=%s&port=%d&natmapped=1&uploaded=0&downloaded=0&left=1024&numwant=200"
        "&compact=1&no_peer_id=1&event=started HTTP/1.1\r\nHost: %s\r\nConnection: close\r\nAccept: */*\r\n"
        "Accept-Encoding: gzip\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1;)\r\n"
        "Pragma: no-cache\r\nCache-Control: no-cache\r\n\r\n",
        path.c_str(), UrlEncode(params, 20).c_str(), UrlEncode(params + 20, 20).c_str(), int(port), host);
    if (written <= 0 || size_t(written) >= sizeof request) return std::string();
    return std::string(request, size_t(written));
}

uint32_t NewTransactionId() {
    uint32_t v = 0;
    if (getrandom(&v, sizeof v, 0) == ssize_t(sizeof v)) return v;
    std::random_device device;  // the kernel's source through another door
    return uint32_t(device());
}

}  // namespace bttrack

using namespace bttrack;

namespace {
// Queues one engine message: length, id, payload.
std::unique_ptr<uint8_t[]> Framed(uint8_t id, const uint8_t* payload, uint32_t n, uint32_t& total) {
    total = kMsgHead + n;
    std::unique_ptr<uint8_t[]> out(new uint8_t[total]);
    WriteBe32(out.get(), n + 1);
    out[4] = id;
    if (n) std::memcpy(out.get() + kMsgHead, payload, n);
    return out;
}
}  // namespace

int CBtUdpTrackDispatch::OnRecv(const KEY& key, ConnRecord& record) {
    const uint32_t n = record.length;
    if (n == 0) return 0;
    UdpReply reply;
    const int parsed = ParseUdpReply(record.Data(), n, reply);
    uint8_t id = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_exchanges.find(key);
        const bool awaited = it != m_exchanges.end() && it->second.action == reply.action &&
                             it->second.transaction == reply.transaction;
        if (parsed == kDone && awaited) {
            it->second.action = 0xffffffffu;  // one answer per request
            if (reply.action == 0) {
                it->second.connected = true;
                std::memcpy(it->second.connectionId, reply.connectionId, 8);
                id = kMsgUdpConnected;
            } else {
                id = kMsgPeers;
            }
        }
    }
    if (id == 0) {
        // Error, scrape, garbled, forged or stale: dropped so that it cannot prefix the next datagram.
        TammWriteLog(0, "CBtUdpTrackDispatch: datagram of %u bytes, action %u ignored\n", unsigned(n),
                     unsigned(reply.action));
        record.length = 0;
        return 0;
    }
    uint32_t total = 0;
    auto msg = id == kMsgUdpConnected ? Framed(id, record.Data(), kUdpConnectReplySize, total)
                                      : Framed(id, record.Data() + reply.peersOffset, reply.peersLength, total);
    Queue(key, msg.get(), total, TRANSPORT_UDP);
    record.length = 0;
    return 0;
}

int CBtUdpTrackDispatch::Send(const DataMsg& msg) {
    if (!msg.data || msg.length <= 0) return -1;
    const uint32_t n = uint32_t(msg.length);
    if (n != kUdpConnectSize && n != kUdpAnnounceSize) return -1;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Exchange& ex = m_exchanges[msg.key];
        if (n == kUdpAnnounceSize) {
            // An announce carries the id this connection's tracker gave.
            if (!ex.connected || std::memcmp(ex.connectionId, msg.data, 8) != 0) return -1;
            ex.action = 1;
        } else {
            ex.action = 0;
        }
        std::memcpy(&ex.transaction, msg.data + 12, 4);
    }
    return SendOn(msg.key, TRANSPORT_UDP, msg.data, n);
}

void CBtUdpTrackDispatch::OnConnected(const KEY& key, int32_t transport) {
    PostEvent(key, transport, kMsgUdpReady, 0);
}

void CBtUdpTrackDispatch::OnClosed(const KEY& key, int32_t transport) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_exchanges.erase(key);
    }
    CDispatch::OnClosed(key, transport);
}

bool CBtUdpTrackDispatch::ConnectionId(const KEY& key, uint8_t out[8]) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_exchanges.find(key);
    if (it == m_exchanges.end() || !it->second.connected) return false;
    std::memcpy(out, it->second.connectionId, 8);
    return true;
}

int CBtHttpTrackDispatch::OnRecv(const KEY& key, ConnRecord& record) {
    uint32_t offset = 0, length = 0;
    const int parsed = ParseHttpReply(record.Data(), record.length, offset, length);
    if (parsed == kWait) return 0;
    if (parsed == kRefused) {
        TammWriteLog(0, "CBtHttpTrackDispatch: answer of %u bytes refused\n", unsigned(record.length));
        record.Consume(record.length);
        return -1;
    }
    uint32_t total = 0;
    if (const uint32_t least = HttpMinInterval(record.Data(), record.length)) {
        uint8_t seconds[4];
        WriteBe32(seconds, least);
        auto note = Framed(kMsgMinInterval, seconds, 4, total);
        Queue(key, note.get(), total, TRANSPORT_TCP);
    }
    auto msg = Framed(kMsgPeers, record.Data() + offset, length, total);
    Queue(key, msg.get(), total, TRANSPORT_TCP);
    record.Consume(record.length);
    return 0;
}

int CBtHttpTrackDispatch::Send(const DataMsg& msg) {
    if (!msg.data || msg.length <= 0) return -1;
    const uint16_t port = m_listenPort ? m_listenPort() : 0;
    const std::string request = BuildHttpAnnounce(msg.data, uint32_t(msg.length), port, msg.key.ip);
    if (request.empty()) return -1;
    return SendOn(msg.key, TRANSPORT_TCP, reinterpret_cast<const uint8_t*>(request.data()), uint32_t(request.size()));
}

void CBtHttpTrackDispatch::OnConnected(const KEY& key, int32_t transport) {
    PostEvent(key, transport, kMsgHttpReady, 0);
}
