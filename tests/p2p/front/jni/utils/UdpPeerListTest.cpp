#include "p2p/front/jni/utils/UdpPeerList.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "tests/p2p/front/jni/PeerTestSupport.h"

#include "p2p/front/jni/utils/RealTimeStats.h"

namespace front {
namespace {

using namespace peerwire;

using peertest::address;

Status statusWith(uint32_t base, std::initializer_list<size_t> held) {
  Status s;
  s.base = base;
  for (size_t k : held) s.have[k] = 1;
  return s;
}

TEST(UdpPeerCongestion, RoundTripAndTimeOut) {
  struct Case {
    const char* name;
    std::vector<double> samples;
    double srtt, rttVar, rtoUs;
  };
  const Case cases[] = {
      {"first sample of 80 ms", {80}, 80, 40, 240000},
      {"then one of 120 ms", {80, 120}, 85, 40, 245000},
      {"a second on a fresh entry", {1000}, 1000, 500, 3000000},
      {"three seconds hit the cap", {3000}, 3000, 1500, 6000000},
      {"no sample keeps the start values", {}, 0, 1000, 3500000},
      {"a sample past 6 s cannot be ours", {7000}, 0, 1000, 3500000},
      {"nor a negative one", {-1}, 0, 1000, 3500000},
  };
  for (const Case& c : cases) {
    UdpPeer p;
    for (double x : c.samples) UdpPeerList::applyData(p, x);
    EXPECT_DOUBLE_EQ(p.srttMs, c.srtt) << c.name;
    EXPECT_DOUBLE_EQ(p.rttVar, c.rttVar) << c.name;
    EXPECT_DOUBLE_EQ(p.rtoUs, c.rtoUs) << c.name;
  }
}

TEST(UdpPeerCongestion, WindowStaysBetween4And2048AndInFlightNeverGoesNegative) {
  UdpPeer p;
  EXPECT_EQ(p.window, 16);
  p.window = 5;
  UdpPeerList::applyTimeout(p);
  EXPECT_EQ(p.window, 4);
  for (int i = 0; i < 5; ++i) UdpPeerList::applyTimeout(p);
  EXPECT_EQ(p.window, 4);
  EXPECT_EQ(p.inFlight, 0);
  p.window = 2048;
  for (int i = 0; i < 3; ++i) UdpPeerList::applyData(p, std::nullopt);
  EXPECT_EQ(p.window, 2048);
  EXPECT_EQ(p.inFlight, 0);  // data nobody asked for does not buy a bigger allowance
  EXPECT_EQ(p.packetsReceived, 3u);
}

class UdpPeerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StatCurrent().conn.store(0);
    list.setOwnAddress(address("127.0.0.1", 5000));
  }
  UdpPeerList list;
};

TEST_F(UdpPeerListTest, AddsFollowTheirRules) {
  EXPECT_EQ(list.addFromHello(address("10.0.0.1", 1), 0, 100), 1);  // invitation: incoming
  EXPECT_EQ(list.addFromHello(address("10.0.0.2", 1), 1, 100), 1);  // echo: outgoing
  EXPECT_EQ(list.addFromHello(address("10.0.0.1", 1), 1, 100), 0);  // already listed
  EXPECT_EQ(list.addFromHello(address("127.0.0.1", 5000), 0, 100), 0);  // this client
  EXPECT_EQ(list.incoming(), 1u);
  EXPECT_EQ(list.outgoing(), 1u);
  EXPECT_EQ(StatCurrent().conn.load(), 2);
  // A peer on this host starts with the bigger window.
  ASSERT_EQ(list.addFromHello(address("127.0.0.1", 5001), 0, 100), 1);
  EXPECT_EQ(list.peer(address("127.0.0.1", 5001))->window, 64);
  EXPECT_EQ(list.peer(address("10.0.0.1", 1))->window, 16);

  Introduction intro;
  intro.requester = address("10.0.0.1", 1);
  intro.target = address("127.0.0.1", 5000);
  EXPECT_EQ(list.addFromIntroduction(intro, 100), 1);  // listed already: accept, nothing added
  intro.requester = address("127.0.0.1", 5000);
  EXPECT_EQ(list.addFromIntroduction(intro, 100), 0);  // this client
  intro.requester = address("10.0.0.3", 3);
  EXPECT_EQ(list.addFromIntroduction(intro, 100), 1);
  EXPECT_EQ(list.count(), 4u);

  // 41 peers are the most: the 41st still comes in, the 42nd does not.
  for (int i = 0; list.count() < 41; ++i) ASSERT_EQ(list.addFromHello(address("10.1.0.1", uint16_t(100 + i)), 0, 100), 1);
  EXPECT_EQ(list.addFromHello(address("10.2.0.1", 1), 0, 100), 0);
  intro.requester = address("10.2.0.2", 2);
  EXPECT_EQ(list.addFromIntroduction(intro, 100), 0);
  EXPECT_TRUE(list.remove(address("10.0.0.1", 1)));
  EXPECT_EQ(list.incoming() + list.outgoing(), 40u);
  EXPECT_EQ(StatCurrent().conn.load(), 40);
  list.clear();
  EXPECT_EQ(StatCurrent().conn.load(), 0);
}

