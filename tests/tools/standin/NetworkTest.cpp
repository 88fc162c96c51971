// The stand-in on addresses other than 127.0.0.1: the bind address, STUN answering what it
// observes, and the gateway that turns port mappings into forwarding rules.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/StandinFixture.h"
#include "tests/support/StandinProcess.h"

namespace {

sockaddr_in address(const std::string& ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// One HTTP/1.0 exchange with ip:port; "" when the connection fails.
std::string httpGet(const std::string& ip, int port, const std::string& target) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a = address(ip, port);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request = "GET " + target + " HTTP/1.0\r\nHost: x\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
            char buf[4096];
            // Until the server closes or the head and its Content-Length are in (keep-alive servers).
            for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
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
    EXPECT_EQ(httpGet("127.0.0.1", http, "/api/user/user.info"), "") << "nothing listens on 127.0.0.1";
    // A raw TCP listener of a feature binds the same address.
    const int urltracker = fixture.port("urltracker");
    ASSERT_GT(urltracker, 0);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in loop = address("127.0.0.1", urltracker), bound = address("127.0.0.2", urltracker);
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&loop), sizeof loop), 0);
    close(fd);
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

}  // namespace
