// The FLV live source with the product's peers: STUN and tracker retries and their backups, the
// address it announces, and the entry class giving every play peers of its own.
#include "p2p/front/jni/utils/peers/FlvPeers.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "tests/p2p/front/jni/utils/sources/FlvSourceTestSupport.h"
#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/ROZazeroD2U.h"
#include "p2p/front/jni/global/FrontServers.h"
#include "tests/p2p/front/jni/NativeP2PNew/EntryTestSupport.h"

namespace front {
namespace {

using flvtest::FlvWorld;
using flvtest::PipeReader;
using flvtest::waitFor;

// A loopback port nobody listens on (TCP and UDP).
int deadPort() {
  standin::Service::Options o;
  o.features = {"frontrelay"};
  testsupport::StandinFixture gone(o);
  return gone.service().port("frontrelay");
}

class FlvPeersTest : public ::testing::Test {
 protected:
  FlvPeersTest() { world.cdn->setLive({0x2000, 60, 0}); }

  std::shared_ptr<FlvPeers> peers() {
    FlvPeersOptions o;
    o.tracker.requestTimeoutSeconds = 0.5;
    o.tracker.exitGraceSeconds = 0.5;
    return std::make_shared<FlvPeers>(o);
  }
  FlvLiveSource::Options options(std::shared_ptr<FlvPeers> p) {
    FlvLiveSource::Options o = FlvWorld::fastOptions();
    o.peers = std::move(p);
    return o;
  }
  std::string relayText(int port) { return "127.0.0.1:" + std::to_string(port); }
  std::string src(int relayPort) { return std::string(FlvWorld::kSid) + "_default_34567_127001" + std::to_string(relayPort); }

  FlvWorld world;
};

TEST_F(FlvPeersTest, ThirdStunFailureSwitchesToTheBackupServer) {
  const int dead = deadPort();
  Json::Value conf(Json::objectValue);
  conf["httpxstun"] = relayText(dead);
  conf["backhttpxstun"] = relayText(world.relay->port());
  conf["tracker"] = world.tracker->url();
  world.cdn->setConf(conf);
  // One request per test: the first three tests get no answer.
  world.stun->answerFrom(4);
  FlvLiveSource::Options o = options(peers());
  o.stunTiming.maxAttempts = 1;
  PipeReader reader(world.pipePath());
  FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, o);
  ASSERT_TRUE(waitFor([&] { return source.peersReady(); }, 15000));
  EXPECT_EQ(source.stunFailures(), 3);
  EXPECT_EQ(StatCurrent().stun.load(), 4);
  EXPECT_EQ(StatCurrent().stunConn.load(), 1);
  // The join names the backup as its station, and the transport keeps the backup relay.
  std::vector<standin::FrontTracker::Seen> joins = world.tracker->seen("join");
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].src, src(world.relay->port()));
  EXPECT_TRUE(waitFor([&] { return world.relay->keepAlives() >= 1; }, 3000));

  // What it announced: its public address, and an address of this device (never 0.0.0.0) with
  // the port of its socket for peers behind the same NAT.
  std::vector<standin::FrontTracker::Client> clients = world.tracker->clients(src(world.relay->port()));
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].plain.find("0.0.0.0"), std::string::npos) << clients[0].plain;
  size_t c1 = clients[0].plain.find(':'), c2 = clients[0].plain.find(':', c1 + 1);
  std::string publicPort = clients[0].plain.substr(c1 + 1, c2 - c1 - 1);
  EXPECT_EQ(clients[0].plain, "127.0.0.1:" + publicPort + ":127.0.0.1:" + publicPort);
}

TEST_F(FlvPeersTest, ThirdFailedJoinSwitchesToTheBackupTrackerAfterANewStunTestEachTime) {
  Json::Value conf(Json::objectValue);
  conf["httpxstun"] = relayText(world.relay->port());
  conf["tracker"] = "http://127.0.0.1:" + std::to_string(deadPort()) + "/fronttracker";
  conf["backtracker"] = world.tracker->url();
  world.cdn->setConf(conf);
  FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, options(peers()));
  ASSERT_TRUE(waitFor([&] { return source.peersReady(); }, 15000));
  EXPECT_EQ(StatCurrent().stun.load(), 4);  // one STUN test before every join
  EXPECT_EQ(StatCurrent().join.load(), 4);
  EXPECT_EQ(StatCurrent().joinSuc.load(), 1);
  EXPECT_EQ(world.tracker->seen("join").size(), 1u);
  // The heartbeat follows the join at once.
  EXPECT_TRUE(waitFor([&] { return world.tracker->seen("htbt").size() == 1; }, 3000));
}

