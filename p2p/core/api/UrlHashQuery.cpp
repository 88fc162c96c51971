#include "p2p/core/api/UrlHashQuery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_log.h"
#include "p2p/core/base/tamm_net.h"
#include "p2p/core/base/tamm_string.h"

namespace {
constexpr size_t kBodyMax = 2047;
constexpr size_t kRequestMax = 2499;
constexpr size_t kReplyMax = 4095;
constexpr const char* kOrigin = "KorvelLiveIos";

// Attribute values go out escaped, so a URL cannot end its attribute or add another.
std::string XmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The attributes of the start tag beginning at `tag` (just past "<Acc"); false when the tag is
// not well formed, an attribute repeats or the tag does not close.
bool ReadAttributes(const char* tag, const char* end, std::map<std::string, std::string>& out) {
    const char* p = tag;
    if (p >= end || !std::isspace(static_cast<unsigned char>(*p))) return false;
    for (;;) {
        while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (p >= end) return false;
        if (*p == '>' || (*p == '/' && p + 1 < end && p[1] == '>')) return true;
        const char* name = p;
        while (p < end && std::isalpha(static_cast<unsigned char>(*p))) ++p;
        if (p == name || p + 1 >= end || p[0] != '=' || p[1] != '"') return false;
        std::string key(name, size_t(p - name));
        p += 2;
        const char* value = p;
        while (p < end && *p != '"' && *p != '<' && *p != '>') ++p;
        if (p >= end || *p != '"') return false;
        if (!out.emplace(key, std::string(value, size_t(p - value))).second) return false;
        ++p;
    }
}

bool IsHttpUrl(const std::string& text) {
    if (text.compare(0, 7, "http://") != 0 && text.compare(0, 8, "https://") != 0) return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}
}  // namespace

std::string BuildP2pHashRequest(const std::string& host, uint16_t port, const std::string& url,
                                const std::string& keyUrl) {
    std::string body = "<Acc url=\"" + XmlEscape(url) + "\" keyurl=\"" + XmlEscape(keyUrl) + "\" origin=\"" +
                       kOrigin + "\"/>";
    if (body.size() > kBodyMax) return std::string();
    char head[256];
    int n = snprintf(head, sizeof head,
                     "POST /?opt=2 HTTP/1.1\r\nHost: %s:%d\r\nContent-Length: %d\r\nContent-Type: text/xml\r\n"
                     "Accept: */*\r\n\r\n",
                     host.c_str(), int(port), int(body.size()));
    if (n < 0 || size_t(n) >= sizeof head) return std::string();
    std::string request = std::string(head, size_t(n)) + body;
    return request.size() > kRequestMax ? std::string() : request;
}

bool ParseP2pHashReply(const char* reply, size_t length, P2pHashResult& out) {
    if (!reply) return false;
    std::string text(reply, length);
    size_t lineEnd = text.find("\r\n");
    if (text.compare(0, 7, "HTTP/1.") != 0 || lineEnd == std::string::npos) return false;
    std::string status = text.substr(0, lineEnd);
    if (status.size() < 15 || status.compare(8, 7, " 200 OK") != 0) return false;
    size_t acc = text.find("<Acc", lineEnd);
    if (acc == std::string::npos || text.find("</Acc>", acc) == std::string::npos) return false;
    std::map<std::string, std::string> attrs;
    if (!ReadAttributes(text.data() + acc + 4, text.data() + text.size(), attrs)) return false;
    if (attrs["result"] != "1") return false;
    const std::string& hash = attrs["hash"];
    if (hash.size() != 40) return false;
    for (char c : hash)
        if (!IsHexDigit(c)) return false;
    const std::string& size = attrs["size"];
    if (size.empty() || size.size() > 13) return false;
    int64_t value = 0;
    for (char c : size) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > kP2pHashMaxSize) return false;
    auto cdn = attrs.find("cdn"), orgcdn = attrs.find("orgcdn");
    if (cdn != attrs.end() && !cdn->second.empty() && !IsHttpUrl(cdn->second)) return false;
    if (orgcdn != attrs.end() && !orgcdn->second.empty() && !IsHttpUrl(orgcdn->second)) return false;
    HexToHash(hash.c_str(), out.hash);
    out.size = value;
    out.cdn = cdn == attrs.end() ? std::string() : cdn->second;
    out.orgcdn = orgcdn == attrs.end() ? std::string() : orgcdn->second;
    return true;
}

bool QueryP2pHash(const std::string& url, const std::string& keyUrl, P2pHashResult& out) {
    const CEngineSettings settings = CEngineSettings::Get();
    uint32_t ip = 0;
    if (ParseServerIp(&ip, settings.urlTrackerHost.c_str()) != 0 || ip == 0)
        ip = inet_addr(settings.urlTrackerFallbackAddress.c_str());
    std::string request = BuildP2pHashRequest(settings.urlTrackerHost, settings.urlTrackerPort, url, keyUrl);
    if (request.empty()) return false;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    address.sin_port = htons(settings.urlTrackerPort);
    if (!AsynConnect(fd, &address, 2)) {
        close(fd);
        return false;
    }
    timeval limit{3, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::string logged = request;
    TammMaskSecrets(logged);
    TammWriteLog(0, "QueryP2pHash request = %s\n", logged.c_str());
    size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            close(fd);
            return false;
        }
        sent += size_t(n);
    }
    char reply[kReplyMax + 1] = {};
    size_t got = 0;
    while (!std::strstr(reply, "</Acc>")) {
        if (got >= kReplyMax) {
            close(fd);
            return false;
        }
        ssize_t n = recv(fd, reply + got, kReplyMax - got, 0);
        if (n <= 0) {
            close(fd);
            return false;
        }
        got += size_t(n);
        reply[got] = '\0';
    }
    close(fd);
    TammWriteLog(0, "QueryP2pHash response = %s\n", reply);
    P2pHashResult parsed;
    if (!ParseP2pHashReply(reply, got, parsed)) return false;
    out = parsed;
    TammWriteLog(0, "QueryP2pHash hash = %s,size = %lld\n", HashToHex(out.hash).c_str(), (long long)out.size);
    return true;
}
