#include "p2p/core/net/StunNatTest.h"

#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/thread.h"
#include "p2p/core/net/StunRandom.h"

namespace stun {
namespace {

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool DecodeAddress(const uint8_t* p, uint16_t length, Address& out) {
    if (length != 8) {
        fprintf(stderr, "hdrLen wrong for Address\n");
        return false;
    }
    if (p[1] == 2) {
        fprintf(stderr, "ipv6 not supported\n");
        return false;
    }
    if (p[1] != 1) {
        fprintf(stderr, "bad address family: %d\n", int(p[1]));
        return false;
    }
    out.port = Be16(p + 2);
    out.ip = Be32(p + 4);
    return true;
}

bool DecodeText(const uint8_t* p, uint16_t length, std::string& out) {
    if (length >= 256 || length % 4 != 0) return false;
    out.assign(reinterpret_cast<const char*>(p), length);
    return true;
}

bool DecodeAttribute(uint16_t type, const uint8_t* p, uint16_t length, Message& m, const char*& name) {
    switch (type) {
    case 0x0001: name = "MappedAddress"; return (m.hasMapped = DecodeAddress(p, length, m.mapped));
    case 0x0002: name = "ResponseAddress"; return (m.hasResponse = DecodeAddress(p, length, m.response));
    case 0x0003:
        name = "ChangeRequest";
        if (length != 4) return false;
        m.changeFlags = Be32(p);
        return (m.hasChangeRequest = true);
    case 0x0004: name = "SourceAddress"; return (m.hasSource = DecodeAddress(p, length, m.source));
    case 0x0005: name = "ChangedAddress"; return (m.hasChanged = DecodeAddress(p, length, m.changed));
    case 0x0006: name = "Username"; return (m.hasUsername = DecodeText(p, length, m.username));
    case 0x0007: name = "Password"; return (m.hasPassword = DecodeText(p, length, m.password));
    case 0x0008:
        name = "MessageIntegrity";
        if (length != 20) return false;
        std::memcpy(m.integrity, p, 20);
        return (m.hasIntegrity = true);
    case 0x0009:
        name = "ErrorCode";
        // Shorter than its class-and-number head it says nothing; refused.
        if (length > 261 || length < 4) return false;
        m.errorClass = p[2] & 0x7;
        m.errorNumber = p[3];
        m.errorReason.assign(reinterpret_cast<const char*>(p + 4), length - 4u);
        return (m.hasError = true);
    case 0x000A:
        name = "UnknownAttribute";
        if (length > 17 || length % 4 != 0) return false;
        m.unknownCount = length / 2;
        for (int i = 0; i < m.unknownCount; ++i) m.unknown[i] = Be16(p + 2 * i);
        return (m.hasUnknown = true);
    case 0x000B: name = "ReflectedFrom"; return (m.hasReflected = DecodeAddress(p, length, m.reflected));
    case 0x0020: name = "XorMappedAddress"; return (m.hasXorMapped = DecodeAddress(p, length, m.xorMapped));
    case 0x0021: name = "XorOnly"; return (m.hasXorOnly = true);
    case 0x0022: name = "ServerName"; return (m.hasServerName = DecodeText(p, length, m.serverName));
    case 0x0050: name = "secondaryAddress"; return (m.hasSecondary = DecodeAddress(p, length, m.secondary));
    default: name = nullptr; return type > 0x7FFF;
    }
}

int OpenUdp(uint16_t port, uint32_t interfaceHost) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fprintf(stderr, "Could not create a UDP socket:%d\n", errno);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(interfaceHost);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int e = errno;
        if (e == EADDRINUSE) fprintf(stderr, "Port %d for receiving UDP is in use\n", int(port));
        else if (e == 0) fprintf(stderr, "Could not bind socket\n");
        else if (e != EADDRNOTAVAIL) fprintf(stderr, "Could not bind UDP receive port Error=%d %s\n", e, strerror(e));
        close(fd);
        return -1;
    }
    return fd;
}

bool SendTo(int fd, const uint8_t* data, size_t length, const Address& to) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(to.port);
    a.sin_addr.s_addr = htonl(to.ip);
    ssize_t n = sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (n < 0) {
        const int e = errno;
        if (e == EAFNOSUPPORT) fprintf(stderr, "err EAFNOSUPPORT in send\n");
        else if (e != ECONNREFUSED && e != EHOSTDOWN && e != EHOSTUNREACH) fprintf(stderr, "err %d %s in send\n", e, strerror(e));
        return false;
    }
    if (n == 0) fprintf(stderr, "no data sent in send\n");
    return size_t(n) == length;
}

