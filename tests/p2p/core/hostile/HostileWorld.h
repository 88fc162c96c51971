#pragma once
// A playing engine under attack: the stand-in's live CDN and tracker in this process, a victim
// korvel-engine nearest the live edge and a good peer engine behind it that takes its pieces from
// the victim. The test process is the attacker. What an attack cost the victim is read from
// /proc (memory, CPU time of every thread, sockets held); forged sources go out through a raw
// socket (root only).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "p2p/core/swarm/EngineSwarm.h"

namespace hostile {

using coreswarm::EngineNode;
using coreswarm::Sample;
using coreswarm::describe;
using coreswarm::steadyMs;
using coreswarm::waitUntil;

// ThreadSanitizer shadows every byte the engine touches, so a victim built with it grows about
// four times more for the same attack; AddressSanitizer keeps freed memory in a quarantine of up
// to 256 MB, so its resident size says nothing of what an attack holds.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_HOSTILE_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define KORVEL_HOSTILE_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KORVEL_HOSTILE_ASAN)
inline constexpr bool kMemoryMeasurable = false;
#else
inline constexpr bool kMemoryMeasurable = true;
#endif
#if defined(__SANITIZE_THREAD__) || defined(KORVEL_HOSTILE_TSAN)
inline constexpr long kMemoryScale = 4;
#else
inline constexpr long kMemoryScale = 1;
#endif
// A sanitized victim runs several times slower: deadlines a test gives it scale by this.
#if defined(__SANITIZE_THREAD__) || defined(KORVEL_HOSTILE_TSAN)
inline constexpr int kTimeScale = 10;
#elif defined(__SANITIZE_ADDRESS__) || defined(KORVEL_HOSTILE_ASAN)
inline constexpr int kTimeScale = 3;
#else
inline constexpr int kTimeScale = 1;
#endif

// Resident memory of a process, in KiB (VmRSS); -1 when it is gone.
inline long rssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// CPU time every thread of a process has run, in seconds (schedstat: nanoseconds, not ticks).
// Threads that already ended are not counted; the engines keep theirs for their life.
inline double cpuSeconds(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return -1;
    unsigned long long total = 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        unsigned long long ns = 0;
        if (in >> ns) total += ns;
    }
    ::closedir(d);
    return double(total) / 1e9;
}

