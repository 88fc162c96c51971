#pragma once
// A NAT probe over the lab: four UDP sockets on the server host ((IP,P1) (IP,P2) (IP2,P1)
// (IP2,P2)) and one on a client host. The client writes to (IP,P1) and (IP2,P1); each tells the
// mapped address it saw. Then (IP,P2) and (IP2,P2), which the client never wrote to, write to
// the first mapping. What the probe saw is the router's mapping and filtering behaviour.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>
#include <string>

#include "netlab/Lab.h"

namespace netlab {

struct Mapping {
    std::string ip;
    int port = 0;
    bool operator==(const Mapping& o) const { return ip == o.ip && port == o.port; }
};

struct ProbeResult {
    std::string error;        // "" when the probe ran
    Mapping first, second;    // towards (IP,P1) and (IP2,P1)
    bool answerCame = false;  // (IP,P1)'s answer to the client's own packet
    bool otherPortCame = false, otherAddressCame = false;  // unsolicited from (IP,P2), (IP2,P2)
    std::string describe() const {
        return "first " + first.ip + ":" + std::to_string(first.port) + ", second " + second.ip + ":" +
               std::to_string(second.port) + ", answer " + (answerCame ? "came" : "lost") + ", other port " +
               (otherPortCame ? "came" : "dropped") + ", other address " + (otherAddressCame ? "came" : "dropped");
    }
};

inline sockaddr_in address(const std::string& ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// One datagram within timeoutMs; its source in `from`.
inline bool receive(int fd, int timeoutMs, Mapping* from = nullptr, std::string* text = nullptr) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[256];
    sockaddr_in src{};
    socklen_t len = sizeof src;
    ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &len);
    if (n < 0) return false;
    if (from) {
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &src.sin_addr, ip, sizeof ip);
        *from = {ip, ntohs(src.sin_port)};
    }
    if (text) text->assign(buf, size_t(n));
    return true;
}

inline ProbeResult probeNat(const Lab& lab, const std::string& clientNs, int clientPort) {
    ProbeResult r;
    const int p1 = 3478, p2 = 3479;
    struct Sock {
        int fd = -1;
        ~Sock() {
            if (fd >= 0) ::close(fd);
        }
    } servers[4], client;
    const std::pair<std::string, int> where[4] = {
        {Lab::serverIp, p1}, {Lab::serverIp, p2}, {Lab::serverAltIp, p1}, {Lab::serverAltIp, p2}};
    for (int i = 0; i < 4; ++i) {
        servers[i].fd = Lab::socketIn(lab.server().ns, SOCK_DGRAM);
        sockaddr_in a = address(where[i].first, where[i].second);
        if (servers[i].fd < 0 || ::bind(servers[i].fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            r.error = "cannot bind the probe server at " + where[i].first + ":" + std::to_string(where[i].second);
            return r;
        }
    }
    client.fd = Lab::socketIn(clientNs, SOCK_DGRAM);
    sockaddr_in local = address("0.0.0.0", clientPort);
    if (client.fd < 0 || ::bind(client.fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        r.error = "cannot bind the probe client in " + clientNs;
        return r;
    }
    auto send = [](int fd, const sockaddr_in& to, const char* text) {
        return ::sendto(fd, text, std::strlen(text), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0;
    };
    auto toMapping = [](const Mapping& m) { return address(m.ip, m.port); };
    // Generous: the machine may be loaded; "dropped" is only said after this long.
    const int waitMs = 3000;
    if (!send(client.fd, address(Lab::serverIp, p1), "first") || !receive(servers[0].fd, waitMs, &r.first)) {
        r.error = "the probe's first packet did not reach the server";
        return r;
    }
    send(servers[0].fd, toMapping(r.first), "answer");
    r.answerCame = receive(client.fd, waitMs);
    if (!send(client.fd, address(Lab::serverAltIp, p1), "second") || !receive(servers[2].fd, waitMs, &r.second)) {
        r.error = "the probe's second packet did not reach the server";
        return r;
    }
    send(servers[1].fd, toMapping(r.first), "other port");
    send(servers[3].fd, toMapping(r.first), "other address");
    std::string text;
    for (int i = 0; i < 2 && receive(client.fd, waitMs, nullptr, &text); ++i) {
        if (text == "other port") r.otherPortCame = true;
        if (text == "other address") r.otherAddressCame = true;
    }
    return r;
}

}  // namespace netlab

namespace netlab {

// The median round trip in ms of `count` UDP datagrams from namespace `ns` to the server host and
// back (the echo is a socket of this process), -1 when none came back.
inline double roundTripMs(const Lab& lab, const std::string& ns, int count) {
    struct Sock {
        int fd = -1;
        ~Sock() {
            if (fd >= 0) ::close(fd);
        }
    } echo, client;
    echo.fd = Lab::socketIn(lab.server().ns, SOCK_DGRAM);
    client.fd = Lab::socketIn(ns, SOCK_DGRAM);
    sockaddr_in at = address(Lab::serverIp, 3480);
    if (echo.fd < 0 || client.fd < 0 || ::bind(echo.fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return -1;
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        if (::sendto(client.fd, "ping", 4, 0, reinterpret_cast<sockaddr*>(&at), sizeof at) != 4) continue;
        Mapping from;
        if (!receive(echo.fd, 2000, &from)) continue;
        sockaddr_in back = address(from.ip, from.port);
        ::sendto(echo.fd, "pong", 4, 0, reinterpret_cast<sockaddr*>(&back), sizeof back);
        if (!receive(client.fd, 2000)) continue;
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    }
    if (times.empty()) return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace netlab