// Whether the address (host order) is one of this device's interface addresses. Binding it
// would say the same outside loopback, where Linux owns the whole 127/8 without listing it.
bool OwnAddress(uint32_t host) {
    if (host == 0) return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool mine = false;
    for (ifaddrs* i = list; i && !mine; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
            mine = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) == host;
    freeifaddrs(list);
    return mine;
}

struct ProbeState {
    uint8_t id[16];
};

}  // namespace

bool StunDecode(const uint8_t* data, size_t length, Message& m) {
    m = Message();
    if (!data || length < 20) {
        fprintf(stderr, "Bad message\n");
        return false;
    }
    m.type = Be16(data);
    m.length = Be16(data + 2);
    std::memcpy(m.id, data + 4, 16);
    if (size_t(20) + m.length != length) {
        fprintf(stderr, "Message header length doesn't match message size: %d - %d\n", int(m.length), int(length));
        return false;
    }
    size_t at = 20;
    while (at < length) {
        if (length - at < 4) {
            fprintf(stderr, "claims attribute is larger than size of message (attribute type=?)\n");
            return false;
        }
        const uint16_t type = Be16(data + at), alen = Be16(data + at + 2);
        if (length - at < size_t(4) + alen) {
            fprintf(stderr, "claims attribute is larger than size of message (attribute type=%d)\n", int(type));
            return false;
        }
        const char* name = nullptr;
        if (!DecodeAttribute(type, data + at + 4, alen, m, name)) {
            if (name) fprintf(stderr, "problem parsing %s\n", name);
            return false;
        }
        at += 4 + size_t(alen);
    }
    return true;
}

void StunBuildBindingRequest(const uint8_t id[16], uint32_t flags, uint8_t out[28]) {
    out[0] = 0x00, out[1] = 0x01, out[2] = 0x00, out[3] = 0x08;
    std::memcpy(out + 4, id, 16);
    out[20] = 0x00, out[21] = 0x03, out[22] = 0x00, out[23] = 0x04;
    out[24] = uint8_t(flags >> 24), out[25] = uint8_t(flags >> 16), out[26] = uint8_t(flags >> 8), out[27] = uint8_t(flags);
}

bool StunResolveServer(const char* text, Address& out) {
    out = Address();
    std::string server = text ? std::string(text).substr(0, 511) : std::string();
    uint32_t port = 3478;
    const size_t colon = server.find(':');
    if (colon != std::string::npos) {
        const std::string digits = server.substr(colon + 1);
        if (!digits.empty() && digits.size() <= 6 && digits.find_first_not_of("0123456789") == std::string::npos)
            port = uint32_t(std::stoul(digits));
        server.resize(colon);
    }
    if (port < 1024 || port > 65534) {
        out.port = 65535;
        return false;
    }
    out.port = uint16_t(port);
    uint32_t ip = server.empty() ? 0 : DnsParse(server.c_str());
    if (ip == 0) {
        in_addr a{};
        if (inet_pton(AF_INET, CEngineSettings::Get().stunFallbackAddress.c_str(), &a) == 1) ip = a.s_addr;
    }
    out.ip = ntohl(ip);
    return out.ip != 0;
}

