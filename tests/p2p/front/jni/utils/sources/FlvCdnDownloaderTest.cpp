/*
 * Tests the CDN downloader in two layers. The static rules (piece check, head parsing, CDN name)
 * are called directly on hand-built byte strings. The rest runs a live source against a local CDN
 * scripted to be silent, to fail or to cut pieces short, and judges the result by the event codes,
 * the requests the CDN recorded, the counters and the bytes in the pipe. Constructing the source
 * starts the work, so each test scripts the CDN first.
 */
#include "p2p/front/jni/utils/sources/FlvCdnDownloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "tests/p2p/front/jni/utils/sources/FlvSourceTestSupport.h"

namespace front {
namespace {

using Bytes = std::vector<uint8_t>;
using flvtest::FlvWorld;
using flvtest::PipeReader;

// Most significant byte first, as the replies carry their numbers: 100 becomes 00 00 00 64.
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// --- pure rules ---

// A scrambled piece: P (<= -2), head (A, B, lead, tail), lead bytes, masked M, M bytes, tail bytes.
Bytes scrambled(uint8_t a, uint8_t b, uint8_t lead, uint8_t tail, uint32_t payload, uint32_t claimed) {
  // The claimed length is separate from the real payload so that a case can lie about it. It is
  // masked byte by byte with a and b in turn: 40 is 00 00 00 28, and with 5A and A5 it becomes 5A
  // A5 5A 8D.
  Bytes m = be32(claimed);
  m[0] ^= a, m[1] ^= b, m[2] ^= a, m[3] ^= b;
  return cat({be32(uint32_t(-2)), {a, b, lead, tail}, Bytes(lead, 0xEE), m, Bytes(payload, 0x11), Bytes(tail, 0xDD)});
}

// A scrambled piece has to add up exactly: 4 for the marker, 4 for the head, 3 lead, 4 masked
// length, 40 payload and 2 tail make 57. Claiming 41 breaks the sum, and a lead of 200 in an
// 18-byte piece would put the masked length outside the buffer.
TEST(FlvCdnDownloaderRules, PieceCheck) {
  struct Case {
    const char* name;
    Bytes piece;
    int result;
    int32_t lengthAfter;
  };
  const Case cases[] = {
      {"plain, exact", cat({be32(100), Bytes(100, 1)}), FlvCdnDownloader::kPiecePlain, 104},
      {"plain, one byte too many", cat({be32(100), Bytes(101, 1)}), FlvCdnDownloader::kPieceBadLength, 105},
      {"plain, truncated", cat({be32(100), Bytes(60, 1)}), FlvCdnDownloader::kPieceBadLength, 64},
      {"empty piece", cat({be32(0), Bytes(7, 1)}), FlvCdnDownloader::kPieceEmpty, 11},
      {"end marker", cat({be32(0xFFFFFFFF), Bytes(20, 1)}), FlvCdnDownloader::kPieceEnd, 4},
      {"scrambled, consistent", scrambled(0x5A, 0xA5, 3, 2, 40, 40), FlvCdnDownloader::kPiecePlain, 57},
      {"scrambled, length off by one", scrambled(0x5A, 0xA5, 3, 2, 40, 41), FlvCdnDownloader::kPieceBadScrambled, 57},
      {"scrambled, lead past the end", cat({be32(uint32_t(-2)), {1, 2, 200, 0}, Bytes(10, 0)}),
       FlvCdnDownloader::kPieceBadScrambled, 18},
      {"shorter than its length field", Bytes{0, 0}, FlvCdnDownloader::kPieceBadLength, 2},
  };
  for (const Case& c : cases) {
    // The length goes in as the number of bytes received and may come back changed. Here that
    // happens for the end marker alone: 24 bytes go in and 4 come out, so what follows the marker
    // is not counted.
    int32_t length = int32_t(c.piece.size());
    EXPECT_EQ(FlvCdnDownloader::checkPiece(c.piece.data(), &length), c.result) << c.name;
    EXPECT_EQ(length, c.lengthAfter) << c.name;
  }
}

TEST(FlvCdnDownloaderRules, HeadStartIdWalk) {
  const Bytes header = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  // A head is the newest id, the id count, the ids and 13 bytes of FLV header. The trailing "xy"
  // shows that bytes after the header do no harm.
  auto head = [&](uint32_t newest, std::vector<uint32_t> ids) {
    Bytes out = cat({be32(newest), be32(uint32_t(ids.size()))});
    for (uint32_t id : ids) out = cat({out, be32(id)});
    return cat({out, header, {'x', 'y'}});
  };
  struct Case {
    const char* name;
    uint32_t newest;
    std::vector<uint32_t> ids;
    uint32_t start;
  };
  // The walk moves forward while an id is too far behind the newest, but stops short of the last
  // entry. With {1, 2, 3} and newest 1000 no id is close enough, so it ends on 2; with {960, 970,
  // 980} the first is close enough and is kept.
  const Case cases[] = {
      {"walk stops once within the live margin; the last entry is never taken", 1000, {500, 800, 950, 990}, 950},
      {"two entries: no walk", 1000, {10, 990}, 10},
      {"one entry", 1000, {123}, 123},
      {"first entry already live", 1000, {960, 970, 980}, 960},
      {"walk ends before the last entry", 1000, {1, 2, 3}, 2},
  };
  for (const Case& c : cases) {
    Bytes reply = head(c.newest, c.ids);
    FlvCdnDownloader::Head parsed;
    ASSERT_TRUE(FlvCdnDownloader::parseHead(reply.data(), reply.size(), parsed)) << c.name;
    EXPECT_EQ(parsed.startId, c.start) << c.name;
    EXPECT_EQ(parsed.newest, c.newest) << c.name;
    EXPECT_EQ(0, std::memcmp(parsed.flvHeader, header.data(), header.size())) << c.name;
  }
}

TEST(FlvCdnDownloaderRules, HeadsThatCannotBeUsed) {
  const Bytes header(13, 0x46);
  struct Case {
    const char* name;
    Bytes reply;
  };
  // In the overflow case 4 * 0x40000001 wraps to 4 in 32 bits, so 8 + 4 + 13 = 25 would match the
  // reply's real size exactly. The count therefore has to be checked without wrapping.
  const Case cases[] = {
      {"no ids", cat({be32(10), be32(0), header})},
      {"count beyond the reply", cat({be32(10), be32(3), be32(1), be32(2), header})},
      {"count that overflows 8 + 4C", cat({be32(10), be32(0x40000001), be32(1), header})},
      {"FLV header cut short", cat({be32(10), be32(1), be32(1), Bytes(12, 0x46)})},
      {"only the two counts", cat({be32(10), be32(1)})},
  };
  for (const Case& c : cases) {
    FlvCdnDownloader::Head parsed;
    EXPECT_FALSE(FlvCdnDownloader::parseHead(c.reply.data(), c.reply.size(), parsed)) << c.name;
  }
}

// The name is made of the letters between the digits and the first dot, with the last letter
// turned into b: "live3wscdn" gives "wscdb". Where no such letters follow a digit the name is
// empty.
TEST(FlvCdnDownloaderRules, CdnNameFromTheFinalUrl) {
  EXPECT_EQ(FlvCdnDownloader::cdnName("http://live3wscdn.example/s/1a.data"), "wscdb");
  EXPECT_EQ(FlvCdnDownloader::cdnName("http://a12bcdn.x/1a.data"), "bcdb");
  EXPECT_EQ(FlvCdnDownloader::cdnName("http://a.bcdn.x/"), "");  // a dot before any digit
  EXPECT_EQ(FlvCdnDownloader::cdnName("http://127.0.0.1:80/flvcdn/s/1a.data"), "");
  EXPECT_EQ(FlvCdnDownloader::cdnName("cdn.x"), "");
}

// --- against the stand-in CDN, through the source that runs the downloader's loop ---

class FlvCdnDownloaderTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, and this member outlives the sources, which are
  // locals of the test bodies.
  FlvWorld world;
};

TEST_F(FlvCdnDownloaderTest, HeadRaceAlternatesCdnsAndGivesUpWithEvent103) {
  world.cdn->setHostSilent("", true);
  world.cdn->setHostSilent("b", true);
  auto info = world.playInfo({"", "b"});
  std::vector<std::string> order;
  // The play information decides the order of its CDNs, so the expected order is read back from
  // it, not assumed from the arguments.
  for (const std::string& host : info->cdnHosts()) order.push_back(host == world.cdn->hostKey("b") ? "b" : "");
  auto start = std::chrono::steady_clock::now();
  FlvLiveSource source(world.cdn->confUrl(), info, world.pipeFd, FlvWorld::fastOptions());
  ASSERT_TRUE(world.events.waitFor(103, 5000));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Six requests 0.1 s apart, then the race (0.6 s) and the tail (0.4 s): about 1 s.
  EXPECT_GT(seconds, 0.8);
  EXPECT_LT(seconds, 3.0);
  // With both hosts silent, each request goes to the other CDN than the one before it, three to
  // each.
  EXPECT_EQ(world.cdn->headRequests(), (std::vector<std::string>{order[0], order[1], order[0], order[1], order[0], order[1]}));
  EXPECT_EQ(source.cdn().state(), FlvCdnDownloader::kStateNoHead);
  // No head means no start: the opening event is not sent and the pipe writer stays idle.
  EXPECT_FALSE(world.events.has(1));
  EXPECT_FALSE(source.fifoStarted());
}

TEST_F(FlvCdnDownloaderTest, TheHeadRacesEndWakesItsWaiterAtOnce) {
  // A waiter with a bound far past the test's deadline: only the downloader's word ends it in time.
  auto timedWait = [](FlvCdnDownloader& cdn) {
    auto start = std::chrono::steady_clock::now();
    cdn.waitForHeadEnd(120000);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  world.cdn->setLive({0x2000, 40, 0});
  {
    FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, FlvWorld::fastOptions());
    // The state is looked at again after each wait, so a return from the wait is not taken as
    // proof that streaming began. The break keeps a failed head race from looping for good.
    while (source.cdn().state() != FlvCdnDownloader::kStateStreaming) {
      EXPECT_LT(timedWait(source.cdn()), 30.0);
      if (source.cdn().state() == FlvCdnDownloader::kStateNoHead) break;
    }
    EXPECT_EQ(source.cdn().state(), FlvCdnDownloader::kStateStreaming);
  }
  // No head comes: the stop ends the wait.
  world.cdn->setHostSilent("", true);
  FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, FlvWorld::fastOptions());
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The pause gives the main thread time to enter the wait; should the stop come first, the wait
    // has to return all the same.
    source.cdn().stop();
  });
  // EXPECT and not ASSERT: returning from the test here would destroy a thread that was not
  // joined, which ends the process. The join also has to come before source goes away.
  EXPECT_LT(timedWait(source.cdn()), 30.0);
  stopper.join();
}

