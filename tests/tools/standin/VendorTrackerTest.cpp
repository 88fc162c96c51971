// The stand-in vendor tracker's peer lists, byte by byte: what a get-peers answer gives one
// engine about the others sharing a hash.
#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/StandinFixture.h"
#include "tools/standin/VendorTracker.h"

namespace {

std::string request(uint16_t length, uint16_t command, uint32_t sequence, const std::string& id) {
    std::string r(length, '\0');
    r[0] = char(length >> 8), r[1] = char(length);
    r[2] = char(command >> 8), r[3] = char(command);
    for (int i = 0; i < 4; ++i) r[4 + i] = char(sequence >> (24 - 8 * i));
    r.replace(8, 20, id);
    return r;
}

std::string login(const std::string& id, uint16_t listenPort, uint8_t nat) {
    std::string r = request(36, 0x0301, 36, id);
    r[32] = char(listenPort >> 8), r[33] = char(listenPort);
    r[34] = char(nat);
    return r;
}

std::string withHash(uint16_t command, const std::string& id, const std::string& hash) {
    std::string r = request(48, command, 72, id);
    r.replace(28, 20, hash);
    return r;
}

}  // namespace

TEST(VendorTracker, GetPeersListsTheOtherSourcesWithTheirLoginPortAndIsInThePortLine) {
    standin::Service::Options options;
    options.features = {"tracker"};
    testsupport::StandinFixture fixture(options);
    auto tracker = fixture.service().feature<standin::VendorTracker>("tracker");
    ASSERT_TRUE(tracker);
    EXPECT_NE(std::string::npos, fixture.service().portsJson().find("\"tracker\":" + std::to_string(tracker->port())));

    const std::string a = "TAMM0121AAAA00000001", b = "TAMM0121BBBB00000002", c = "TAMM0121CCCC00000003";
    const std::string hash(20, '\x5A'), other(20, '\x6B');
    const uint32_t loopback = htonl(0x7F000001);
    // Three engines on one host, told apart by their listen ports.
    EXPECT_FALSE(tracker->handle(login(a, 7001, 0), loopback, htons(40001), nullptr, nullptr).empty());
    EXPECT_FALSE(tracker->handle(login(b, 7002, 0), loopback, htons(40002), nullptr, nullptr).empty());
    EXPECT_FALSE(tracker->handle(login(c, 7003, 1), loopback, htons(40003), nullptr, nullptr).empty());
    for (const std::string& id : {a, b, c})
        EXPECT_EQ(0, tracker->handle(withHash(0x0304, id, hash), loopback, 0, nullptr, nullptr)[28]);
    tracker->handle(withHash(0x0304, a, other), loopback, 0, nullptr, nullptr);

    const std::string reply = tracker->handle(withHash(0x0306, a, hash), loopback, 0, nullptr, nullptr);
    ASSERT_EQ(32u + 2 * 20, reply.size());
    EXPECT_EQ(reply.size(), size_t(uint8_t(reply[0]) << 8 | uint8_t(reply[1])));
    EXPECT_EQ(std::string("\x03\x06\0\0\0\x48", 6), reply.substr(2, 6));  // command and sequence echoed
    EXPECT_EQ(hash, reply.substr(8, 20));
    EXPECT_EQ(0, reply[28]);
    // Entries: tail, address as seen, the login's port, its NAT type, version flag 4; never the asker.
    const std::string first = reply.substr(32, 20), second = reply.substr(52, 20);
    EXPECT_EQ(b.substr(8), first.substr(0, 12));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&loopback), 4), first.substr(12, 4));
    EXPECT_EQ(std::string("\x1B\x5A\0\x04", 4), first.substr(16, 4));  // 7002
    EXPECT_EQ(c.substr(8), second.substr(0, 12));
    EXPECT_EQ(std::string("\x1B\x5B\x01\x04", 4), second.substr(16, 4));  // 7003, NAT 1

    // After an unshare and a logout the list shrinks; a stranger is told it is not logged in.
    tracker->handle(withHash(0x0305, b, hash), loopback, 0, nullptr, nullptr);
    tracker->handle(request(28, 0x0302, 0, c), loopback, 0, nullptr, nullptr);
    EXPECT_EQ(32u, tracker->handle(withHash(0x0306, a, hash), loopback, 0, nullptr, nullptr).size());
    const std::string stranger = tracker->handle(withHash(0x0306, "TAMM0121DDDD00000004", hash), loopback, 0,
                                                 nullptr, nullptr);
    EXPECT_EQ(1, stranger[28]);
}

namespace {
struct UdpEnd {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    UdpEnd() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        timeval t{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    }
    ~UdpEnd() { close(fd); }
    void send(const std::string& msg, int port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(uint16_t(port));
        sendto(fd, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    // The next datagram of this command (others skipped); "" after the time-out.
    std::string next(uint16_t command) {
        char buf[2048];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR) continue;  // a child process ended: the read has a time-out
            if (n <= 0) return "";
            if (n >= 4 && (uint8_t(buf[2]) << 8 | uint8_t(buf[3])) == command) return std::string(buf, size_t(n));
        }
    }
};
}  // namespace

// A stun request reaches the wanted peer as a notify at its tracker socket, whichever of the two
// layouts names it, also when the request itself came from another socket of the asker.
TEST(VendorTracker, StunRequestNotifiesTheWantedPeerAtItsTrackerSocket) {
    standin::Service::Options options;
    options.features = {"tracker"};
    testsupport::StandinFixture fixture(options);
    auto tracker = fixture.service().feature<standin::VendorTracker>("tracker");
    ASSERT_TRUE(tracker);
    const int port = tracker->port();
    const std::string a = "TAMM0121AAAA00000001", b = "TAMM0121BBBB00000002", hash(20, '\x5A');
    UdpEnd aSock, bSock, aConnection;
    aSock.send(login(a, 7001, 2), port);
    ASSERT_FALSE(aSock.next(0x0301).empty());
    bSock.send(login(b, 7002, 3), port);
    ASSERT_FALSE(bSock.next(0x0301).empty());

    struct Case {
        size_t wantedAt, hashAt;
        UdpEnd* from;
    } cases[] = {{28, 48, &aSock}, {48, 28, &aSock}, {28, 48, &aConnection}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wantedAt);
        std::string stun = request(68, 0x0311, 0, a);
        stun.replace(c.wantedAt, 20, b);
        stun.replace(c.hashAt, 20, hash);
        c.from->send(stun, port);
        const std::string notify = bSock.next(0x0312);
        ASSERT_EQ(56u, notify.size());
        EXPECT_EQ(hash, notify.substr(8, 20));
        EXPECT_EQ(a, notify.substr(28, 20));
        EXPECT_EQ(std::string("\x1B\x59", 2), notify.substr(52, 2));  // a's login port, 7001
        EXPECT_EQ(2, notify[54]);
    }
    // b's notify for a still goes to a's tracker socket, not to the connection that asked.
    std::string back = request(68, 0x0311, 0, b);
    back.replace(28, 20, a);
    back.replace(48, 20, hash);
    bSock.send(back, port);
    EXPECT_EQ(b, aSock.next(0x0312).substr(28, 20));
    EXPECT_EQ(4, tracker->notifies());
}