bool StunDetectNatType(const Address& server, uint16_t localPort, Outcome& out) {
    out = Outcome();
    uint16_t port = 0;
    int first = -1, second = -1;
    // A random pair may be taken by another program: a few more are tried before the test fails.
    for (int attempt = 0; attempt < (localPort ? 1 : 8) && second < 0; ++attempt) {
        if (first >= 0) close(first);
        port = localPort ? localPort : uint16_t(StunRandomLocalPort());
        first = OpenUdp(port, 0);
        second = first < 0 ? -1 : OpenUdp(uint16_t(port + 1), 0);
    }
    if (first < 0 || second < 0) {
        fprintf(stderr, "Some problem opening port/interface to send on\n");
        if (first >= 0) close(first);
        return false;
    }
    // One id per probe for the whole test, from the system's secure source: an answer must echo it.
    ProbeState probes[12];
    for (int p : {kTestI, kTestII, kTestIII, kTestI2, kHairpin}) {
        if (getrandom(probes[p].id, 16, 0) != 16) {
            for (int i = 0; i < 16; ++i) probes[p].id[i] = uint8_t(StunRandomValue());
        }
        probes[p].id[0] = uint8_t(p);
    }
    auto send = [&](int fd, int probe, uint32_t flags, const Address& to) {
        uint8_t request[28];
        StunBuildBindingRequest(probes[probe].id, flags, request);
        SendTo(fd, request, sizeof request, to);
        TammSleep(10);
    };
    Address probe10 = server;
    uint32_t changedIp = 0;
    int timeouts = 0;
    bool failed = false;
    // Probes go out on a clock of their own: datagrams that keep arriving (junk, answers with
    // ids of nobody's) cannot put the next round off, and the whole test has a deadline.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kTestDeadlineMs);
    Clock::time_point nextRound = Clock::now();
    while (timeouts < 7) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        if (now >= nextRound) {
            ++timeouts;
            if (!out.answeredI) send(first, kTestI, 0, server);
            if (out.answeredI && !out.answeredI2 && probe10.ip && probe10.port) send(first, kTestI2, 0, probe10);
            if (!out.answeredII) send(second, kTestII, kChangeIp, server);
            if (!out.answeredIII) send(second, kTestIII, kChangePort, server);
            if (out.answeredI && !out.hairpin && out.mapped.ip && out.mapped.port) send(first, kHairpin, 0, out.mapped);
            nextRound = Clock::now() + std::chrono::milliseconds(kRoundMs);
            continue;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(first, &readable);
        FD_SET(second, &readable);
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(std::min(nextRound, deadline) - now);
        timeval wait{time_t(left.count() / 1000000), suseconds_t(left.count() % 1000000)};
        const int ready = select(std::max(first, second) + 1, &readable, nullptr, nullptr, &wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            fprintf(stderr, "Error %d %s in select\n", errno, strerror(errno));
            failed = true;
            break;
        }
        if (ready == 0) continue;
        for (int fd : {first, second}) {
            if (!FD_ISSET(fd, &readable)) continue;
            uint8_t buffer[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(fd, buffer, sizeof buffer - 1, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 20) continue;
            Message m;
            StunDecode(buffer, size_t(n), m);  // a bad body still counts by its header
            const int probe = buffer[4];
            if (probe != kTestI && probe != kTestII && probe != kTestIII && probe != kTestI2 && probe != kHairpin) continue;
            if (std::memcmp(buffer + 4, probes[probe].id, 16) != 0) continue;
            const Address source{ntohs(from.sin_port), ntohl(from.sin_addr.s_addr)};
            const bool fromServerIp = source.ip == server.ip || (changedIp && source.ip == changedIp);
            bool fromExpected = false;
            switch (probe) {
            case kTestI: fromExpected = source.ip == server.ip && source.port == server.port; break;
            case kTestIII: fromExpected = source.ip == server.ip; break;
            case kTestII:
            case kTestI2: fromExpected = fromServerIp; break;
            case kHairpin: fromExpected = source.ip == out.mapped.ip && source.port == out.mapped.port; break;
            }
            if (!fromExpected) continue;
            switch (probe) {
            case kTestI:
                if (!out.answeredI) {
                    out.mapped = m.hasMapped ? m.mapped : Address();
                    out.portPreserved = out.mapped.port == port;
                    if (m.hasChanged) {
                        probe10.ip = m.changed.ip;
                        changedIp = m.changed.ip;
                    }
                    timeouts = 0;
                    nextRound = Clock::now();
                }
                out.answeredI = true;
                break;
            case kTestII: out.answeredII = true; break;
            case kTestIII: out.answeredIII = true; break;
            case kTestI2:
                if (!out.answeredI2)
                    out.mappedSame = m.hasMapped && m.mapped.ip == out.mapped.ip && m.mapped.port == out.mapped.port;
                out.answeredI2 = true;
                break;
            case kHairpin: out.hairpin = true; break;
            }
        }
    }
    close(first);
    close(second);
    if (failed) return false;
    out.behindNat = !OwnAddress(out.mapped.ip);
    return true;
}

int StunNatCode(const Outcome& o) {
    int code;
    if (!o.answeredI) code = 6;
    else if (o.behindNat) code = o.answeredII ? 1 : !o.mappedSame ? 4 : o.answeredIII ? 2 : 3;
    else code = o.answeredII ? 0 : 5;
    if (!o.hairpin) code += 8;
    if (o.portPreserved) code += 0x10;
    return code;
}

}  // namespace stun

int StunNatTest(const char* server, uint16_t localPort) {
    stun::Address address;
    // A server text without a usable address is a failed test, not an open device.
    if (!stun::StunResolveServer(server, address)) return -1;
    stun::Outcome outcome;
    if (!stun::StunDetectNatType(address, localPort, outcome)) return -1;
    return stun::StunNatCode(outcome);
}

int CStunNatTest::NatTest(int server) {
    const CEngineSettings settings = CEngineSettings::Get();
    if (server < 0 || server > 1 || settings.stunServers[server].empty()) return -1;
    return StunNatTest(settings.stunServers[server].c_str(), 0);
}
