#include "p2p/front/jni/global/ChannelPlayInfoManager.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <map>
#include <mutex>
#include <thread>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/global/StreamFailureHistory.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"

namespace front {
namespace {

std::string compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

Json::Value stream(const std::string& sid, const std::string& type = "flv") {
  Json::Value s(Json::objectValue);
  s["sid"] = sid;
  s["ssrc"] = sid + "-src";
  s["cdnString"] = "http://";
  s["streamType"] = type;
  return s;
}

Json::Value cdn(const std::string& host, const Json::Value& weight) {
  Json::Value c(Json::objectValue);
  c["key"] = host;
  c["value"] = weight;
  return c;
}

Json::Value reply(std::vector<Json::Value> streams, std::vector<Json::Value> cdns) {
  Json::Value r(Json::objectValue);
  r["error_code"] = 0;
  r["serverTime"] = 1700000000u;
  r["rtmpurl"] = "rtmp://origin/live/x";
  r["streamList"] = Json::Value(Json::arrayValue);
  for (auto& s : streams) r["streamList"].append(s);
  r["cdnList"] = Json::Value(Json::arrayValue);
  for (auto& c : cdns) r["cdnList"].append(c);
  return r;
}

class ChannelPlayInfoManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClientSettings::resetForTesting();
    ChannelPlayInfoManager::resetForTesting();
    ChannelPlayInfoManager::setStreamIdentity("rtmp%3A%2F%2Fa%2Fb");
    ClientHooks::Sinks sinks;
    sinks.statusEvent = [this](int code) {
      std::lock_guard<std::mutex> g(lock);
      events.push_back(code);
      return 0;
    };
    ClientHooks::install(std::move(sinks));
  }
  void TearDown() override {
    ClientHooks::reset();
    ChannelPlayInfoManager::resetForTesting();
  }