TEST_F(FlvCdnDownloaderTest, UnusableHeadRepliesEndWithEvent103) {
  const std::string twelve(12, '\x01');  // not longer than 12 bytes: no reply at all
  // A newest id of 0x2005 and a count of 0, followed by a proper FLV header. The explicit 8 keeps
  // the NUL bytes in the string.
  std::string noIds = std::string("\0\0\x20\x05\0\0\0\0", 8) + world.cdn->flvHeader();
  int round = 0;
  for (const std::string& raw : {twelve, noIds}) {
    flvtest::EventLog& events = world.events;
    ++round;
    world.cdn->setHeadRaw(raw);
    FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, FlvWorld::fastOptions());
    ASSERT_TRUE(flvtest::waitFor([&] { return source.cdn().state() == FlvCdnDownloader::kStateNoHead; }, 5000));
    auto codes = events.codes();
    // The event log is shared by both rounds, so one 103 is expected after the first and two after
    // the second.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 103), round);
    EXPECT_FALSE(events.has(1));
    EXPECT_EQ(world.cdn->pieceRequests().size(), 0u);
  }
}

TEST_F(FlvCdnDownloaderTest, TheStartPieceGoesOutFirstAndAlone) {
  // The window's first extension queues later ids as soon as the head is taken; the start
  // piece must still be the CDN's first request, and the only transfer until it has come.
  world.cdn->setLive({0x3000, 40, 0});
  PipeReader reader(world.pipePath());
  FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, FlvWorld::fastOptions());
  // Watched without pauses: the start piece takes about a millisecond on loopback.
  int most = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    int n = source.cdn().inFlight();  // read before the event: a launch after it follows event 2
    if (world.events.has(2)) break;
    // Keeps the peak, since one look at the end would miss a second transfer that had already
    // finished.
    most = std::max(most, n);
  }
  ASSERT_TRUE(world.events.has(2));
  EXPECT_LE(most, 1);
  std::string expected = world.expectedStream(0x3000, 4);
  ASSERT_TRUE(reader.waitForBytes(expected.size(), 10000));
  EXPECT_EQ(reader.bytes().substr(0, expected.size()), expected);
  auto requests = world.cdn->pieceRequests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0].id, 0x3000u);
}

