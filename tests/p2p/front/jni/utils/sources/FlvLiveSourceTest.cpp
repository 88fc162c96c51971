/*
 * Runs the whole FLV live source against local CDN, STUN and play information servers, from the
 * configuration answer to the bytes in the named pipe. The stream is checked by comparing the pipe
 * with the CDN's own pieces, so it does not matter whether a piece came from the CDN, from the
 * test peers or from both. Two replaceable parts are swapped for doubles: the pipe writer, to show
 * that pieces are announced, and the peer side, to control who delivers. The CDN has to be
 * scripted before a source is made, because construction starts the requests. Later tests cover
 * teardown in each phase and the same source run by a session.
 */
#include <algorithm>
#include "p2p/front/jni/utils/sources/FlvLiveSource.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <set>

#include "tests/p2p/front/jni/utils/sources/DemuxTestSupport.h"
#include "tests/p2p/front/jni/utils/sources/FlvSourceTestSupport.h"
#include "p2p/front/jni/global/P2PSession.h"
#include "p2p/front/jni/utils/sources/FlvConfig.h"

namespace front {
namespace {

using flvtest::FlvWorld;
using flvtest::PipeReader;
using flvtest::waitFor;

// --- the configuration answer ---

TEST(FlvConfig, KeysAreReadAsText) {
  struct Case {
    const char* name;
    const char* json;
    // An empty optional means the answer did not set the value and the current one stays, which is
    // not the same as a value of 0.
    std::optional<int> share, protect;
    std::optional<std::string> stunHost, stunPort, tracker;
  };
  // Numbers out of range are pulled to the nearest bound instead of being dropped: "1e30" gives
  // 100, "-1e30" gives 0, and a window of 0 gives the minimum. "nan" has no nearest bound, so it
  // sets nothing.
  const Case cases[] = {
      {"fraction to percent", R"({"cdn_ration":"0.07"})", 7, {}, {}, {}, {}},
      {"one: everything to the CDN", R"({"cdn_ration":"1"})", 100, {}, {}, {}, {}},
      {"a JSON number works too", R"({"cdn_ration":0.3})", 30, {}, {}, {}, {}},
      {"only hosts leave share and window alone", R"({"httpxstun":"127.0.0.1:20000","tracker":"http://t/x"})", {}, {},
       "127.0.0.1", "20000", "http://t/x"},
      {"http:// is skipped before the split", R"({"httpxstun":"http://10.0.0.1:3478"})", {}, {}, "10.0.0.1", "3478", {}},
      {"everything after the colon is the port", R"({"httpxstun":"h:20000/x"})", {}, {}, "h", "20000/x", {}},
      {"no colon stores nothing", R"({"httpxstun":"hostonly"})", {}, {}, {}, {}, {}},
      {"empty and null values keep the settings", R"({"cdn_ration":"","protect_w":null,"tracker":""})", {}, {}, {}, {}, {}},
      {"protect window", R"({"protect_w":"24"})", {}, 24, {}, {}, {}},
      {"a window of 0 would never move", R"({"protect_w":"0"})", {}, FlvConfig::kMinProtectWindow, {}, {}, {}},
      {"a window past the slots would drop unplayed pieces", R"({"protect_w":"100000"})", {},
       FlvConfig::kMaxProtectWindow, {}, {}, {}},
      {"objects and arrays count as empty", R"({"cdn_ration":{"a":1},"tracker":[1]})", {}, {}, {}, {}, {}},
      {"a huge fraction is a share of 100", R"({"cdn_ration":"1e30"})", 100, {}, {}, {}, {}},
      {"a negative one is 0", R"({"cdn_ration":"-1e30"})", 0, {}, {}, {}, {}},
      {"nan leaves the share", R"({"cdn_ration":"nan"})", {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    // A new object for each case, so that a value left unset cannot be one from the case before.
    FlvConfig config;
    // Parsing succeeds even if no key is usable, since odd values are skipped one by one.
    ASSERT_TRUE(FlvConfig::parse(c.json, std::strlen(c.json), config)) << c.name;
    EXPECT_EQ(config.cdnShare, c.share) << c.name;
    EXPECT_EQ(config.protectWindow, c.protect) << c.name;
    EXPECT_EQ(config.stunHost, c.stunHost) << c.name;
    EXPECT_EQ(config.stunPort, c.stunPort) << c.name;
    EXPECT_EQ(config.tracker, c.tracker) << c.name;
  }
  // 2000 nested arrays: jsoncpp throws past its depth limit, on an engine thread.
  const std::string nested = "{\"a\":" + std::string(2000, '[') + std::string(2000, ']') + "}";
  for (const char* bad : {"", "not json", "[1,2]", "\"text\"", "{\"a\":", nested.c_str()}) {
    FlvConfig config;
    // "[1,2]" and a bare string are valid JSON, yet they fail as well: the top level has to be an
    // object. For the nested text, false also means that the exception did not get out of parse.
    EXPECT_FALSE(FlvConfig::parse(bad, std::strlen(bad), config)) << bad;
  }
}

// --- a source against the stand-in ---

class FlvLiveSourceTest : public ::testing::Test {
 protected:
  FlvWorld world;
};

TEST_F(FlvLiveSourceTest, ConfigurationRequestAndAnswer) {
  Json::Value conf(Json::objectValue);
  conf["cdn_ration"] = "0.07";
  conf["protect_w"] = "20";
  conf["status_server"] = "http://127.0.0.1:1/report";
  world.cdn->setConf(conf);
  FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, FlvWorld::fastOptions());
  // configState is 0 while the request is out, 1 after a usable answer and -1 after a failure, so
  // waiting for anything but 0 does not sit out the timeout when it fails.
  ASSERT_TRUE(waitFor([&] { return source.configState() != 0; }, 5000));
  EXPECT_EQ(source.configState(), 1);
  EXPECT_EQ(world.cdn->confKeys(), std::vector<std::string>{"-net-nativelive-korvel-live_default_34567"});
  // Share, protect window and report URL are read through static or free functions: the answer
  // changes settings that are not tied to this one source.
  EXPECT_EQ(P2PSession::cdnShare().load(), 7);
  EXPECT_EQ(FlvLiveSource::protectWindow().load(), 20);
  EXPECT_EQ(StatReportUrl(), "http://127.0.0.1:1/report");
  EXPECT_EQ(StatCurrent().conf.load(), 1);
  EXPECT_EQ(StatCurrent().confSuc.load(), 1);
}

TEST_F(FlvLiveSourceTest, ConfigurationFailuresSendEvent104AndTheCdnPlaysOn) {
  // A port nobody listens on, then an answer that is not JSON.
  int port = 0;
  {
    // This server is started just to be given a port. Once the block ends it is gone, and a
    // connection to that port is refused.
    standin::Service::Options o;
    o.features = {"frontcdn"};
    testsupport::StandinFixture gone(o);
    port = gone.service().httpPort();
  }
  std::string dead = "http://127.0.0.1:" + std::to_string(port) + "/flvconf";
  standin::FrontCdn::ConfScript notJson;
  notJson.body = "<html>";
  world.cdn->scriptConf(notJson);
  world.cdn->setLive({0x2000, 40, 0});
  for (const std::string& url : {dead, world.cdn->confUrl()}) {
    // Made before the source and therefore destroyed after it, so the pipe still has a reader
    // while the source shuts down.
    PipeReader reader(world.pipePath());
    FlvLiveSource source(url, world.playInfo(), world.pipeFd, FlvWorld::fastOptions());
    ASSERT_TRUE(waitFor([&] { return source.configState() == -1; }, 5000)) << url;
    // The bytes must arrive although the configuration failed: the CDN stream does not depend on
    // it, and just the peers stay off.
    std::string expected = world.expectedStream(0x2000, 3);
    ASSERT_TRUE(reader.waitForBytes(expected.size(), 10000)) << url;
    EXPECT_EQ(reader.bytes().substr(0, expected.size()), expected) << url;
    EXPECT_FALSE(source.peersReady());
  }
  auto codes = world.events.codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), 104), 2);
  // One round fails to connect and the other gets an unreadable answer; they are counted apart,
  // one each.
  EXPECT_EQ(StatCurrent().confFail.load(), 1);
  EXPECT_EQ(StatCurrent().confErr.load(), 1);
}

TEST_F(FlvLiveSourceTest, LiveStreamReachesThePipeInOrderByteForByte) {
  // Three pieces at the start, one more every 150 ms: pieces past the live edge get 404 and are
  // fetched again until they exist.
  world.cdn->setLive({0x2000, 3, 150});
  PipeReader reader(world.pipePath());
  ASSERT_TRUE(reader.open());
  FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, FlvWorld::fastOptions());
  ASSERT_TRUE(world.events.waitFor(1, 5000));
  // 14 pieces with 3 there at the start leaves 11 to appear at 150 ms each, about 1.7 s, so most
  // of the stream is fetched at the live edge.
  std::string expected = world.expectedStream(0x2000, 14);
  ASSERT_TRUE(reader.waitForBytes(expected.size(), 15000)) << reader.size() << " of " << expected.size();
  EXPECT_EQ(reader.bytes().substr(0, expected.size()), expected);