TEST_F(UdpPeerListTest, FindForPieceReadsTheStatusWindow) {
  sockaddr_in a = address("10.0.0.1", 1), b = address("10.0.0.2", 2);
  list.addFromHello(a, 1, 100);
  list.addFromHello(b, 1, 100);
  EXPECT_FALSE(list.findForPiece(0));  // no status yet: base 0 is never picked
  list.onStatus(statusWith(1000, {0, 159}), a, 100);
  list.onStatus(statusWith(1100, {0}), b, 100);
  EXPECT_TRUE(sameAddress(list.findForPiece(1000)->address, a));
  EXPECT_TRUE(sameAddress(list.findForPiece(1159)->address, a));  // base + 159
  EXPECT_FALSE(list.findForPiece(1160));                            // base + 160
  EXPECT_FALSE(list.findForPiece(999));
  EXPECT_TRUE(sameAddress(list.findForPiece(1100)->address, b));
  // A peer with its window full is passed over.
  list.addInFlight(a, 0, true);
  EXPECT_FALSE(list.findForPiece(1000));
  list.resetInFlight();
  EXPECT_TRUE(list.findForPiece(1000));
  EXPECT_FALSE(list.onStatus(statusWith(1, {0}), address("10.9.9.9", 9), 100));  // not a peer
}

TEST_F(UdpPeerListTest, TimersAgeAndReset) {
  sockaddr_in a = address("10.0.0.1", 1), b = address("10.0.0.2", 2);
  list.addFromHello(a, 1, 100);
  list.addFromHello(b, 1, 103);
  // a joined at 100 and stayed silent: more than 5 s at 106; b was heard at 103.
  EXPECT_TRUE(list.ageOut(105).empty());
  ASSERT_EQ(list.ageOut(106).size(), 1u);
  EXPECT_FALSE(list.contains(a));
  list.onData(b, std::nullopt, 110);
  EXPECT_TRUE(list.ageOut(115).empty());
  EXPECT_TRUE(sameAddress(list.ageOut(116).at(0), b));

  // The least active of more than 20 peers older than 30 s; only a strictly smaller sum wins.
  for (int i = 0; i < 21; ++i) list.addFromHello(address("10.3.0.1", uint16_t(i + 1)), 1, 0);
  for (int i = 0; i < 21; ++i)
    for (int k = 0; k < (i == 7 || i == 9 ? 0 : 2); ++k) list.onData(address("10.3.0.1", uint16_t(i + 1)), {}, 31);
  auto least = list.resetActivity(31);
  ASSERT_TRUE(least);
  EXPECT_TRUE(sameAddress(*least, address("10.3.0.1", 8)));
  EXPECT_EQ(list.peer(address("10.3.0.1", 1))->packetsReceived, 0u);
  EXPECT_FALSE(list.resetActivity(20));  // nobody is older than 30 s yet
}

TEST_F(UdpPeerListTest, ServingIsBudgetedPerPeer) {
  sockaddr_in a = address("10.0.0.1", 1);
  EXPECT_EQ(list.serve(a, 10, 0), 0u);  // unknown
  list.addFromHello(a, 1, 100);
  uint32_t served = 0;
  for (int i = 0; i < 10; ++i) served += list.serve(a, 400, 100000);
  EXPECT_EQ(served, uint32_t(UdpPeerList::kServeBurst));
  // It refills with time, never past the burst.
  EXPECT_EQ(list.serve(a, 400, 100250), uint32_t(UdpPeerList::kServeRate / 4));
  EXPECT_EQ(list.serve(a, 2000, 200000), uint32_t(UdpPeerList::kServeBurst));
}

TEST_F(UdpPeerListTest, UnverifiedPeersWaitForTheirEcho) {
  sockaddr_in echoed = address("10.0.0.1", 1), invited = address("10.0.0.2", 2), stranger = address("10.0.0.3", 3);
  list.addFromHello(echoed, 1, 100);  // an echo answers this client's hello
  list.addFromHello(invited, 0, 100);
  EXPECT_TRUE(list.verified(echoed));
  EXPECT_FALSE(list.verified(invited));
  EXPECT_FALSE(list.verify(stranger));
  // Not asked for pieces, not served, not in the status broadcast.
  list.onStatus(statusWith(1000, {0}), invited, 100);
  EXPECT_FALSE(list.findForPiece(1000));
  EXPECT_EQ(list.serve(invited, 10, 100000), 0u);
  ASSERT_EQ(list.addresses(true).size(), 1u);
  EXPECT_EQ(list.addresses().size(), 2u);

  // Its hellos: one a second, within twice what came from it.
  list.countFrom(invited, 20);
  list.countTo(invited, 20);  // the echo of its invitation
  EXPECT_TRUE(list.takeHelloTurn(invited, 20, 1000));
  EXPECT_FALSE(list.takeHelloTurn(invited, 20, 2500));  // 60 > 2 * 20
  list.countFrom(invited, 168);
  EXPECT_FALSE(list.takeHelloTurn(invited, 20, 1500));  // too soon
  EXPECT_TRUE(list.takeHelloTurn(invited, 20, 2000));
  EXPECT_FALSE(list.takeHelloTurn(echoed, 20, 5000));  // verified peers need none
  EXPECT_FALSE(list.takeHelloTurn(stranger, 20, 5000));

  EXPECT_TRUE(list.verify(invited));
  EXPECT_TRUE(sameAddress(list.findForPiece(1000)->address, invited));
  EXPECT_EQ(list.serve(invited, 10, 100000), 10u);
  EXPECT_EQ(list.addresses(true).size(), 2u);
}

TEST_F(UdpPeerListTest, RepeatedBadPacketsMarkThePeer) {
  sockaddr_in a = address("10.0.0.1", 1);
  list.addFromHello(a, 1, 100);
  int n = 0;
  while (!list.onBadPacket(a)) ASSERT_LT(++n, 100);
  EXPECT_GT(n, 1);  // one bad packet is not enough
  EXPECT_FALSE(list.onBadPacket(address("10.9.9.9", 9)));
}

}  // namespace
}  // namespace front
