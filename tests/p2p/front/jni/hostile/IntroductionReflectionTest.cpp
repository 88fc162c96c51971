// A stranger forges the relay's introduction of a third address, then keeps asking for pieces in
// that address's name: a playing front client must not turn into a reflector towards it, and
// must keep playing and serving its real peer meanwhile.
#include <gtest/gtest.h>
#include <netinet/ip.h>
#include <netinet/udp.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "p2p/front/jni/utils/peers/PeerPackets.h"
#include "tests/p2p/front/jni/SwarmSupport.h"

namespace front {
namespace {

using swarm::FrontNode;
using swarm::Sample;
using swarm::SwarmWorld;
using swarm::waitUntil;
using namespace peerwire;

sockaddr_in loopback(const char* ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

// UDP datagrams with any source address and port, over a raw socket on loopback.
class RawUdp {
 public:
  RawUdp() : fd_(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {}
  ~RawUdp() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // The payload's size, or -1.
  long send(const sockaddr_in& from, const sockaddr_in& to, const uint8_t* payload, size_t n) {
    std::vector<uint8_t> packet(sizeof(iphdr) + sizeof(udphdr) + n);
    auto* ip = reinterpret_cast<iphdr*>(packet.data());
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(uint16_t(packet.size()));
    ip->saddr = from.sin_addr.s_addr;
    ip->daddr = to.sin_addr.s_addr;
    auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
    udp->source = from.sin_port;
    udp->dest = to.sin_port;
    udp->len = htons(uint16_t(sizeof(udphdr) + n));
    udp->check = 0;  // none: allowed over IPv4
    std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), payload, n);
    ssize_t sent = ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == ssize_t(packet.size()) ? long(n) : -1;
  }

 private:
  int fd_ = -1;
};

// The third address: a socket that only counts what reaches it.
class CountingSocket {
 public:
  explicit CountingSocket(const char* ip) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(ip, 0);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    address_ = a;
    thread_ = std::thread([this] {
      uint8_t buf[2048];
      while (!stop_.load()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) continue;
        bytes_ += uint64_t(n);
        if (n == ssize_t(kDataSize) && getLe16(buf) == kData) ++data_;
      }
    });
  }
  ~CountingSocket() {
    stop_.store(true);
    thread_.join();
    ::close(fd_);
  }
  bool bound() const { return bound_; }
  sockaddr_in address() const { return address_; }
  uint64_t bytes() const { return bytes_.load(); }
  uint64_t dataPackets() const { return data_.load(); }

 private:
  int fd_ = -1;
  bool bound_ = false;
  sockaddr_in address_{};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> bytes_{0}, data_{0};
  std::thread thread_;
};

// The UDP port a client announced at the tracker ("pub:port:lan:port").
int announcedPort(const standin::FrontTracker::Client& c) {
  size_t colon = c.plain.find(':');
  return colon == std::string::npos ? 0 : std::atoi(c.plain.c_str() + colon + 1);
}

std::string describe(const Sample& s) {
  char text[160];
  std::snprintf(text, sizeof text, "t=%.0f pipe=%.0f cdn=%.0f peers=%.0f conn=%d", s.t, s.pipe, s.cdn, s.peers, s.conn);
  return text;
}

TEST(FrontHostile, ForgedIntroductionOfAThirdAddressIsNoReflector) {
  if (geteuid() != 0) GTEST_SKIP() << "forging the relay's source address needs a raw socket (root)";
  RawUdp raw;
  ASSERT_TRUE(raw.ok()) << std::strerror(errno);
  CountingSocket third("127.0.0.77");
  ASSERT_TRUE(third.bound());

  SwarmWorld world;
  FrontNode player, good;
  ASSERT_TRUE(player.start(world.nodeArgs("player", false)));
  ASSERT_TRUE(waitUntil([&] { return player.last().pipe > 0; }, 20000)) << describe(player.last());
  std::vector<standin::FrontTracker::Client> listed;
  ASSERT_TRUE(waitUntil(
      [&] {
        listed = world.tracker->clients(world.src());
        return !listed.empty();
      },
      20000));
  ASSERT_EQ(listed.size(), 1u);
  const int playerPort = announcedPort(listed[0]);
  ASSERT_GT(playerPort, 0) << listed[0].plain;
  // The good peer comes a few seconds later, so it finds pieces at the player.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_TRUE(good.start(world.nodeArgs("good", false)));
  ASSERT_TRUE(waitUntil([&] { return good.last().peers > 0 && player.last().conn >= 1; }, 30000))
      << describe(player.last()) << " / " << describe(good.last());

  const sockaddr_in relay = loopback("127.0.0.1", uint16_t(world.relay->port()));
  const sockaddr_in target = loopback("127.0.0.1", uint16_t(playerPort));
  const sockaddr_in victim = third.address();
  uint8_t intro[kIntroductionSize];
  buildIntroduction(intro, kIntroduction, {victim, target});
  uint8_t status[kStatusSize];
  uint8_t all[kHaveMapSize];
  std::memset(all, 1, sizeof all);

  const Sample playerBefore = player.last(), goodBefore = good.last();
  uint64_t attackBytes = 0;
  auto forge = [&](const sockaddr_in& from, const uint8_t* bytes, size_t n) {
    long sent = raw.send(from, target, bytes, n);
    ASSERT_EQ(sent, long(n)) << std::strerror(errno);
    attackBytes += uint64_t(sent);
  };
  // Ten seconds: every second the introduction, a status in the third address's name and
  // requests for every sub-piece of the pieces the player holds.
  const int64_t end = swarm::steadyMs() + 10000;
  while (swarm::steadyMs() < end) {
    forge(relay, intro, sizeof intro);
    buildStatus(status, world.cdn->newestId() - 60, all);
    forge(victim, status, sizeof status);
    // The worst case: the attacker knows which pieces the player holds (those fetched from the
    // CDN lately), so hardly a request is wasted.
    std::set<uint32_t> held;
    std::vector<standin::FrontCdn::PieceRequest> fetched = world.cdn->pieceRequests();
    for (auto it = fetched.rbegin(); it != fetched.rend() && held.size() < 8; ++it)
      if (it->status == 200 || it->status == 206) held.insert(it->id);
    for (uint32_t id : held) {
      Request r;
      r.pieceId = id;
      r.count = kMaxRequestIndices;
      for (uint16_t i = 0; i < kMaxRequestIndices; ++i) r.indices[i] = i;
      uint8_t packet[kRequestSize];
      ASSERT_EQ(buildRequest(packet, r), 0);
      forge(victim, packet, sizeof packet);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  // What is still on its way lands.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  std::printf("forged %llu B in 10 s; the third address got %llu B (%llu data packets)\n",
              (unsigned long long)attackBytes, (unsigned long long)third.bytes(),
              (unsigned long long)third.dataPackets());
  EXPECT_EQ(third.dataPackets(), 0u);
  EXPECT_LE(third.bytes(), 2 * attackBytes) << "the attacker sent " << attackBytes << " bytes";
  // The player kept playing and its real peer kept getting pieces from peers.
  ASSERT_TRUE(waitUntil([&] { return player.last().t >= playerBefore.t + 10; }, 10000));
  EXPECT_TRUE(player.running());
  EXPECT_GT(player.last().pipe, playerBefore.pipe) << describe(playerBefore) << " .. " << describe(player.last());
  EXPECT_GT(good.last().peers, goodBefore.peers) << describe(goodBefore) << " .. " << describe(good.last());
  good.stop();
  player.stop();
}

}  // namespace
}  // namespace front