  // The writer's dry/resume events (108, 109) may interleave with these under load.
  auto codes = world.events.codes();
  codes.erase(std::remove_if(codes.begin(), codes.end(), [](int c) { return c == 108 || c == 109; }), codes.end());
  ASSERT_GE(codes.size(), 3u);
  // The first two pieces travel over parallel transfers: either may land first.
  EXPECT_EQ(codes[0], 1);
  // Compared as a set because the order of 2 and 3 is open, while event 1 has its fixed place
  // before them.
  EXPECT_EQ(std::set<int>(codes.begin() + 1, codes.begin() + 3), (std::set<int>{2, 3}));
  EXPECT_EQ(source.cdn().startId(), 0x2000u);
  // The window runs the protect window ahead of the pipe and the CDN got every piece request.
  EXPECT_TRUE(waitFor([&] { return source.nextPieceId() >= uint32_t(source.playTime()) + 15; }, 3000));
  EXPECT_EQ(source.piecesToPeers(), 0u);
  // The window reaches beyond the live edge, so some requests must have met a 404 before their
  // piece existed.
  EXPECT_GT(StatCurrent().FlvCDNError4Count.load(), 0);
  std::vector<uint8_t> have = source.haveMap();
  EXPECT_EQ(have[0], 1);
  // Requests go out lowest id first, at most kMaxTransfers at a time: the server may take those
  // in flight in any order, but no id is first served after one that many ids above it.
  uint32_t highest = 0;
  std::set<uint32_t> seen;
  for (const auto& r : world.cdn->pieceRequests()) {
    // Requests answered with something other than 206 and repeats of an id are left out: a retry
    // of a low id may rightly come after much higher ones.
    if (r.status != 206 || !seen.insert(r.id).second) continue;
    // For example, once 0x2009 has been served, the first success of 0x2005 is fine as long as
    // kMaxTransfers is at least 4.
    EXPECT_GE(r.id + uint32_t(FlvCdnDownloader::kMaxTransfers), highest) << std::hex << r.id;
    highest = std::max(highest, r.id);
  }
}