// Threads of a process now.
inline int threadCount(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

// Open descriptors of a process.
inline int fdCount(pid_t pid) {
    DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

// Established TCP connections on this host whose local port is `port` (for a listener's port:
// the connections it accepted and still holds).
inline int establishedOnPort(uint16_t port) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    int n = 0;
    while (std::getline(in, line)) {
        unsigned local = 0, localPort = 0, st = 0;
        if (std::sscanf(line.c_str(), " %*d: %x:%x %*x:%*x %x", &local, &localPort, &st) == 3 && localPort == port &&
            st == 1)
            ++n;
    }
    return n;
}

// What one moment of the victim looks like, to compare before and after an attack.
struct Cost {
    long rssKb = 0;
    double cpu = 0;
    int fds = 0;
    int threads = 0;
    int64_t atMs = 0;
};

inline Cost costOf(pid_t pid) { return Cost{rssKb(pid), cpuSeconds(pid), fdCount(pid), threadCount(pid), steadyMs()}; }

inline std::string describe(const Cost& c) {
    char text[160];
    std::snprintf(text, sizeof text, "rss=%ld KiB cpu=%.2f s fds=%d threads=%d", c.rssKb, c.cpu, c.fds, c.threads);
    return text;
}

// The bound on what one attack may make the victim hold: 16 MB more resident memory (scaled for
// a victim built with ThreadSanitizer; not judged under AddressSanitizer, whose quarantine keeps
// what was freed).
inline ::testing::AssertionResult memoryGrowthWithinBound(const Cost& before, const Cost& after) {
    if (!kMemoryMeasurable || after.rssKb - before.rssKb <= 16 * 1024 * kMemoryScale)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the victim grew by " << (after.rssKb - before.rssKb) << " KiB: "
                                         << describe(before) << " -> " << describe(after);
}

// Forged UDP datagrams: any source address and port, through a raw socket (root only).
class RawUdp {
public:
    RawUdp() {
        if (::geteuid() != 0) return;
        fd_ = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
        if (fd_ < 0) return;
        int on = 1;
        if (::setsockopt(fd_, IPPROTO_IP, IP_HDRINCL, &on, sizeof on) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawUdp() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawUdp(const RawUdp&) = delete;
    RawUdp& operator=(const RawUdp&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Why forging cannot be done here ("" when it can).
    std::string whyNot() const {
        if (::geteuid() != 0) return "forging a source address needs a raw socket, and this test does not run as root";
        return ok() ? "" : std::string("no raw socket: ") + std::strerror(errno);
    }

    // Addresses and ports in host order ("127.0.0.1" style strings for the addresses).
    bool send(const std::string& fromIp, uint16_t fromPort, const std::string& toIp, uint16_t toPort,
              const void* payload, size_t length) {
        if (fd_ < 0 || length > 65000) return false;
        std::vector<uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + length);
        auto* ip = reinterpret_cast<iphdr*>(packet.data());
        auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
        ip->version = 4;
        ip->ihl = 5;
        ip->ttl = 64;
        ip->protocol = IPPROTO_UDP;
        ip->tot_len = htons(uint16_t(packet.size()));
        ip->saddr = inet_addr(fromIp.c_str());
        ip->daddr = inet_addr(toIp.c_str());
        udp->source = htons(fromPort);
        udp->dest = htons(toPort);
        udp->len = htons(uint16_t(sizeof(udphdr) + length));
        udp->check = 0;  // no checksum: allowed for UDP over IPv4
        std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), payload, length);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = ip->daddr;
        return ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               ssize_t(packet.size());
    }
    bool send(const std::string& fromIp, uint16_t fromPort, const std::string& toIp, uint16_t toPort,
              const std::string& payload) {
        return send(fromIp, fromPort, toIp, toPort, payload.data(), payload.size());
    }

private:
    int fd_ = -1;
};

// A UDP socket on a loopback address of its own (127.0.0.x) that counts what arrives and never
// answers: the third address a reflection attack aims at. It can also send, as a real (not
// forged) source whose replies it sees.
class UdpSink {
public:
    explicit UdpSink(const std::string& ip = "127.0.0.1", uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = inet_addr(ip.c_str());
        a.sin_port = htons(port);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        ip_ = ip;
        port_ = ntohs(a.sin_port);
        running_ = true;
        reader_ = std::thread([this] { read(); });
    }
    ~UdpSink() {
        running_ = false;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    UdpSink(const UdpSink&) = delete;
    UdpSink& operator=(const UdpSink&) = delete;

    bool ok() const { return port_ != 0; }
    const std::string& ip() const { return ip_; }
    uint16_t port() const { return port_; }
    int64_t bytes() const { return bytes_.load(); }
    int64_t datagrams() const { return datagrams_.load(); }
    bool sendTo(uint16_t toPort, const std::string& payload, const std::string& toIp = "127.0.0.1") {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = inet_addr(toIp.c_str());
        to.sin_port = htons(toPort);
        return ::sendto(fd_, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               ssize_t(payload.size());
    }

private:
    void read() {
        std::vector<char> buffer(65536);
        while (running_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) continue;
            bytes_ += n;
            ++datagrams_;
        }
    }

    int fd_ = -1;
    std::string ip_;
    uint16_t port_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<int64_t> bytes_{0}, datagrams_{0};
    std::thread reader_;
};

// A blocking TCP connection to 127.0.0.1:port from this process (-1 when refused). The caller
// closes it.
inline int tcpConnect(uint16_t port, int timeoutMs = 2000, const std::string& fromIp = "") {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (!fromIp.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = inet_addr(fromIp.c_str());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes all of `bytes` (false when the socket would not take them in its time-out).
inline bool sendAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += size_t(n);
    }
    return true;
}

// The victim and the good peer on the stand-in's live CDN and tracker.
class HostileWorld : public coreswarm::SwarmWorld {
public:
    // Starts the victim (20 s behind the live edge, so it is the good peer's source) and, once
    // it plays, the good peer (45 s behind); true once both play and the good peer takes pieces
    // from the victim. Extra arguments go to each engine's command line (e.g. "--nat-type", "2",
    // so that peers come over reliable UDP, or "--log").
    ::testing::AssertionResult startPair(const std::vector<std::string>& victimExtra = {},
                                         const std::vector<std::string>& goodExtra = {}) {
        // Each on a LAN of its own: they meet through the tracker only, over the transport their
        // NAT types give (LAN search would connect them over TCP whatever the types).
        std::vector<std::string> v = nodeArgs("victim", false);
        v.insert(v.end(), {"--test-start-delay", "20", "--lan-port", std::to_string(testsupport::FreeLanSearchPort())});
        v.insert(v.end(), victimExtra.begin(), victimExtra.end());
        if (!victim.start(v)) return ::testing::AssertionFailure() << "the victim did not start";
        if (!waitUntil([&] { return victim.last().ready && victim.last().tcpPort > 0; }, 30000))
            return ::testing::AssertionFailure() << "the victim does not play: " << describe(victim.last());
        std::vector<std::string> g = nodeArgs("good", false);
        g.insert(g.end(), {"--test-start-delay", "45", "--lan-port", std::to_string(testsupport::FreeLanSearchPort())});
        g.insert(g.end(), goodExtra.begin(), goodExtra.end());
        if (!good.start(g)) return ::testing::AssertionFailure() << "the good peer did not start";
        if (!waitUntil([&] { return good.last().ready && good.last().peers > 0 && victim.last().sent > 0; }, 60000))
            return ::testing::AssertionFailure() << "the good peer takes nothing from the victim: good "
                                                 << describe(good.last()) << " / victim " << describe(victim.last());
        return ::testing::AssertionSuccess();
    }

    pid_t victimPid() const { return victim.pid(); }
    uint16_t victimTcpPort() const { return uint16_t(victim.last().tcpPort); }
    uint16_t victimUdpPort() const { return uint16_t(victim.last().udpPort); }
    uint16_t goodTcpPort() const { return uint16_t(good.last().tcpPort); }
    uint16_t goodUdpPort() const { return uint16_t(good.last().udpPort); }
    Cost victimCost() const { return costOf(victim.pid()); }

    // The good peer plays on: over the next `seconds` of its reports it plays in real time and
    // never stalls, and it takes at least `minPeerBytes` more from peers (the victim). Its channel
    // may hold tens of seconds ahead, so the peer bytes may come up to 40 s later; it must not
    // stall meanwhile.
    ::testing::AssertionResult goodKeepsReceiving(double seconds = 8, double minPeerBytes = 1) {
        const Sample from = good.last();
        if (!waitUntil([&] { return good.last().t >= from.t + seconds; }, int(seconds * 1000) + 15000))
            return ::testing::AssertionFailure() << "the good peer stopped reporting: " << describe(good.last());
        const Sample played = good.last();
        if (played.pos - from.pos < seconds * 0.6)
            return ::testing::AssertionFailure() << "the good peer does not play in real time: " << describe(from)
                                                 << " -> " << describe(played);
        waitUntil([&] { return good.last().peers - from.peers >= minPeerBytes || good.last().stalls != from.stalls; },
                  40000);
        const Sample to = good.last();
        if (to.stalls != from.stalls)
            return ::testing::AssertionFailure() << "the good peer stalled: " << describe(to);
        if (to.peers - from.peers < minPeerBytes)
            return ::testing::AssertionFailure()
                   << "the good peer took " << (to.peers - from.peers) << " B from peers in " << (to.t - from.t)
                   << " s: " << describe(from) << " -> " << describe(to);
        return ::testing::AssertionSuccess();
    }
    // The victim's own player never stalled.
    ::testing::AssertionResult victimPlaysOn() const {
        const Sample s = victim.last();
        if (s.stalls != 0) return ::testing::AssertionFailure() << "the victim's player stalled: " << describe(s);
        return ::testing::AssertionSuccess();
    }

    EngineNode victim, good;
};

}  // namespace hostile
