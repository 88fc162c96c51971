// The stand-in on addresses other than 127.0.0.1: the bind address, STUN answering what it
// observes, and the gateway that turns port mappings into forwarding rules.
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/StandinFixture.h"
#include "tests/support/StandinProcess.h"
#include "tools/standin/NatStun.h"

namespace {

sockaddr_in address(const std::string& ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// One HTTP/1.0 exchange with ip:port; "" when the connection fails.
std::string httpExchange(const std::string& ip, int port, const std::string& request) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a = address(ip, port);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buf[4096];
            // Until the server closes or the head and its Content-Length are in (keep-alive servers).
            for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) != 0;) {
                if (n < 0 && errno == EINTR) continue;  // a child process ended: the read has a time-out
                if (n < 0) break;
                got.append(buf, size_t(n));
                const size_t end = got.find("\r\n\r\n");
                const size_t length = got.find("Content-Length: ");
                if (end != std::string::npos && length != std::string::npos && length < end &&
                    got.size() >= end + 4 + std::stoul(got.substr(length + 16)))
                    break;
            }
        }
    }
    close(fd);
    return got;
}

// Holds ip:port bound without listening, so that no other process on this machine can listen
// there while the test says nothing does; -1 when another socket already has it.
int holdUnlistened(const std::string& ip, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = address(ip, port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

std::string httpGet(const std::string& ip, int port, const std::string& target) {
    return httpExchange(ip, port, "GET " + target + " HTTP/1.0\r\nHost: x\r\n\r\n");
}

TEST(BindAddressTest, EveryListenerBindsTheAddressAndTheAnswersNameIt) {
    standin::Service::Options options;
    options.bindIp = "127.0.0.2";
    options.features = {"api", "urltracker", "livecdn"};
    options.flags["livecdn.window"] = "fixed";
    testsupport::StandinFixture fixture(options);
    ASSERT_TRUE(fixture.started());
    const int http = fixture.port("http");
    EXPECT_EQ(fixture.baseUrl(), "http://127.0.0.2:" + std::to_string(http) + "/");
    EXPECT_NE(fixture->portsJson().find("\"bind\":\"127.0.0.2\""), std::string::npos) << fixture->portsJson();

    EXPECT_NE(httpGet("127.0.0.2", http, "/api/user/user.info").find("200"), std::string::npos);
    // Another process may listen on the same port of 127.0.0.1: the check holds that address first.
    if (const int held = holdUnlistened("127.0.0.1", http); held >= 0) {
        EXPECT_EQ(httpGet("127.0.0.1", http, "/api/user/user.info"), "") << "nothing listens on 127.0.0.1";
        close(held);
    }
    // A raw TCP listener of a feature binds the same address.
    const int urltracker = fixture.port("urltracker");
    ASSERT_GT(urltracker, 0);
    sockaddr_in loop = address("127.0.0.1", urltracker), bound = address("127.0.0.2", urltracker);
    int fd = -1;
    if (const int held = holdUnlistened("127.0.0.1", urltracker); held >= 0) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&loop), sizeof loop), 0);
        close(fd);
        close(held);
    }
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    close(fd);
    // A redirect to the second CDN host names the bind address.
    const std::string redirect = httpGet("127.0.0.2", fixture.port("livecdn"), "/live/hash/abc?nxcdn_pt=1");
    EXPECT_NE(redirect.find("Location: http://127.0.0.2:"), std::string::npos) << redirect;
}

TEST(BindAddressTest, AnAddressThatIsNoIpv4LiteralIsRefused) {
    for (const char* bad : {"10.0.0", "localhost", "::1", ""}) {
        standin::Service::Options options;
        options.bindIp = bad;
        options.features = {"api"};
        standin::Service service(options);
        EXPECT_FALSE(service.start()) << bad;
        EXPECT_NE(service.lastError().find("IPv4"), std::string::npos) << service.lastError();
    }
}

TEST(BindAddressTest, TheProgramTakesBindAndPrintsIt) {
    testsupport::StandinProcess process;
    ASSERT_TRUE(process.start({"--bind", "127.0.0.2", "--features", "api"})) << process.error();
    EXPECT_NE(process.portLine().find("\"bind\":\"127.0.0.2\""), std::string::npos) << process.portLine();
    EXPECT_NE(httpGet("127.0.0.2", process.port("http"), "/api/user/user.info").find("200"), std::string::npos);
    EXPECT_TRUE(process.terminate());

    testsupport::StandinProcess bad;
    EXPECT_FALSE(bad.start({"--bind", "not-an-ip", "--features", "api"}));
}

// A Binding Request with CHANGE-REQUEST `flags` from `fd` to ip:port; the answer and where it
// came from, or an empty answer after 5 s.
struct StunAnswer {
    std::string bytes;
    std::string fromIp;
    int fromPort = 0;
    std::string attribute(uint16_t type) const {  // "ip:port" of an address attribute
        for (size_t at = 20; at + 4 <= bytes.size();) {
            const uint16_t t = uint16_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1]));
            const uint16_t len = uint16_t(uint8_t(bytes[at + 2]) << 8 | uint8_t(bytes[at + 3]));
            if (t == type && len == 8 && at + 12 <= bytes.size()) {
                const auto* v = reinterpret_cast<const uint8_t*>(bytes.data() + at + 4);
                return std::to_string(v[4]) + "." + std::to_string(v[5]) + "." + std::to_string(v[6]) + "." +
                       std::to_string(v[7]) + ":" + std::to_string(v[2] << 8 | v[3]);
            }
            at += 4 + len;
        }
        return "";
    }
};