TEST_F(FlvLiveSourceTest, FfmpegDemuxesThePipePastTheFirstKeyFrame) {
  world.cdn->setLive({0x2000, 40, 0});
  FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, FlvWorld::fastOptions());
  ASSERT_TRUE(world.events.waitFor(1, 5000));
  int keyFrames = 0;
  // FFmpeg opens the pipe itself here. A PipeReader beside it would take part of the bytes, and
  // the demuxer would see a torn stream.
  EXPECT_EQ(flvtest::demuxPastFirstKeyFrame(world.pipePath(), "flv", 15000, &keyFrames), 0);
  EXPECT_GE(keyFrames, 1);
}

// Peers as the source sees them: every piece they are asked for is recorded, then refused,
// accepted and dropped, or delivered from the CDN's bytes (every third one given up after two
// sub-pieces, so the CDN sends its rest).
// A writer that looks for pieces only when told one may have come: it never polls, so a piece
// stored without that word would stop it for good.
class AnnouncedOnlyWriter final : public PipeWriter {
 public:
  // The thread uses the members of this object, so it has to be ended and joined before they are
  // destroyed.
  ~AnnouncedOnlyWriter() override {
    stop();
    if (thread_.joinable()) thread_.join();
  }
  // 13 bytes are the 9-byte FLV header plus the 4-byte size field that follows it; anything
  // shorter is refused.
  int setHeader(const uint8_t*, size_t length) override { return length < 13 ? -1 : 0; }
  // The getter and the first id are stored before the thread starts, so run() can read them
  // without the lock.
  int start(int, PieceGetter getter, int startId, int) override {
    getter_ = std::move(getter);
    next_.store(uint32_t(startId));
    thread_ = std::thread([this] { run(); });
    return 0;
  }
  void stop() override {
    {
      // The flag is set under the lock. Otherwise it could change between the thread's check and
      // its going to sleep, and the wake-up would be lost.
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    cv_.notify_all();
  }
  // The id wanted next stands for the play position, so the source sees progress as pieces are
  // taken.
  double playTime() const override { return double(next_.load()); }
  double currentPlayTime() const override { return 0.0; }
  void notifyPiece() const override {
    {
      std::lock_guard<std::mutex> g(lock_);
      // The word is kept in a flag, so it also counts when the thread is busy taking pieces and
      // not yet waiting. The method is const, hence the mutable members.
      told_ = true;
    }
    cv_.notify_all();
  }
  void setPositionSource(std::function<double()>) override {}
  // Shared by all instances, because the factory hands the writer to the source and the test has
  // no pointer to it. The test sets it to 0 before each round.
  static std::atomic<int>& taken() {
    static std::atomic<int> n{0};
    return n;
  }

 private:
  void run() {
    for (;;) {
      // Every piece the getter has now, in id order; then sleep until the next word.
      while (PieceNode* node = getter_(next_.load())) {
        // Worked out before the node is freed in the next line. A node with another id or without
        // data does not count, and the thread goes back to waiting.
        bool next = node->id == next_.load() && node->length > 0;
        PieceNode::destroyWithData(node);
        if (!next) break;
        next_.fetch_add(1);
        taken().fetch_add(1);
      }
      std::unique_lock<std::mutex> g(lock_);
      cv_.wait(g, [&] { return told_ || stop_; });
      // Stopping wins over news: pieces announced just before the stop are not fetched any more.
      if (stop_) return;
      // Cleared under the lock before the next search, so an announcement made during that search
      // sets it again and leads to one more.
      told_ = false;
    }
  }
  PieceGetter getter_;
  std::atomic<uint32_t> next_{0};
  mutable std::mutex lock_;
  mutable std::condition_variable cv_;
  mutable bool told_ = false;
  bool stop_ = false;
  std::thread thread_;
};

TEST_F(FlvLiveSourceTest, EveryStoredPieceIsAnnouncedToTheWriter) {
  // Only the first pieces exist and the edge stands still, so no later arrival wakes the writer:
  // the pieces that came before the window began must be announced when they are placed.
  world.cdn->setLive({0x2000, uint32_t(FlvLiveSource::kInitialPieces), 0});
  PipeWriter::installFactory([] { return std::make_unique<AnnouncedOnlyWriter>(); });
  // Which pieces arrive before the window begins depends on timing, so several rounds give the
  // race more chances to show.
  for (int round = 0; round < 3; ++round) {
    AnnouncedOnlyWriter::taken().store(0);
    FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, FlvWorld::fastOptions());
    // The start id comes from the CDN's head, so the number of pieces can be worked out only after
    // the start.
    ASSERT_TRUE(waitFor([&] { return source.fifoStarted(); }, 5000));
    // The pieces from the start id to the newest one.
    const int there = int(0x2000 + uint32_t(FlvLiveSource::kInitialPieces) - source.cdn().startId());
    ASSERT_GE(there, 1);
    EXPECT_TRUE(waitFor([&] { return AnnouncedOnlyWriter::taken().load() == there; }, 15000))
        << "round " << round << ": " << AnnouncedOnlyWriter::taken().load() << " of " << there << " pieces";
  }
}