  std::unique_ptr<ChannelPlayInfoManager> make(const std::string& text) {
    return std::make_unique<ChannelPlayInfoManager>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  std::unique_ptr<ChannelPlayInfoManager> make(const Json::Value& v) { return make(compact(v)); }

  std::vector<int> takeEvents() {
    std::lock_guard<std::mutex> g(lock);
    return std::exchange(events, {});
  }

  std::mutex lock;
  std::vector<int> events;
};

TEST_F(ChannelPlayInfoManagerTest, RepliesAndTheEventsTheyRaise) {
  Json::Value good = reply({stream("s1")}, {cdn("cdn.a/", 1)});
  Json::Value errorCode = good;
  errorCode["error_code"] = 3;
  Json::Value nullCode = good;
  nullCode["error_code"] = Json::Value();
  Json::Value textCode = good;
  textCode["error_code"] = "0";
  Json::Value noCode = good;
  noCode.removeMember("error_code");
  Json::Value noStreams = good;
  noStreams["streamList"] = Json::Value(Json::arrayValue);
  Json::Value streamsNotList = good;
  streamsNotList["streamList"] = "s1";
  Json::Value noCdns = good;
  noCdns.removeMember("cdnList");
  Json::Value zeroWeights = reply({stream("s1")}, {cdn("cdn.a/", 0), cdn("cdn.b/", -4)});
  Json::Value oddTypes = reply({stream("s1")}, {cdn("cdn.a/", 1)});
  oddTypes["streamList"][0]["sid"] = 17;
  oddTypes["streamList"][0]["cdnString"] = Json::Value(Json::arrayValue);
  oddTypes["serverTime"] = "soon";
  oddTypes["rtmpurl"] = Json::Value(Json::objectValue);
  Json::Value onlyTs = reply({stream("s1", "ts"), stream("s2", "FLV")}, {cdn("cdn.a/", 1)});

  struct Case {
    const char* name;
    std::string text;
    int result;
    std::vector<int> events;
    int chosenType;
  };
  const Case cases[] = {
      {"good", compact(good), ChannelPlayInfoManager::kParsed, {}, 1},
      {"not json", "<html>busy</html>", ChannelPlayInfoManager::kNotJson, {105}, 0},
      {"json but not an object", "[1,2,3]", ChannelPlayInfoManager::kNotJson, {105}, 0},
      {"empty", "", ChannelPlayInfoManager::kNotJson, {105}, 0},
      {"2000 nested arrays", std::string(2000, '[') + std::string(2000, ']'), ChannelPlayInfoManager::kNotJson, {105}, 0},
      {"error code 3", compact(errorCode), ChannelPlayInfoManager::kErrorCode, {105}, 0},
      {"error code null", compact(nullCode), ChannelPlayInfoManager::kErrorCode, {105}, 0},
      {"error code as text", compact(textCode), ChannelPlayInfoManager::kErrorCode, {105}, 0},
      {"no error code", compact(noCode), ChannelPlayInfoManager::kErrorCode, {105}, 0},
      {"empty stream list", compact(noStreams), ChannelPlayInfoManager::kNoStreams, {106}, 0},
      {"stream list not a list", compact(streamsNotList), ChannelPlayInfoManager::kNoStreams, {106}, 0},
      {"no cdn list", compact(noCdns), ChannelPlayInfoManager::kNoCdnList, {107}, 0},
      {"every weight below 1", compact(zeroWeights), ChannelPlayInfoManager::kParsed, {}, 1},
      {"fields of the wrong type", compact(oddTypes), ChannelPlayInfoManager::kParsed, {}, 1},
      {"no flv stream (ts, upper-case FLV)", compact(onlyTs), ChannelPlayInfoManager::kParsed, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = make(c.text);
    EXPECT_EQ(info->parseResult(), c.result);
    EXPECT_EQ(info->chooseStream(), c.chosenType);
    EXPECT_EQ(takeEvents(), c.events);
    EXPECT_EQ(ChannelPlayInfoManager::currentStreamType(), c.chosenType);
  }

  auto info = make(good);
  EXPECT_EQ(info->serverTime(), 1700000000u);
  EXPECT_EQ(info->rtmpUrl(), "rtmp://origin/live/x");
  auto odd = make(oddTypes);
  EXPECT_EQ(odd->serverTime(), 0u);
  EXPECT_EQ(odd->rtmpUrl(), "");
  ASSERT_EQ(odd->streams().size(), 1u);
  EXPECT_EQ(odd->streams()[0].sid, "");
  EXPECT_EQ(odd->streams()[0].ssrc, "s1-src");
  auto zero = make(zeroWeights);
  zero->chooseStream();
  std::string url;
  EXPECT_EQ(zero->cdnCount(), 0);
  EXPECT_EQ(zero->nextUrl(1, url), -2);
  EXPECT_EQ(zero->currentUrl(&url), -1);
  auto ts = make(onlyTs);
  ts->chooseStream();
  EXPECT_EQ(ChannelPlayInfoManager::knownTypeCount(), 0);
}

TEST_F(ChannelPlayInfoManagerTest, ScrambledReplyIsUnscrambledFirst) {
  std::string plain = compact(reply({stream("s9")}, {cdn("cdn.z/", 2)}));
  // Outer head (bit 7 set), then k0 k1 p q, p filler bytes, the XORed region (4-byte length +
  // payload), q filler bytes.
  const uint8_t k0 = 0x5a, k1 = 0xc3;
  std::string region(4, '\0');
  uint32_t m = uint32_t(plain.size() + 4);
  region[0] = char(m >> 24), region[1] = char(m >> 16), region[2] = char(m >> 8), region[3] = char(m);
  region += plain;
  for (size_t i = 0; i < region.size(); ++i) region[i] = char(uint8_t(region[i]) ^ (i % 2 ? k1 : k0));
  std::string wire = std::string("\x80\x01\x02\x03", 4) + char(k0) + char(k1) + char(2) + char(1) + "ff" + region + "f";
  auto info = make(wire);
  ASSERT_EQ(info->parseResult(), ChannelPlayInfoManager::kParsed) << info->replyText();
  EXPECT_EQ(info->chooseStream(), 1);
  EXPECT_EQ(info->currentSid(), "s9");
  // Filler lengths that leave the buffer give an empty text, which is no JSON.
  std::string broken = std::string("\x80\x01\x02\x03", 4) + char(k0) + char(k1) + char(100) + char(1) + "xx";
  EXPECT_EQ(make(broken)->parseResult(), ChannelPlayInfoManager::kNotJson);
  EXPECT_EQ(takeEvents(), std::vector<int>({105}));
}

TEST_F(ChannelPlayInfoManagerTest, WeightsAcceptIntegersAndDecimalTextOnly) {
  auto info = make(reply({stream("s1")}, {cdn("int/", 4), cdn("text/", "5"), cdn("real/", 2.5), cdn("whole-real/", 3.0),
                                          cdn("bool/", true), cdn("junk/", "x7"), cdn("big/", Json::UInt(4000000000u))}));
  std::map<std::string, int> kept;
  auto hosts = info->cdnHosts();
  auto weights = info->cdnWeights();
  for (size_t i = 0; i < hosts.size(); ++i) kept[hosts[i]] = weights[i];
  EXPECT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept["int/"], 4);
  EXPECT_EQ(kept["text/"], 5);
  EXPECT_GT(kept["big/"], 0);
}

TEST_F(ChannelPlayInfoManagerTest, StreamChoiceAvoidsRecentFailuresWithShrinkingWindows) {
  auto& history = StreamFailureHistory::instance();
  const Json::Value two = reply({stream("a"), stream("b")}, {cdn("c/", 1)});
  struct Case {
    const char* name;
    double aAgo, bAgo;  // seconds since each failed; < 0 for no failure
    std::string chosen;
  };
  const Case cases[] = {
      {"no failures: first", -1, -1, "a"},
      {"first failed 100 s ago: second", 100, -1, "b"},
      {"both 100 s ago: all windows exclude them, failures forgotten, first", 100, 100, "a"},
      {"300 s and 500 s ago: 450-s window takes the second", 300, 500, "b"},
      {"1000 s ago is outside the 900-s window", 1000, -1, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    history.clear();
    const double t = now();
    if (c.aAgo >= 0) history.add("a", "a-src", 1, t - c.aAgo);
    if (c.bAgo >= 0) history.add("b", "b-src", 1, t - c.bAgo);
    auto info = make(two);
    EXPECT_EQ(info->chooseStream(), 1);
    EXPECT_EQ(info->currentSid(), c.chosen);
    EXPECT_EQ(ChannelPlayInfoManager::currentStreamSid(), c.chosen);
    for (const auto& r : history.records()) EXPECT_NE(r.sid, c.chosen) << "the chosen stream leaves the history";
  }
  // A record for a sid already in the history is refused.
  history.clear();
  EXPECT_TRUE(history.add("a", "a-src", 1, now()));
  EXPECT_FALSE(history.add("a", "other", 1, now()));
  // Another stream URL clears the history before choosing.
  history.add("b", "b-src", 1, now());
  ChannelPlayInfoManager::setStreamIdentity("another");
  auto info = make(reply({stream("a"), stream("b")}, {cdn("c/", 1)}));
  EXPECT_EQ(info->chooseStream(), 1);
  EXPECT_EQ(info->currentSid(), "a");
  EXPECT_TRUE(history.records().empty());
  // The current stream's failure goes into the history once.
  EXPECT_TRUE(ChannelPlayInfoManager::recordCurrentStreamFailure(now()));
  EXPECT_FALSE(ChannelPlayInfoManager::recordCurrentStreamFailure(now()));
  auto second = make(reply({stream("a"), stream("b")}, {cdn("c/", 1)}));
  second->chooseStream();
  EXPECT_EQ(second->currentSid(), "b");
}

TEST_F(ChannelPlayInfoManagerTest, CdnOrderFollowsWeights) {
  auto info = make(reply({stream("s")}, {cdn("one/", 1), cdn("zero/", 0), cdn("three/", 3)}));
  info->seedRandom(12345);
  std::map<std::string, int> first;
  const int kDraws = 4000;
  for (int i = 0; i < kDraws; ++i) {
    info->chooseStream();
    auto hosts = info->cdnHosts();
    ASSERT_EQ(hosts.size(), 2u);
    ++first[hosts[0]];
  }
  EXPECT_EQ(first.count("zero/"), 0u);
  double ratio = double(first["three/"]) / double(first["one/"]);
  EXPECT_GT(ratio, 2.5);
  EXPECT_LT(ratio, 3.6);
}

TEST_F(ChannelPlayInfoManagerTest, RotationMovesAfterEachPurposesLimit) {
  auto info = make(reply({stream("sid7")}, {cdn("h0/", 1), cdn("h1/", 1), cdn("h2/", 1)}));
  info->chooseStream();
  auto hosts = info->cdnHosts();
  ASSERT_EQ(hosts.size(), 3u);
  auto urlOf = [&](int i) { return "http://" + hosts[size_t(i)] + "sid7"; };
  std::string url;
  ASSERT_EQ(info->currentUrl(&url), 0);
  EXPECT_EQ(url, urlOf(0));
  EXPECT_EQ(info->currentUrl(nullptr), -1);
  for (int call = 1; call <= 19; ++call) {
    ASSERT_EQ(info->nextUrl(3, url), 0);
    EXPECT_EQ(url, urlOf(0)) << "call " << call;
  }
  info->nextUrl(3, url);
  EXPECT_EQ(url, urlOf(1)) << "the 20th use moves on";
  // Purpose 1 (limit 3) has its own count: two uses stay, the third moves.
  info->nextUrl(1, url);
  info->nextUrl(1, url);
  EXPECT_EQ(url, urlOf(1));
  info->nextUrl(1, url);
  EXPECT_EQ(url, urlOf(2));
  info->resetUseCount(1);
  info->nextUrl(1, url);
  info->nextUrl(1, url);
  EXPECT_EQ(url, urlOf(2));
  info->nextUrl(1, url);
  EXPECT_EQ(url, urlOf(0)) << "wraps round";
  // Purpose 0 moves on every use.
  info->nextUrl(0, url);
  EXPECT_EQ(url, urlOf(1));
  EXPECT_EQ(info->nextUrl(4, url), -1);
  EXPECT_EQ(info->cdnUrl(2, url), 0);
  EXPECT_EQ(url, urlOf(2));
  EXPECT_EQ(info->cdnUrl(3, url), -1);
  EXPECT_EQ(info->cdnUrl(-1, url), -1);
  info->setCurrentCdnIndex(2);
  EXPECT_EQ(info->currentCdnIndex(), 2);
  info->setCurrentCdnIndex(7);
  EXPECT_EQ(info->currentCdnIndex(), 2);

  auto single = make(reply({stream("s")}, {cdn("only/", 2)}));
  single->chooseStream();
  for (int i = 0; i < 25; ++i) {
    single->nextUrl(3, url);
    EXPECT_EQ(url, "http://only/s");
  }
}

TEST_F(ChannelPlayInfoManagerTest, ConcurrentRotationKeepsCountsExact) {
  auto info = make(reply({stream("s")}, {cdn("h0/", 1), cdn("h1/", 1)}));
  info->chooseStream();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      std::string url;
      for (int i = 0; i < 300; ++i) info->nextUrl(1, url);
    });
  for (auto& t : threads) t.join();
  // 1200 uses of purpose 1 (limit 3) moved 400 times over two hosts: back at the first.
  EXPECT_EQ(info->currentCdnIndex(), 0);
}

}  // namespace
}  // namespace front