StunAnswer stunAsk(int fd, const std::string& ip, int port, uint8_t flags, uint8_t id) {
    std::string request = {0, 1, 0, 8};
    for (int i = 0; i < 16; ++i) request.push_back(char(i == 0 ? id : 0x30 + i));
    request += std::string{0, 3, 0, 4, 0, 0, 0, char(flags)};
    sockaddr_in to = address(ip, port);
    StunAnswer answer;
    for (int attempt = 0; attempt < 10 && answer.bytes.empty(); ++attempt) {
        sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 500) != 1) continue;
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 20 || uint8_t(buf[4]) != id) continue;
        answer.bytes.assign(buf, size_t(n));
        char text[INET_ADDRSTRLEN];
        answer.fromIp = inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        answer.fromPort = ntohs(from.sin_port);
    }
    return answer;
}

standin::Service::Options plainStun(const std::string& bind, const std::string& alt) {
    standin::Service::Options options;
    options.bindIp = bind;
    options.features = {"natstun"};
    options.flags["natstun.plain"] = "1";
    if (!alt.empty()) options.flags["natstun.altIp"] = alt;
    return options;
}

TEST(PlainStunTest, AnswersTheObservedAddressAndChangeRequestsFromTheOtherAddressOrPort) {
    testsupport::StandinFixture fixture(plainStun("127.0.0.1", "127.0.0.2"));
    ASSERT_TRUE(fixture.started());
    const int p1 = fixture.port("natstun"), p2 = fixture.port("natstun2");
    ASSERT_GT(p1, 0);
    ASSERT_GT(p2, 0);
    ASSERT_NE(p1, p2);
    // Emulated NAT behaviours are ignored in plain mode.
    fixture->feature<standin::NatStun>("natstun")->setBehaviour(standin::NatStun::Behaviour::Blocked);

    // The client sits on an address of its own, so the mapped address is what the server saw.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self = address("127.0.0.4", 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self), 0);
    socklen_t selfLen = sizeof self;
    getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLen);
    const std::string mapped = "127.0.0.4:" + std::to_string(ntohs(self.sin_port));

    struct Case {
        std::string toIp;
        int toPort;
        uint8_t flags;
        std::string fromIp;
        int fromPort;
    };
    const Case cases[] = {
        {"127.0.0.1", p1, 0, "127.0.0.1", p1},  // plain
        {"127.0.0.1", p1, 4, "127.0.0.2", p1},  // change IP
        {"127.0.0.1", p1, 2, "127.0.0.1", p2},  // change port
        {"127.0.0.1", p1, 6, "127.0.0.2", p2},  // both
        {"127.0.0.2", p1, 0, "127.0.0.2", p1},  // the alternate address answers itself
        {"127.0.0.2", p2, 6, "127.0.0.1", p1},  // and changes back
        {"127.0.0.1", p2, 4, "127.0.0.2", p2},
    };
    uint8_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toIp + ":" + std::to_string(c.toPort) + " flags " + std::to_string(c.flags));
        const StunAnswer a = stunAsk(fd, c.toIp, c.toPort, c.flags, id++);
        ASSERT_FALSE(a.bytes.empty()) << "no answer";
        EXPECT_EQ(a.bytes.substr(0, 2), std::string("\x01\x01", 2));
        EXPECT_EQ(a.fromIp + ":" + std::to_string(a.fromPort), c.fromIp + ":" + std::to_string(c.fromPort));
        EXPECT_EQ(a.attribute(0x0001), mapped);
        EXPECT_EQ(a.attribute(0x0004), c.fromIp + ":" + std::to_string(c.fromPort));
        EXPECT_EQ(a.attribute(0x0005), "127.0.0.2:" + std::to_string(p2));
    }
    close(fd);
}

TEST(PlainStunTest, NeedsOneBindAddressAndADifferentSecondOne) {
    for (const auto& [bind, alt] : std::vector<std::pair<std::string, std::string>>{
             {"0.0.0.0", "127.0.0.2"}, {"127.0.0.1", ""}, {"127.0.0.1", "127.0.0.1"}, {"127.0.0.1", "bogus"}}) {
        standin::Service service(plainStun(bind, alt));
        EXPECT_FALSE(service.start()) << bind << " " << alt;
        EXPECT_NE(service.lastError().find("natstun"), std::string::npos) << service.lastError();
    }
}

TEST(PlainStunTest, TheProgramListsBothPorts) {
    testsupport::StandinProcess process;
    ASSERT_TRUE(process.start({"--features", "natstun", "--stun-plain", "--stun-alt-ip", "127.0.0.2"})) << process.error();
    ASSERT_GT(process.port("natstun2"), 0) << process.portLine();
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const StunAnswer a = stunAsk(fd, "127.0.0.1", process.port("natstun"), 4, 9);
    close(fd);
    EXPECT_EQ(a.fromIp + ":" + std::to_string(a.fromPort), "127.0.0.2:" + std::to_string(process.port("natstun")));
    EXPECT_TRUE(process.terminate());
}

}  // namespace