// A peer side whose answer to each request is chosen by the test. It is used from the source's
// threads and read from the test's, so the lists are behind a lock and the flags are atomic.
class TestPeers : public FlvPeerSide {
 public:
  // kRefuse answers -1, kSwallow answers 0 and delivers nothing, and kDeliver hands over the piece
  // before it answers 0.
  enum Mode { kRefuse, kSwallow, kDeliver };
  TestPeers(Mode mode, std::shared_ptr<standin::FrontCdn> cdn) : mode_(mode), cdn_(std::move(cdn)) {}

  // Has to come before the first delivery, which takes its packets and its finishing callback from
  // these parts.
  void attach(const Parts& parts) override { parts_ = parts; }
  int join(const JoinRequest& request) override {
    std::lock_guard<std::mutex> g(lock_);
    joins_.push_back(request);
    return 0;
  }
  void start(const sockaddr_in& mapped, const sockaddr_in& relay) override {
    // Both ports are stored in host byte order before started_ is set, so whoever sees the flag
    // finds them filled in.
    mappedPort_.store(ntohs(mapped.sin_port));
    relayPort_.store(ntohs(relay.sin_port));
    started_.store(true);
  }
  int requestPiece(uint32_t id) override {
    {
      // The lock is held for the list alone. deliver() calls back into the source, and doing that
      // under lock_ could block against a thread that is reading the lists.
      std::lock_guard<std::mutex> g(lock_);
      asked_.push_back(id);
    }
    if (mode_ == kRefuse) return -1;
    if (mode_ == kDeliver) deliver(id);
    return 0;
  }

