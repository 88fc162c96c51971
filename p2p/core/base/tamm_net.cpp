#include "p2p/core/base/tamm_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_log.h"

namespace {

std::atomic<ITrackerIpSource*> g_trackerSource{nullptr};

constexpr size_t kMaxHostPart = 31;
constexpr size_t kReadSize = 16384;
constexpr int kTimeoutSeconds = 10;

const char* findNoCase(const char* haystack, const char* needle) {
    size_t n = strlen(needle);
    if (n == 0) return haystack;
    for (const char* p = haystack; *p; ++p) {
        if (strncasecmp(p, needle, n) == 0) return p;
    }
    return nullptr;
}

uint32_t resolveHost(const std::string& host, bool* ok) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    *ok = getaddrinfo(host.c_str(), nullptr, &hints, &result) == 0 && result;
    if (!*ok) return 0;
    uint32_t ip = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return ip;
}

// Reads the HTTP body off the socket into a file, by Content-Length, chunked framing or close.
class BodyReader {
public:
    BodyReader(int fd, FILE* out, std::string pending) : m_fd(fd), m_out(out), m_pending(std::move(pending)) {}

    bool ReadFixed(uint64_t length) {
        while (length > 0) {
            if (m_pending.empty() && !Fill()) {
                TammWriteLog(1, "GetHttpUrl recv datalen %d fail: %d\n", m_lastRead, errno);
                return false;
            }
            size_t take = static_cast<size_t>(std::min<uint64_t>(m_pending.size(), length));
            if (fwrite(m_pending.data(), 1, take, m_out) != take) return false;
            m_pending.erase(0, take);
            length -= take;
        }
        return true;
    }

    // Only an orderly close ends such a body; a read error or a time-out leaves it incomplete.
    bool ReadToClose() {
        for (;;) {
            if (!m_pending.empty() && fwrite(m_pending.data(), 1, m_pending.size(), m_out) != m_pending.size())
                return false;
            m_pending.clear();
            if (!Fill()) return m_lastRead == 0;
        }
    }

    bool ReadChunked() {
        for (;;) {
            size_t lineEnd;
            while ((lineEnd = m_pending.find("\r\n")) == std::string::npos) {
                if (m_pending.size() > 1024 || !Fill()) return false;
            }
            std::string sizeText = m_pending.substr(0, lineEnd);
            m_pending.erase(0, lineEnd + 2);
            char* end = nullptr;
            errno = 0;
            unsigned long long size = strtoull(sizeText.c_str(), &end, 16);
            if (end == sizeText.c_str() || errno == ERANGE || sizeText[0] == '-') return false;
            if (size == 0) return true;  // trailers carry nothing we need
            if (!ReadFixed(size)) return false;
            while (m_pending.size() < 2) {
                if (!Fill()) return false;
            }
            if (m_pending.compare(0, 2, "\r\n") != 0) return false;
            m_pending.erase(0, 2);
        }
    }

private:
    bool Fill() {
        char buffer[kReadSize];
        ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        m_lastRead = static_cast<int>(n);
        if (n <= 0) return false;
        m_pending.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int m_fd;
    FILE* m_out;
    std::string m_pending;
    int m_lastRead = 0;
};

}  // namespace

void TammSetTrackerIpSource(ITrackerIpSource* source) { g_trackerSource.store(source); }

bool SetNonBlockMode(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool AsynConnect(int fd, const sockaddr_in* address, int seconds) {
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        TammWriteLog(4, "AsynConnect F_GETFL error = %d\n", errno);
        return false;
    }
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        TammWriteLog(4, "AsynConnect F_SETFL error = %d\n", errno);
        return false;
    }
    bool result = false;
    if (address && connect(fd, reinterpret_cast<const sockaddr*>(address), sizeof *address) == 0) {
        result = true;
    } else if (address && (errno == EINPROGRESS || errno == EINTR)) {
        pollfd p{fd, POLLOUT, 0};
        int rc;
        do {
            rc = poll(&p, 1, seconds * 1000);
        } while (rc < 0 && errno == EINTR);
        if (rc <= 0) {
            TammWriteLog(4, "AsynConnect select ret = %d,error = %d\n", rc, errno);
        } else {
            int error = 0;
            socklen_t len = sizeof error;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
            if (error != 0) TammWriteLog(4, "AsynConnect getsockopt error = %d\n", error);
            result = error == 0;
        }
    } else {
        TammWriteLog(4, "AsynConnect getsockopt error = %d\n", errno);
    }
    if (fcntl(fd, F_SETFL, flags) != 0) TammWriteLog(4, "AsynConnect F_SETFL error = %d\n", errno);
    return result;
}

std::string GetHttpHeaderValue(const char* head, const char* name) {
    if (!head || !name) return std::string();
    const char* found = findNoCase(head, name);
    if (!found) return std::string();
    const char* value = found + strlen(name);
    const char* end = strstr(value, "\r\n");
    if (!end) return std::string();
    size_t length = std::min<size_t>(static_cast<size_t>(end - value), 1023);
    return std::string(value, length);
}

