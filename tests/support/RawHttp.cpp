/*
 * Makes one HTTP exchange over a plain socket and splits the reply by hand. rawHttp() connects
 * through connectLoopback(), sends the request, gathers bytes until close, error or time-out, and
 * then parses them. A reply without a status line and a blank line keeps ok false, with what came
 * still in raw.
 */
#include "tests/support/RawHttp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace testsupport {

int connectLoopback(int port, int timeoutMs) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

RawHttpReply rawHttp(int port, const std::string& method, const std::string& target, const std::string& body,
                     const std::map<std::string, std::string>& headers, int timeoutMs) {
    RawHttpReply reply;
    int fd = connectLoopback(port, timeoutMs);
    if (fd < 0) return reply;
    std::string request = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    for (auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    // A POST with an empty body still states its length, as 0.
    if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // The socket time-out limits one silent recv(); this deadline also ends a reply that trickles
    // in. It is checked between reads, so the last read can run past it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[16384];
    while (std::chrono::steady_clock::now() < deadline) {
        ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got < 0 && errno == EINTR) continue;  // a child process ended: the read has a time-out
        if (got <= 0) break;
        reply.raw.append(buf, size_t(got));
    }
    close(fd);
    size_t end = reply.raw.find("\r\n\r\n");
    if (reply.raw.rfind("HTTP/", 0) != 0 || end == std::string::npos) return reply;
    reply.ok = true;
    size_t space = reply.raw.find(' ');
    reply.status = std::atoi(reply.raw.c_str() + space + 1);
    size_t line = reply.raw.find("\r\n") + 2;
    // For "HTTP/1.0 200 OK", "A: b" and the blank line, line starts at 17 and end is 21: one pass,
    // then line is 23. A repeated name keeps its last value.
    while (line < end) {
        size_t next = reply.raw.find("\r\n", line);
        std::string h = reply.raw.substr(line, next - line);
        size_t colon = h.find(':');
        if (colon != std::string::npos) {
            std::string name = h.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            size_t v = colon + 1;
            while (v < h.size() && h[v] == ' ') ++v;
            reply.headers[name] = h.substr(v);
        }
        line = next + 2;
    }
    reply.body = reply.raw.substr(end + 4);
    return reply;
}

}  // namespace testsupport