  // Returns a copy, so the caller can walk it while more requests come in.
  std::vector<uint32_t> asked() const {
    std::lock_guard<std::mutex> g(lock_);
    return asked_;
  }
  std::vector<JoinRequest> joins() const {
    std::lock_guard<std::mutex> g(lock_);
    return joins_;
  }
  std::atomic<bool> started_{false};
  std::atomic<int> mappedPort_{0}, relayPort_{0};

 private:
  void deliver(uint32_t id) {
    std::string bytes = cdn_->piece(id);
    // A piece the CDN does not have, or one too large for a packet piece, is accepted but not
    // delivered, just as with kSwallow.
    if (bytes.empty() || bytes.size() > DataPacket::kMaxPieceSize) return;
    PacketPiece* piece = parts_.packetPieces->take();
    if (!piece) return;
    piece->setId(id);
    size_t count = DataPacket::subPieceCount(uint32_t(bytes.size()));
    // Needs more than two sub-pieces, so that something is left for the CDN after two were sent.
    // 0x2001 is 8193, which divides by 3, so it is given up if it is long enough; 0x2000 is 8192
    // and is delivered whole.
    bool giveUp = id % 3 == 0 && count > 2;
    char idText[16];
    std::snprintf(idText, sizeof idText, "%u", id);
    for (size_t k = 0; k < (giveUp ? 2 : count); ++k) {
      DataPacket* packet = parts_.dataPackets->take();
      size_t at = k * DataPacket::kSubPieceSize;
      // Full sub-pieces except for the last, which carries what is left of the piece.
      size_t len = std::min(DataPacket::kSubPieceSize, bytes.size() - at);
      packet->fill(reinterpret_cast<const uint8_t*>(bytes.data()) + at, len, idText, uint32_t(bytes.size()),
                   uint16_t(k), 0, 0);
      piece->addSubPiece(packet, 6);
    }
    if (!giveUp) piece->markComplete();
    // Called for given-up pieces too, without the complete mark; that is how the source learns
    // that the rest must come from the CDN.
    parts_.pieceFinished(piece);
  }

  Mode mode_;
  std::shared_ptr<standin::FrontCdn> cdn_;
  Parts parts_;
  mutable std::mutex lock_;
  std::vector<uint32_t> asked_;
  std::vector<JoinRequest> joins_;
};

class FlvLiveSourcePeerTest : public FlvLiveSourceTest {
 protected:
  // Has to run before the source is made, since the source asks for its configuration on
  // construction. The share is text, as the answer carries it.
  void configure(const char* share) {
    Json::Value conf(Json::objectValue);
    conf["cdn_ration"] = share;
    conf["httpxstun"] = "127.0.0.1:" + std::to_string(world.stun->port());
    conf["tracker"] = "http://127.0.0.1:1/tracker";
    world.cdn->setConf(conf);
    world.cdn->setLive({0x2000, 60, 0});
  }
  // A set, so that retries and range requests for one id count once.
  std::set<uint32_t> cdnIds() const {
    std::set<uint32_t> ids;
    for (const auto& r : world.cdn->pieceRequests()) ids.insert(r.id);
    return ids;
  }
};

