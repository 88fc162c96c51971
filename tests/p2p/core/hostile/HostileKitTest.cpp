// The attacker's kit itself: a forged datagram arrives with the source it names, and the pair of
// engines the attacks aim at plays, the good peer taking its pieces from the victim.
#include <gtest/gtest.h>

#include "p2p/core/hostile/HostileWorld.h"

namespace {

using hostile::RawUdp;
using hostile::UdpSink;

TEST(HostileKit, AForgedDatagramArrivesFromTheSourceItNames) {
    RawUdp raw;
    if (!raw.ok()) GTEST_SKIP() << raw.whyNot();
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at));
    socklen_t n = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &n);
    ASSERT_TRUE(raw.send("127.0.0.77", 4242, "127.0.0.1", ntohs(at.sin_port), "forged"));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(1, ::poll(&p, 1, 5000));
    char buffer[64];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    ::close(fd);
    EXPECT_EQ("forged", std::string(buffer, size_t(std::max<ssize_t>(got, 0))));
    EXPECT_EQ("127.0.0.77", std::string(inet_ntoa(from.sin_addr)));
    EXPECT_EQ(4242, ntohs(from.sin_port));
}

TEST(HostileKit, TheVictimFeedsTheGoodPeer) {
    hostile::HostileWorld world;
    ASSERT_TRUE(world.ok());
    ASSERT_TRUE(world.startPair());
    EXPECT_GT(world.victimTcpPort(), 0);
    EXPECT_GT(world.victimUdpPort(), 0);
    EXPECT_GT(hostile::rssKb(world.victimPid()), 0);
    EXPECT_GT(hostile::cpuSeconds(world.victimPid()), 0);
    EXPECT_GE(hostile::establishedOnPort(world.victimTcpPort()), 1);
    EXPECT_TRUE(world.goodKeepsReceiving(5));
    EXPECT_TRUE(world.victimPlaysOn());
}

}  // namespace