TEST_F(FlvCdnDownloaderTest, FailedAndShortPiecesAreFetchedAgain) {
  world.cdn->setLive({0x3000, 40, 0});
  // Three kinds of trouble side by side: an id refused twice, one refused once with a server
  // error, and between them a piece that arrives with status success but half its bytes.
  world.cdn->failPiece(0x3002, 404, 2);
  world.cdn->failPiece(0x3004, 503);
  size_t fullSize = world.cdn->piece(0x3003).size();
  world.cdn->truncatePiece(0x3003, fullSize / 2);
  PipeReader reader(world.pipePath());
  FlvLiveSource source(world.cdn->confUrl(), world.playInfo(), world.pipeFd, FlvWorld::fastOptions());
  std::string expected = world.expectedStream(0x3000, 8);
  ASSERT_TRUE(reader.waitForBytes(expected.size(), 10000));
  EXPECT_EQ(reader.bytes().substr(0, expected.size()), expected);

  // Each count is the scripted failures plus the one good fetch: 2 + 1 for 0x3002, 1 + 1 for the
  // other two.
  EXPECT_EQ(world.cdn->pieceRequestCount(0x3002), 3u);
  EXPECT_EQ(world.cdn->pieceRequestCount(0x3003), 2u);
  EXPECT_EQ(world.cdn->pieceRequestCount(0x3004), 2u);
  StatSnapshot& s = StatCurrent();
  EXPECT_EQ(s.FlvCDNError4Count.load(), 2);
  EXPECT_EQ(s.FlvCDNError5Count.load(), 1);
  // Two 404s and one 503 make 3. The short piece is not among them; it is counted as a failed
  // length check instead.
  EXPECT_EQ(s.FlvCDNErrorCount.load(), 3);
  EXPECT_EQ(s.FlvCDNLenVerifyFailCount.load(), 1);
  // A lower bound, because the downloader goes on past the eight pieces compared above.
  EXPECT_GE(s.FlvCDNDataVerifySucCount.load(), 8);
  // Every request asks for a range, the whole piece as "0-".
  for (const auto& r : world.cdn->pieceRequests()) EXPECT_EQ(r.range, "bytes=0-");
}