// The configuration names a STUN server and a tracker, but the options bring no peer side. The
// share must not be applied then, or pieces would wait for peers that do not exist.
TEST_F(FlvLiveSourcePeerTest, WithoutPeersEveryPieceGoesToTheCdn) {
  configure("0");  // a share of 0 would send everything to peers, if there were any
  PipeReader reader(world.pipePath());
  FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, FlvWorld::fastOptions());
  std::string expected = world.expectedStream(0x2000, 10);
  ASSERT_TRUE(reader.waitForBytes(expected.size(), 10000));
  EXPECT_EQ(reader.bytes().substr(0, expected.size()), expected);
  EXPECT_EQ(source.configState(), 1);
  EXPECT_FALSE(source.peersReady());
  EXPECT_EQ(source.piecesToPeers(), 0u);
  EXPECT_EQ(world.stun->requestCount(), 0);  // no peers, no need for a public address
}

TEST_F(FlvLiveSourcePeerTest, ShareDecidesOncePeersAreReady) {
  struct Case {
    const char* share;
    TestPeers::Mode mode;
    // The two flags are checked on the same list of asked ids: whether it is non-empty, and
    // whether any id in it also reached the CDN.
    bool peersGetPieces;
    bool cdnGetsPeerIds;
  };
  const Case cases[] = {
      {"1", TestPeers::kSwallow, false, false},  // share 100: peers are never asked
      {"0", TestPeers::kSwallow, true, false},   // share 0: the CDN gets only what came before readiness
      {"0", TestPeers::kRefuse, true, true},     // pieces the peers refuse still come, from the CDN
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("share ") + c.share + " mode " + std::to_string(int(c.mode)));
    // The CDN is shared by the three cases, and requests left over from one would show up as
    // overlap in the next.
    world.cdn->reset();
    configure(c.share);
    auto peers = std::make_shared<TestPeers>(c.mode, world.cdn);
    FlvLiveSource::Options options = FlvWorld::fastOptions();
    options.peers = peers;
    FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, options);
    ASSERT_TRUE(waitFor([&] { return source.peersReady(); }, 8000));
    // Ready peers lengthen the lead to 100 pieces.
    ASSERT_TRUE(waitFor([&] { return source.nextPieceId() >= 0x2000 + 90; }, 8000));
    ASSERT_EQ(peers->joins().size(), 1u);
    EXPECT_EQ(peers->joins()[0].keyText, "korvel-live_default_34567");
    EXPECT_EQ(peers->joins()[0].station, "127001" + std::to_string(world.stun->port()));
    EXPECT_EQ(peers->relayPort_.load(), world.stun->port());
    EXPECT_NE(peers->mappedPort_.load(), 0);
    std::vector<uint32_t> asked = peers->asked();
    EXPECT_EQ(!asked.empty(), c.peersGetPieces);
    // Reads the CDN's requests anew on each call, so that it can be polled, while the list of
    // asked ids stays as it was copied above.
    auto overlap = [&] {
      std::set<uint32_t> cdn = cdnIds();
      for (uint32_t id : asked)
        if (cdn.count(id)) return true;
      return false;
    };
    if (c.cdnGetsPeerIds) {
      EXPECT_TRUE(waitFor(overlap, 5000));
    } else {
      // That something does not happen cannot be waited for, so a stray request is given 300 ms to
      // show up before the check.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_FALSE(overlap());
    }
  }
}

TEST_F(FlvLiveSourcePeerTest, PeerPiecesAndCdnRestsMakeTheSameStream) {
  configure("0");
  auto peers = std::make_shared<TestPeers>(TestPeers::kDeliver, world.cdn);
  FlvLiveSource::Options options = FlvWorld::fastOptions();
  options.peers = peers;
  PipeReader reader(world.pipePath());
  FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, options);
  // Waiting for a first request to the peers makes sure that the compared stream includes pieces
  // handled by them.
  ASSERT_TRUE(waitFor([&] { return source.peersReady() && !peers->asked().empty(); }, 8000));
  uint32_t last = 0x2000 + 40;
  // 40 pieces, long enough to hold pieces from before the peers were ready, whole ones from peers
  // and ones completed by the CDN. A seam in the wrong place would show as a differing byte.
  std::string expected = world.expectedStream(0x2000, last - 0x2000);
  ASSERT_TRUE(reader.waitForBytes(expected.size(), 15000)) << reader.size() << " of " << expected.size();
  EXPECT_EQ(reader.bytes().substr(0, expected.size()), expected);

  // Given-up pieces were completed with a range from where the peers stopped.
  bool sawRest = false;
  for (const auto& r : world.cdn->pieceRequests())
    if (r.range == "bytes=" + std::to_string(2 * DataPacket::kSubPieceSize) + "-") sawRest = true;
  // Equal bytes alone would also result from fetching given-up pieces whole; the range shows that
  // the two sub-pieces from the peers were kept.
  EXPECT_TRUE(sawRest);
  EXPECT_GT(StatCurrent().FlvP2pReceiveCount.load(), 0);
  EXPECT_GT(StatCurrent().FlvP2pCDNLenVerifySucCount.load(), 0);
}

