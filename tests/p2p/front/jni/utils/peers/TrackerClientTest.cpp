#include "p2p/front/jni/utils/peers/TrackerClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "tests/p2p/front/jni/PeerTestSupport.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/p2p/front/jni/utils/sources/FlvSourceTestSupport.h"
#include "p2p/front/jni/global/P2PSession.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"
#include "support/StandinFixture.h"
#include "tools/standin/FrontTracker.h"

namespace front {
namespace {

using namespace tracker;
using flvtest::waitFor;

using peertest::address;

std::string text(const sockaddr_in& a) {
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

std::string be(uint32_t v, int bytes) {
  std::string s;
  for (int i = bytes - 1; i >= 0; --i) s.push_back(char(v >> (8 * i)));
  return s;
}

std::string entry(const std::string& plain, int lengthBytes) {
  std::string b64 = base64Encode(plain.data(), plain.size());
  return be(uint32_t(b64.size()), lengthBytes) + b64;
}

bool parse(const std::string& bytes, bool join, PeerAnswer* out, const std::string& own = "1.2.3.4") {
  return parsePeerAnswer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), join, own, out);
}

// --- the answers, as bytes ---

TEST(TrackerAnswer, PeerAnswersBigEndianWithTheirEntries) {
  const std::string head = be(7, 4) + be(42, 4);
  PeerAnswer a;
  // Exactly the two indices: a good answer without peers.
  ASSERT_TRUE(parse(head, true, &a));
  EXPECT_EQ(a.srcidx, 7);
  EXPECT_EQ(a.uidx, 42);
  EXPECT_TRUE(a.peers.empty());

  // A peer behind the same NAT (same public address as this client) is reached at its LAN address.
  std::string answer = head + entry("5.6.7.8:4000:192.168.1.2:5000", 2) + entry("1.2.3.4:4001:192.168.1.3:5001", 2);
  ASSERT_TRUE(parse(answer, true, &a));
  ASSERT_EQ(a.peers.size(), 2u);
  EXPECT_EQ(text(a.peers[0]), "5.6.7.8:4000");
  EXPECT_EQ(text(a.peers[1]), "192.168.1.3:5001");

  // Peer-request answers carry 32-bit lengths.
  ASSERT_TRUE(parse(head + entry("5.6.7.8:4000:10.0.0.1:1", 4), false, &a));
  ASSERT_EQ(a.peers.size(), 1u);
  EXPECT_EQ(text(a.peers[0]), "5.6.7.8:4000");

  struct Case {
    const char* name;
    std::string bytes;
    bool join;
    bool ok;
    std::vector<std::string> peers;
  };
  const std::string good = entry("5.6.7.8:4000:10.0.0.1:1", 2);
  const Case cases[] = {
      {"srcidx -1 is a refusal", be(0xFFFFFFFF, 4) + be(1, 4) + good, true, false, {}},
      {"uidx -1 is a refusal", be(1, 4) + be(0xFFFFFFFF, 4) + good, true, false, {}},
      {"shorter than its indices", be(1, 4) + be(1, 3), true, false, {}},
      {"an entry longer than the answer ends it", head + good + be(400, 2) + "abc", true, true, {"5.6.7.8:4000"}},
      {"fewer than three colons end the reading", head + good + entry("9.9.9.9:1", 2) + good, true, true,
       {"5.6.7.8:4000"}},
      {"an entry past 63 characters is skipped", head + be(64, 2) + std::string(64, 'A') + good, true, true,
       {"5.6.7.8:4000"}},
      {"no address or no port is skipped", head + entry("host:80:lan:1", 2) + entry("5.6.7.8:0:1.1.1.1:0", 2) + good,
       true, true, {"5.6.7.8:4000"}},
      {"two bytes left are not an entry", head + good + "\x00", true, true, {"5.6.7.8:4000"}},
  };
  for (const Case& c : cases) {
    PeerAnswer out;
    EXPECT_EQ(parse(c.bytes, c.join, &out), c.ok) << c.name;
    std::vector<std::string> got;
    for (const sockaddr_in& p : out.peers) got.push_back(text(p));
    if (c.ok) {
      EXPECT_EQ(got, c.peers) << c.name;
    }
  }
}

TEST(TrackerAnswer, HeartbeatsCarryTheCdnShare) {
  auto hb = [](uint32_t srcidx, uint32_t uidx, const std::string& json, int extra, int lengthDelta = 0) {
    std::string s = be(srcidx, 4) + be(uidx, 4) + be(uint32_t(int(json.size()) + lengthDelta), 2) + json;
    s += std::string(size_t(extra), '\0');
    return parseHeartbeat(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  HeartbeatAnswer h = hb(1, 2, R"({"r_ij_r":0.3})", 1);
  EXPECT_EQ(h.cdnShare, 30);
  EXPECT_FALSE(h.rejoin);
  EXPECT_EQ(hb(1, 2, R"({"r_ij_r":0.07})", 1).cdnShare, 7);
  EXPECT_EQ(hb(1, 2, R"({"r_ij_r":1})", 1).cdnShare, 100);
  EXPECT_EQ(hb(1, 2, R"({"r_ij_r":5})", 1).cdnShare, 100);   // never more than every piece
  EXPECT_EQ(hb(1, 2, R"({"r_ij_r":-2})", 1).cdnShare, 0);
  // The JSON length must be smaller than what follows the length field.
  EXPECT_FALSE(hb(1, 2, R"({"r_ij_r":0.3})", 0).cdnShare);
  EXPECT_FALSE(hb(1, 2, R"({"r_ij_r":0.3})", 1, 5).cdnShare);
  EXPECT_FALSE(hb(1, 2, R"({"r_ij_r":"x"})", 1).cdnShare);
  EXPECT_FALSE(hb(1, 2, "not json", 1).cdnShare);
  EXPECT_FALSE(hb(1, 2, "{\"r_ij_r\":0.3,\"pad\":\"" + std::string(120, 'x') + "\"}", 1).cdnShare);  // past 127
  EXPECT_FALSE(hb(1, 2, R"({"r_ij_r":1e999})", 1).cdnShare);
  // Either index -1 means: join again, even with a valid other one.
  EXPECT_TRUE(hb(7, 0xFFFFFFFF, R"({"r_ij_r":0.3})", 1).rejoin);
  EXPECT_TRUE(hb(0xFFFFFFFF, 7, "", 1).rejoin);
  EXPECT_TRUE(parseHeartbeat(nullptr, 0).rejoin);
}

TEST(TrackerAnswer, RequestKeyAndQueries) {
  // K("a") = 97 * (0 + 1 * 97) + (97 * 2 * 97)^2 * 2
  EXPECT_EQ(keyOf("a"), 708243657);
  EXPECT_EQ(keyOf(""), 0);
  // Long texts wrap in 64 bits the same way on both sides.
  std::string id = base64Encode("127.0.0.1:40000:127.0.0.1:40000", 31);
  EXPECT_EQ(requestKey(id, ""), standin::FrontTracker::requestKey(id, ""));
  std::string longText(500, 'z');
  EXPECT_EQ(requestKey(longText, longText), standin::FrontTracker::requestKey(longText, longText));

  Query q;
  q.trackerUrl = "http://127.0.0.1:8/t";
  q.sourceKey = "sid_default_34567";
  q.station = "127001" "3478";
  q.clientId = "QUJD+/==";
  q.srcidx = 3;
  q.uidx = 4;
  q.key = -5;
  EXPECT_EQ(buildUrl(Message::kJoin, q),
            "http://127.0.0.1:8/t?src=sid_default_34567_1270013478&msg=join&id=QUJD+/==&srcidx=-1&uidx=-1&key=-5");
  EXPECT_EQ(buildUrl(Message::kHeartbeat, q),
            "http://127.0.0.1:8/t?src=sid_default_34567_1270013478&msg=htbt&id=QUJD+/==&srcidx=3&uidx=4&mbr=500&key=-5");
  EXPECT_EQ(buildUrl(Message::kPeers, q),
            "http://127.0.0.1:8/t?src=sid_default_34567_1270013478&msg=rqstpeer&id=QUJD+/==&srcidx=3&uidx=4&key=-5");
  EXPECT_EQ(buildUrl(Message::kExit, q),
            "http://127.0.0.1:8/t?src=sid_default_34567_1270013478&msg=exit&id=QUJD+/==&srcidx=3&uidx=4&key=-5");
  // A sid from the play information cannot add parameters of its own.
  q.sourceKey = "x&msg=exit";
  EXPECT_NE(buildUrl(Message::kJoin, q).find("src=x%26msg%3Dexit_"), std::string::npos);
  q.sourceKey = std::string(1000, 'a');
  EXPECT_EQ(buildUrl(Message::kJoin, q), "");  // would not fit the 1024-byte request
}

// --- against the stand-in tracker ---

class TrackerClientTest : public ::testing::Test {
 protected:
  static standin::Service::Options options() {
    standin::Service::Options o;
    o.features = {"fronttracker"};
    return o;
  }
  void SetUp() override {
    StatResetForTesting();
    P2PSession::cdnShare().store(5);
    tracker = standin.service().feature<standin::FrontTracker>("fronttracker");
  }
  TrackerClient::Timing timing() {
    TrackerClient::Timing t;
    t.clock = clock;
    t.requestTimeoutSeconds = 2;
    return t;
  }
  int join(TrackerClient& c, uint16_t port, std::vector<std::string>* peers = nullptr, bool* called = nullptr) {
    return c.join(tracker->url(), "1270013478", address("127.0.0.1", port), address("127.0.0.1", port), "",
                  "korvel-live_default_34567", [&](const std::string&, const std::vector<sockaddr_in>* list) {
                    if (called) *called = true;
                    if (peers && list)
                      for (const sockaddr_in& a : *list) peers->push_back(text(a));
                  });
  }
  size_t seenCount(const std::string& msg) { return tracker->seen(msg).size(); }
  // Waits until a client thread sits in its wait, so that advancing the clock is seen.
  void waitForWaiters(int n) { ASSERT_TRUE(waitFor([&] { return clock->waiters() >= n; }, 3000)); }

  testsupport::StandinFixture standin{options()};
  std::shared_ptr<standin::FrontTracker> tracker;
  std::shared_ptr<ManualWaitClock> clock = std::make_shared<ManualWaitClock>();
};

TEST_F(TrackerClientTest, JoinAnnouncesAndBringsTheOthers) {
  TrackerClient first(timing()), second(timing());
  std::vector<std::string> peers;
  bool called = false;
  ASSERT_EQ(join(first, 40001, &peers, &called), 0);
  EXPECT_TRUE(called);
  EXPECT_TRUE(peers.empty());
  EXPECT_NE(first.srcidx(), -1);
  EXPECT_NE(first.uidx(), -1);
  EXPECT_EQ(first.plainId(), "127.0.0.1:40001:127.0.0.1:40001");
  EXPECT_EQ(first.clientId(), base64Encode(first.plainId().data(), first.plainId().size()));
  std::vector<standin::FrontTracker::Seen> seen = tracker->seen("join");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].keyOk);
  EXPECT_EQ(seen[0].src, "korvel-live_default_34567_1270013478");
  EXPECT_EQ(seen[0].srcidx, -1);
  EXPECT_EQ(seen[0].key, first.requestKey());

  ASSERT_EQ(join(second, 40002, &peers), 0);
  EXPECT_EQ(peers, std::vector<std::string>{"127.0.0.1:40001"});
  EXPECT_EQ(StatCurrent().join.load(), 2);
  EXPECT_EQ(StatCurrent().joinSuc.load(), 2);
  EXPECT_EQ(StatCurrent().getPeer.load(), 1);
  EXPECT_EQ(StatCurrent().peerNum.load(), 1);

  // Refused before anything is sent.
  TrackerClient refused(timing());
  EXPECT_EQ(refused.join(tracker->url(), "", address("127.0.0.1", 1), address("127.0.0.1", 1), "", "s", nullptr), -1);
  EXPECT_EQ(refused.join(tracker->url(), "st", address("0.0.0.0", 1), address("0.0.0.0", 1), "", "s", nullptr), -1);
  EXPECT_EQ(seenCount("join"), 2u);
  EXPECT_EQ(StatCurrent().selfInvalid.load(), 0);
  EXPECT_EQ(refused.join(tracker->url(), "st", address("127.0.0.1", 80), address("127.0.0.1", 80), "", "s", nullptr), 0);
  EXPECT_EQ(StatCurrent().selfInvalid.load(), 1);  // a LAN port below 1024
}

TEST_F(TrackerClientTest, ARefusedJoinIsAFailureAndNotStored) {
  tracker->setRefuseJoin(true);
  TrackerClient client(timing());
  bool called = false;
  std::vector<std::string> peers;
  bool gotList = true;
  EXPECT_EQ(client.join(tracker->url(), "st", address("127.0.0.1", 40001), address("127.0.0.1", 40001), "", "s",
                        [&](const std::string&, const std::vector<sockaddr_in>* list) {
                          called = true;
                          gotList = list != nullptr;
                        }),
            -1);
  EXPECT_TRUE(called);
  EXPECT_FALSE(gotList);
  EXPECT_EQ(client.srcidx(), -1);
  EXPECT_EQ(StatCurrent().joinSuc.load(), 0);
  // Not joined: no heartbeat, no goodbye; the owner joins again (and then it works).
  client.startHeartbeat();
  waitForWaiters(1);
  EXPECT_EQ(client.heartbeatsSent(), 0);
  EXPECT_EQ(client.sendExit(), -1);
  tracker->setRefuseJoin(false);
  EXPECT_EQ(join(client, 40001), 0);
}

TEST_F(TrackerClientTest, HeartbeatEvery16SecondsCarriesTheShareAndRejoins) {
  tracker->setShare(0.3);
  TrackerClient client(timing());
  ASSERT_EQ(join(client, 40001), 0);
  client.startHeartbeat();
  ASSERT_TRUE(waitFor([&] { return seenCount("htbt") == 1; }, 3000));
  waitForWaiters(1);
  EXPECT_EQ(P2PSession::cdnShare().load(), 30);
  std::vector<standin::FrontTracker::Seen> beats = tracker->seen("htbt");
  EXPECT_EQ(beats[0].uidx, client.uidx());
  EXPECT_TRUE(beats[0].keyOk);

  clock->advance(15.9);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(seenCount("htbt"), 1u);
  clock->advance(0.1);
  ASSERT_TRUE(waitFor([&] { return seenCount("htbt") == 2; }, 3000));

  // A tracker that forgot this client answers -1: the client joins again at once.
  tracker->forgetClients();
  waitForWaiters(1);
  clock->advance(16);
  ASSERT_TRUE(waitFor([&] { return seenCount("join") == 2; }, 3000));
  EXPECT_TRUE(waitFor([&] { return tracker->clients("korvel-live_default_34567_1270013478").size() == 1; }, 3000));
  waitForWaiters(1);
  // A tracker that stops answering: the failed heartbeat is followed by a join too.
  tracker->setSilent(true);
  clock->advance(16);
  ASSERT_TRUE(waitFor([&] { return seenCount("htbt") == 4; }, 3000));
  auto t0 = std::chrono::steady_clock::now();
  client.stop();  // ends the held request at once
  ASSERT_TRUE(waitFor([&] { return clock->waiters() == 0; }, 3000));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
}

TEST_F(TrackerClientTest, PeerRequestsOnAskAndEvery16Seconds) {
  // Before the clients: their threads write here until they are joined.
  std::mutex lock;
  std::vector<std::vector<std::string>> answers;
  TrackerClient first(timing()), client(timing());
  ASSERT_EQ(join(first, 40001), 0);
  ASSERT_EQ(join(client, 40002), 0);
  auto found = [&](const std::string&, const std::vector<sockaddr_in>* list) {
    std::lock_guard<std::mutex> g(lock);
    answers.emplace_back();
    for (const sockaddr_in& a : *list) answers.back().push_back(text(a));
  };
  client.requestPeers(found);  // starts the thread; the first request waits for an ask or 16 s
  waitForWaiters(1);
  EXPECT_EQ(seenCount("rqstpeer"), 0u);
  client.requestPeers(found);
  client.requestPeers(found);  // twice within 100 ms: one request
  ASSERT_TRUE(waitFor([&] { return seenCount("rqstpeer") == 1; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(seenCount("rqstpeer"), 1u);
  {
    std::lock_guard<std::mutex> g(lock);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::vector<std::string>{"127.0.0.1:40001"});
  }
  waitForWaiters(1);
  clock->advance(16.1);
  ASSERT_TRUE(waitFor([&] { return seenCount("rqstpeer") == 2; }, 3000));
}

TEST_F(TrackerClientTest, GoodbyeLeavesTheSource) {
  TrackerClient client(timing());
  ASSERT_EQ(join(client, 40001), 0);
  ASSERT_EQ(tracker->clients("korvel-live_default_34567_1270013478").size(), 1u);
  EXPECT_EQ(client.sendExit(), 0);
  ASSERT_TRUE(waitFor([&] { return seenCount("exit") == 1; }, 3000));
  EXPECT_TRUE(waitFor([&] { return tracker->clients("korvel-live_default_34567_1270013478").empty(); }, 3000));
  // A silent tracker does not hold a teardown beyond the goodbye's grace.
  auto other = std::make_unique<TrackerClient>(timing());
  ASSERT_EQ(join(*other, 40002), 0);
  tracker->setSilent(true);
  EXPECT_EQ(other->sendExit(), 0);
  EXPECT_EQ(other->sendExit(), -1);  // one goodbye at a time
  auto t0 = std::chrono::steady_clock::now();
  other.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2000));
}

}  // namespace
}  // namespace front