TEST_F(FlvPeersTest, ARefusingTrackerIsRetriedAndASilentOneDoesNotHoldTheTeardown) {
  Json::Value conf(Json::objectValue);
  conf["httpxstun"] = relayText(world.relay->port());
  conf["tracker"] = world.tracker->url();
  world.cdn->setConf(conf);
  world.tracker->setRefuseJoin(true);
  {
    FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, options(peers()));
    // Refusals (-1 indices) count as failures: the source keeps trying.
    ASSERT_TRUE(waitFor([&] { return world.tracker->seen("join").size() >= 2; }, 10000));
    EXPECT_FALSE(source.peersReady());
    world.tracker->setRefuseJoin(false);
    ASSERT_TRUE(waitFor([&] { return source.peersReady(); }, 10000));
  }
  EXPECT_TRUE(waitFor([&] { return world.tracker->seen("exit").size() == 1; }, 3000));  // the goodbye

  world.tracker->reset();
  world.tracker->setSilent(true);
  auto source = std::make_unique<FlvLiveSource>(world.cdn->confUrl(), world.playInfo(), world.pipeFd, options(peers()));
  ASSERT_TRUE(waitFor([&] { return !world.tracker->seen("join").empty(); }, 10000));
  auto t0 = std::chrono::steady_clock::now();
  source.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
}

TEST_F(FlvPeersTest, DeadPeersFromTheTrackerAreInvitedTwiceThenForgotten) {
  Json::Value conf(Json::objectValue);
  conf["httpxstun"] = relayText(world.relay->port());
  conf["tracker"] = world.tracker->url();
  world.cdn->setConf(conf);
  world.tracker->setDeadPeers(3);
  FlvPeersOptions o;
  o.transport.candidateMs = 100;
  auto p = std::make_shared<FlvPeers>(o);
  FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, options(p));
  ASSERT_TRUE(waitFor([&] { return source.peersReady(); }, 10000));
  std::shared_ptr<UdpPeerTransport> transport = p->transport();
  ASSERT_TRUE(transport);
  // The join's three dead entries are invited at the start and at the next pass, then dropped;
  // the transport asks the tracker for more meanwhile (which hands the same three out again).
  ASSERT_TRUE(waitFor([&] { return !world.tracker->seen("rqstpeer").empty(); }, 5000));
  EXPECT_TRUE(waitFor([&] { return transport->candidateCount() == 0; }, 5000));
  EXPECT_EQ(p->peerCount(), 0u);
  // Each was introduced twice per invitation; the relay knows no binding of theirs.
  EXPECT_GE(world.relay->refused(), 3 * 2 * 2);
  EXPECT_EQ(world.relay->forwarded(), 0);
}

TEST_F(FlvPeersTest, TheEntryGivesEveryPlayPeersOfItsOwn) {
  ROZazeroD2U::resetForTesting();
  std::string base = "http://127.0.0.1:" + std::to_string(world.standin.service().httpPort());
  FrontServers::setPlayInfoBase(base);
  FrontServers::setConfBase(base);
  StatSetReportUrl((base + "/ZivuvI2RUziroriRud/RealTimeReport").c_str());
  P2PSessionOptions session;
  session.timing = {0.3, 0.05, 0.3, 5};
  ROZazeroD2U::setSessionOptions(session, FlvWorld::fastOptions());  // no peers given: the product's
  auto playInfo = world.standin.service().feature<standin::FrontPlayInfo>("frontplayinfo");
  playInfo->setPlayInfo(standin::FrontPlayInfo::samplePlayInfo(world.cdn->hostKey(), FlvWorld::kSid));
  Json::Value conf(Json::objectValue);
  conf["httpxstun"] = relayText(world.relay->port());
  conf["tracker"] = world.tracker->url();
  playInfo->setConf(conf);
  for (int play = 1; play <= 2; ++play) {
    SCOPED_TRACE(play);
    entrytest::AppLog app;
    ROZazeroD2U::creatP2PWithContentPath("rtmp://live.example/app/korvel", app.block("available"),
                                         app.block("unavailable"));
    ASSERT_TRUE(app.waitFor("available", 1, 8000));
    ASSERT_TRUE(waitFor([&] { return world.tracker->seen("htbt").size() == size_t(play); }, 10000));
    ASSERT_TRUE(waitFor([&] { return world.relay->keepAlives() >= play; }, 5000));
    ROZazeroD2U::closeP2P();
    EXPECT_TRUE(waitFor([&] { return world.tracker->seen("exit").size() == size_t(play); }, 3000));
  }
  // Two plays, two clients: each joined once under its own id.
  std::vector<standin::FrontTracker::Seen> joins = world.tracker->seen("join");
  ASSERT_EQ(joins.size(), 2u);
  EXPECT_NE(joins[0].id, joins[1].id);
  ROZazeroD2U::resetForTesting();
  FrontServers::resetForTesting();
  EXPECT_TRUE(StatWaitForReportThreads(10000));
}

}  // namespace
}  // namespace front