// --- teardown ---

TEST_F(FlvLiveSourceTest, TeardownIsPromptInEveryPhase) {
  // Where the CDN answers the head, its event comes on its own time: the phase counts as
  // reached once it is in, or a slow run would see it as a late one.
  size_t caseStart = 0;
  auto headDone = [&] {
    // The log is not emptied between cases, so the search for event 1 begins at this case's own
    // events. The min keeps the start iterator inside the copied list.
    auto codes = world.events.codes();
    return std::find(codes.begin() + long(std::min(caseStart, codes.size())), codes.end(), 1) != codes.end();
  };
  // arrange prepares the servers before the source exists; reached tells when the source is in the
  // middle of the named phase and can be torn down.
  struct Case {
    const char* phase;
    std::function<void()> arrange;
    std::function<bool(FlvLiveSource&)> reached;
  };
  const Case cases[] = {
      {"head race", [&] { world.cdn->setHostSilent("", true); },
       [&](FlvLiveSource&) { return !world.cdn->headRequests().empty(); }},
      {"configuration request", [&] { standin::FrontCdn::ConfScript s;
         s.silent = true;
         world.cdn->scriptConf(s); },
       [&](FlvLiveSource&) { return !world.cdn->confKeys().empty() && headDone(); }},
      {"STUN test",
       [&] {
         Json::Value conf(Json::objectValue);
         conf["httpxstun"] = "127.0.0.1:" + std::to_string(world.stun->port());
         world.cdn->setConf(conf);
         world.stun->setMode(standin::StunServer::Mode::Silent);
       },
       [&](FlvLiveSource&) { return world.stun->requestCount() > 0 && headDone(); }},
      {"playing", [&] { world.cdn->setLive({0x2000, 40, 0}); },
       [&](FlvLiveSource& s) { return s.playTime() > 0x2000 + 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    world.cdn->reset();
    // One case silences the STUN server, and without this line the next would inherit that.
    // arrange has to come after both resets, or they would undo it.
    world.stun->setMode(standin::StunServer::Mode::XorAndMapped);
    c.arrange();
    auto peers = std::make_shared<TestPeers>(TestPeers::kRefuse, world.cdn);
    FlvLiveSource::Options options = FlvWorld::fastOptions();
    options.peers = peers;
    // The limits are far longer than the 1.5 s allowed below: 6 s for the head, 16 s for the
    // configuration, and 6 attempts of 1 s for STUN. A teardown that sat out one of these phases
    // would fail.
    options.cdnTiming.headTimeout = 6.0;
    options.confTimeoutSeconds = 16.0;
    options.stunTiming.maxAttempts = 6;
    options.stunTiming.timeoutSeconds = 1;
    PipeReader reader(world.pipePath());
    // Taken before the source is made, so that its event 1 cannot fall before the mark.
    caseStart = world.events.codes().size();
    auto source = std::make_unique<FlvLiveSource>(world.cdn->confUrl(), world.playInfo(), world.pipeFd, options);
    ASSERT_TRUE(waitFor([&] { return c.reached(*source); }, 8000));
    size_t eventsBefore = world.events.codes().size();
    auto t0 = std::chrono::steady_clock::now();
    // The destructor has to end the source's work, so its duration is what gets measured.
    source.reset();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(seconds, 1.5);
    // Gives a thread that outlived the source time to send an event. Only the writer's dry and
    // resume codes are let through, as they may come during the teardown itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto codes = world.events.codes();
    for (size_t i = eventsBefore; i < codes.size(); ++i)
      EXPECT_TRUE(codes[i] == 108 || codes[i] == 109) << "late event " << codes[i];
  }
}

// --- through a session, as the entry class will run it ---

class FlvFactory : public StreamSourceFactory {
 public:
  explicit FlvFactory(FlvLiveSource::Options options) : options_(std::move(options)) {}
  std::unique_ptr<StreamSource> createFlv(const std::string& confUrl, std::shared_ptr<ChannelPlayInfoManager> playInfo,
                                          int pipeFd) override {
    // The options are copied into each source, so one factory can serve several sessions with the
    // same settings.
    return std::make_unique<FlvLiveSource>(confUrl, std::move(playInfo), pipeFd, options_);
  }

 private:
  FlvLiveSource::Options options_;
};

TEST_F(FlvLiveSourceTest, SessionPlaysAndReportsEveryFailure) {
  auto playInfo = world.standin.service().feature<standin::FrontPlayInfo>("frontplayinfo");
  world.cdn->setLive({0x2000, 40, 0});
  // The sample is valid, and each bad reply is a copy with one thing changed, so the event can be
  // put down to that change alone.
  Json::Value good = standin::FrontPlayInfo::samplePlayInfo(world.cdn->hostKey(), FlvWorld::kSid);
  Json::Value noStreams = good;
  noStreams["streamList"] = Json::Value(Json::arrayValue);
  Json::Value noCdns = good;
  noCdns["cdnList"] = Json::Value(Json::arrayValue);
  Json::Value badCode = good;
  badCode["error_code"] = 3;
  int deadPort = 0;
  {
    standin::Service::Options o;
    o.features = {"frontplayinfo"};
    testsupport::StandinFixture gone(o);
    // As the server is gone after this block, the request for play information fails to connect,
    // which is the case for event 100.
    deadPort = gone.service().httpPort();
  }
  struct Case {
    const char* name;
    std::string reply;
    bool deadServer;
    int event;
  };
  const Case cases[] = {
      {"plays", Json::FastWriter().write(good), false, 1},
      {"no play information", "", true, 100},
      {"not JSON", "<html>not json</html>", false, 105},
      {"error code", Json::FastWriter().write(badCode), false, 105},
      {"no stream", Json::FastWriter().write(noStreams), false, 106},
      {"no CDN", Json::FastWriter().write(noCdns), false, 107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    playInfo->setPlayInfoRaw(c.reply);
    // A log for each case, because waitFor and has would otherwise find events from an earlier
    // one. The sink keeps a reference to it, so the hooks are reset below before it goes out of
    // scope.
    flvtest::EventLog events;
    ClientHooks::Sinks sinks;
    sinks.statusEvent = [&events](int code) { return events.record(code); };
    ClientHooks::install(std::move(sinks));
    P2PSession::Options options;
    // The session makes its source through this factory, which is how the short test timings reach
    // it.
    options.sources = std::make_shared<FlvFactory>(FlvWorld::fastOptions());
    options.playInfoBase = "http://127.0.0.1:" + std::to_string(c.deadServer ? deadPort : world.standin.service().httpPort());
    options.timing = {0.3, 0.05, 0.3, 5};
    StatSetReportUrl(world.standin.url("ZivuvI2RUziroriRud/RealTimeReport").c_str());
    // Declared outside the session's block, so that the reader is still there while the session is
    // being destroyed.
    std::unique_ptr<PipeReader> reader;
    {
      P2PSession session(world.cdn->confUrl(), "rtmp://live.example/app/korvel", world.pipePath(), options);
      // ASSERT ends the whole test here, since the checks below make no sense without the expected
      // event.
      ASSERT_TRUE(events.waitFor(c.event, 8000));
      if (c.event == 1) {
        reader = std::make_unique<PipeReader>(world.pipePath());
        std::string expected = world.expectedStream(0x2000, 3);
        EXPECT_TRUE(reader->waitForBytes(expected.size(), 10000));
        EXPECT_EQ(reader->bytes().substr(0, expected.size()), expected);
        EXPECT_TRUE(events.has(0));
      }
    }
    reader.reset();
    ClientHooks::reset();
    // Reports are sent on threads of their own that may outlast the session. Waiting for them
    // keeps one case's report from running into the next case's setup.
    EXPECT_TRUE(StatWaitForReportThreads(10000));
  }
}

}  // namespace
}  // namespace front
