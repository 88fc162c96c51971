// The stand-in vendor tracker's peer lists, byte by byte: what a get-peers answer gives one
// engine about the others sharing a hash.
#include <arpa/inet.h>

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