TEST_F(FlvCdnDownloaderTest, RepeatedFailuresNearThePlayPointMoveToTheNextCdn) {
  world.cdn->setLive({0x3000, 40, 0});
  world.cdn->failPiece(0x3001, 404, 3);
  auto info = world.playInfo({"", "b"});
  // Which host comes second is up to the play information, so it is looked up here.
  std::string second = info->cdnHosts()[1] == world.cdn->hostKey("b") ? "b" : "";
  PipeReader reader(world.pipePath());
  FlvLiveSource source(world.cdn->confUrl(), info, world.pipeFd, FlvWorld::fastOptions());
  std::string expected = world.expectedStream(0x3000, 4);
  ASSERT_TRUE(reader.waitForBytes(expected.size(), 10000));
  EXPECT_EQ(reader.bytes().substr(0, expected.size()), expected);
  EXPECT_EQ(info->currentCdnIndex(), 1);
  // Three failures of one piece cause a single move, not one per failure.
  EXPECT_EQ(StatCurrent().chcdn.load(), 1);
  EXPECT_EQ(StatCurrent().chcdnonce.load(), 1);
  // The fourth request of the piece went to the second CDN.
  std::vector<standin::FrontCdn::PieceRequest> of;
  for (const auto& r : world.cdn->pieceRequests())
    if (r.id == 0x3001) of.push_back(r);
  ASSERT_EQ(of.size(), 4u);
  EXPECT_EQ(of[3].host, second);
}

}  // namespace
}  // namespace front