int ParseUrl(const char* url, uint32_t* ip, uint16_t* port) {
    if (!url) return -1;
    bool udp = false;
    const char* rest = strstr(url, "http://");
    if (rest) {
        rest += 7;
    } else if ((rest = strstr(url, "udp://")) != nullptr) {
        rest += 6;
        udp = true;
    } else {
        return -1;
    }
    std::string hostPort(rest);
    size_t slash = hostPort.find('/');
    if (slash != std::string::npos) hostPort.resize(slash);
    std::string host = hostPort;
    unsigned long portValue = udp ? 8080 : 80;
    size_t colon = hostPort.find(':');
    if (colon != std::string::npos) {
        host = hostPort.substr(0, colon);
        const char* digits = hostPort.c_str() + colon + 1;
        char* end = nullptr;
        portValue = strtoul(digits, &end, 10);
        if (end == digits || *digits == '-' || *digits == '+' || portValue > 65535) return -1;
    }
    if (host.empty()) return -1;

    uint32_t address = 0;
    std::string trackerHost = CEngineSettings::Get().trackerHost;
    ITrackerIpSource* tracker = g_trackerSource.load();
    if (!trackerHost.empty() && host == trackerHost && tracker) {
        address = tracker->GetTrackerIp();
    } else {
        bool ok = false;
        address = resolveHost(host, &ok);
        if (!ok) return -1;
    }
    if (ip) *ip = address;
    if (port) *port = htons(static_cast<uint16_t>(portValue));
    return 0;
}

bool GetHttpUrl(const char* url, const char* destination) {
    if (!url || !destination || strncmp(url, "http://", 7) != 0) return false;
    std::string rest(url + 7);
    std::string hostPart = rest, path;
    size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        hostPart = rest.substr(0, slash);
        path = rest.substr(slash + 1);
    }
    if (hostPart.empty() || hostPart.size() > kMaxHostPart) return false;
    if (hostPart.find_first_of("\r\n") != std::string::npos || path.find_first_of("\r\n ") != std::string::npos)
        return false;

    std::string request = "GET /" + path +
                          " HTTP/1.1\r\nAccept: application nd.ms-powerpoint, application/msword, */*\r\n"
                          "Accept-Language: zh-cn\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)\r\n"
                          "Host: " +
                          hostPart + "\r\nConnection: Keep-Alive\r\n\r\n";

    uint32_t ip = 0;
    uint16_t port = 0;
    if (ParseUrl(("http://" + hostPart).c_str(), &ip, &port) != 0) return false;

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval timeout{kTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);  // bounds connect too
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    address.sin_port = port;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0) {
        close(fd);
        return false;
    }

    // The head may arrive in pieces; it has to fit in one read buffer.
    std::string received;
    size_t headEnd;
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
        char buffer[kReadSize];
        if (received.size() >= kReadSize) break;
        ssize_t n = recv(fd, buffer, kReadSize - received.size(), 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<size_t>(n));
    }
    if (headEnd == std::string::npos) {
        close(fd);
        return false;
    }
    std::string head = received.substr(0, headEnd + 2);
    std::string body = received.substr(headEnd + 4);
    int status = 0;
    if (sscanf(head.c_str(), "HTTP/%*d.%*d %d", &status) != 1 || status != 200) {
        close(fd);
        return false;
    }

    // Downloaded beside the destination so that the final rename is atomic.
    std::string temp = std::string(destination) + ".XXXXXX";
    int tempFd = mkstemp(&temp[0]);
    FILE* out = tempFd >= 0 ? fdopen(tempFd, "w+b") : nullptr;
    if (!out) {
        if (tempFd >= 0) {
            close(tempFd);
            unlink(temp.c_str());
        }
        TammWriteLog(1, "GetHttpUrl open file2 %s fail: %d\n", temp.c_str(), errno);
        close(fd);
        return false;
    }

    BodyReader reader(fd, out, body);
    bool ok;
    std::string contentLength = GetHttpHeaderValue(head.c_str(), "\r\nContent-Length:");
    std::string encoding = GetHttpHeaderValue(head.c_str(), "\r\nTransfer-Encoding:");
    if (findNoCase(encoding.c_str(), "chunked")) {
        ok = reader.ReadChunked();
    } else if (!contentLength.empty()) {
        char* end = nullptr;
        unsigned long long length = strtoull(contentLength.c_str(), &end, 10);
        ok = end != contentLength.c_str() && contentLength.find('-') == std::string::npos &&
             reader.ReadFixed(length);
    } else {
        ok = reader.ReadToClose();
    }
    if (fclose(out) != 0) ok = false;
    close(fd);
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    chmod(temp.c_str(), 0644);
    if (rename(temp.c_str(), destination) != 0) {
        TammWriteLog(1, "GetHttpUrl TammMoveFile fail %d: from %s to %s\n", errno, temp.c_str(), destination);
        unlink(temp.c_str());
        return false;
    }
    return true;
}
