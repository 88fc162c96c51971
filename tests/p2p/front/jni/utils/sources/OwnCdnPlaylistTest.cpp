#include "p2p/front/jni/utils/sources/OwnCdnPlaylist.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"
#include "p2p/front/jni/utils/sched/TransferEngine.h"
#include "p2p/front/jni/utils/sources/M3U8Protocol.h"

namespace front {
namespace {

const std::string kUrl = "http://127.0.0.1:8080/tscdn/live/playlist3.m3u8";

std::string playlist(const std::string& body) {
  return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:12344\n"
         "#EXT-X-SOURCE-PIECE-NUM:5\n#EXT-X-SOURCE-WINDOW:2\n#EXT-X-OURS-WINDOW:5\n" +
         body;
}

TEST(OwnCdnPlaylistTest, NameLineThenAbsoluteLineYieldsOneEntry) {
  OwnCdnPlaylistParser p;
  std::vector<TsSegmentEntry> entries;
  std::string text = playlist(
      "#EXTBYTE:100000\r\n#EXT4KHASH:0123456789abcdef0123456789abcdef\r\n12345.ts\r\n"
      "http://127.0.0.1:8080/tscdn/live/12345.ts\r\n");
  ASSERT_EQ(p.parse(text, kUrl, entries), OwnCdnPlaylistParser::kOk);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].sequence, 12345);
  EXPECT_EQ(entries[0].size, 100000);
  EXPECT_EQ(entries[0].name, "12345.ts");
  EXPECT_EQ(entries[0].baseUrl, "http://127.0.0.1:8080/tscdn/live/");
  EXPECT_EQ(entries[0].absoluteLine, "http://127.0.0.1:8080/tscdn/live/12345.ts");
  EXPECT_EQ(entries[0].hash, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(p.tags().targetDuration, 10);
  EXPECT_EQ(p.tags().mediaSequence, 12344);
  EXPECT_EQ(p.tags().pieceCount, 5);
  EXPECT_EQ(p.tags().ownWindow - p.tags().sourceWindow, 3);
  EXPECT_EQ(p.lastSequence(), 12345);
  EXPECT_EQ(p.version(), 3);
  EXPECT_TRUE(p.byteMode());

  // The same playlist again brings nothing new; an absolute line without a new name line neither.
  ASSERT_EQ(p.parse(text, kUrl, entries), OwnCdnPlaylistParser::kOk);
  EXPECT_TRUE(entries.empty());
  ASSERT_EQ(p.parse(playlist("#EXTBYTE:5\nhttp://127.0.0.1/x/9.ts\n"), kUrl, entries), OwnCdnPlaylistParser::kOk);
  EXPECT_TRUE(entries.empty());
}

TEST(OwnCdnPlaylistTest, TagsAndSpecialCases) {
  struct Case {
    std::string extra;
    int pieceCount;
    bool allowCache;
    bool endList;
  } cases[] = {
      {"#EXT-X-ALLOW-CACHE:YES\n", 5, true, false},
      {"#EXT-X-ALLOW-CACHE:NO\n#EXT-X-ENDLIST\n", 5, false, true},
      {"#EXT-X-SOURCE-PIECE-NUM:5\n# qqlive\n", 4, false, false},
      {"#EXT-X-SOURCE-PIECE-NUM:5\n# /sohu/ vapptime\n", 4, false, false},
      {"#EXT-X-SOURCE-PIECE-NUM:5\n# vapptime\n", 3, false, false},
  };
  for (const Case& c : cases) {
    OwnCdnPlaylistParser p;
    std::vector<TsSegmentEntry> entries;
    ASSERT_EQ(p.parse(playlist(c.extra), kUrl, entries), OwnCdnPlaylistParser::kOk) << c.extra;
    EXPECT_EQ(p.tags().pieceCount, c.pieceCount) << c.extra;
    EXPECT_EQ(p.tags().allowCache, c.allowCache) << c.extra;
    EXPECT_EQ(p.tags().endList, c.endList) << c.extra;
  }
}

TEST(OwnCdnPlaylistTest, BadPlaylistsAreRefusedWholeAndChangeNothing) {
  std::string good = "#EXTBYTE:100\n7.ts\nhttp://127.0.0.1/a/7.ts\n";
  struct Case {
    std::string text;
    int result;
  } cases[] = {
      {"#EXTM3", OwnCdnPlaylistParser::kNotPlaylist},
      {"<html>not a playlist</html>", OwnCdnPlaylistParser::kNotPlaylist},
      {playlist("#EXTBYTE:99999999999\n" + good), OwnCdnPlaylistParser::kBadValue},
      {playlist("#EXTBYTE:-1\n"), OwnCdnPlaylistParser::kBadValue},
      {playlist("#EXT-X-TARGETDURATION:999999999999999999999\n"), OwnCdnPlaylistParser::kBadValue},
      {playlist("#EXT-X-SOURCE-PIECE-NUM:1000\n"), OwnCdnPlaylistParser::kBadValue},
      {"#EXTM3U\n#EXT-X-SOURCE-PIECE-NUM:0\n" + good, OwnCdnPlaylistParser::kBadValue},
      {playlist("8.ts\n#EXTBYTE:10\n") + "http://127.0.0.1/a/8.ts\n" + good, OwnCdnPlaylistParser::kOk},
      {playlist("#EXTBYTE:10\n99999999999.ts\nhttp://127.0.0.1/a/b.ts\n"), OwnCdnPlaylistParser::kBadValue},
      {playlist("#EXTBYTE:10\n7.ts\nfile:///etc/passwd http://x\n"), OwnCdnPlaylistParser::kBadUrl},
      {playlist("#EXTBYTE:10\n7.ts\nhttps://127.0.0.1/x http://y\n"), OwnCdnPlaylistParser::kOk},
      {playlist("#EXTBYTE:10\n7.ftp://127.0.0.1/x\n"), OwnCdnPlaylistParser::kBadUrl},
      {playlist("#EXT4KHASH:" + std::string(200, 'a') + "\n"), OwnCdnPlaylistParser::kBadValue},
      {playlist("7." + std::string(60, 'x') + "\n"), OwnCdnPlaylistParser::kBadValue},
      {"#EXTM3U\n" + std::string(OwnCdnPlaylistParser::kMaxPlaylistBytes, '#'), OwnCdnPlaylistParser::kTooLarge},
  };
  for (const Case& c : cases) {
    OwnCdnPlaylistParser p;
    std::vector<TsSegmentEntry> entries;
    EXPECT_EQ(p.parse(c.text, kUrl, entries), c.result) << c.text.substr(0, 200);
    if (c.result != OwnCdnPlaylistParser::kOk) {
      EXPECT_TRUE(entries.empty());
      EXPECT_EQ(p.lastSequence(), -1);
      EXPECT_EQ(p.tags().targetDuration, 0);
      EXPECT_FALSE(p.byteMode());
    }
  }
  // More new segments than one playlist may bring.
  std::string many = "#EXTM3U\n#EXT-X-SOURCE-PIECE-NUM:5\n#EXTBYTE:10\n";
  for (size_t i = 0; i <= OwnCdnPlaylistParser::kMaxNewSegments; ++i)
    many += std::to_string(i) + ".ts\nhttp://127.0.0.1/a/" + std::to_string(i) + ".ts\n";
  OwnCdnPlaylistParser p;
  std::vector<TsSegmentEntry> entries;
  EXPECT_EQ(p.parse(many, kUrl, entries), OwnCdnPlaylistParser::kTooMany);
}

TEST(OwnCdnPlaylistTest, NonNumbersReadAsZero) {
  OwnCdnPlaylistParser p;
  std::vector<TsSegmentEntry> entries;
  ASSERT_EQ(p.parse("#EXTM3U\n#EXT-X-TARGETDURATION:abc\n#EXT-X-OURS-WINDOW:\n", kUrl, entries),
            OwnCdnPlaylistParser::kOk);
  EXPECT_EQ(p.tags().targetDuration, 0);
  EXPECT_EQ(p.tags().ownWindow, 0);
}

TEST(OwnCdnPlaylistTest, RelativeBases) {
  struct Case {
    std::string url, name, base;
  } cases[] = {
      {"http://h:1/a/b/list.m3u8?x=1", "5.ts", "http://h:1/a/b/"},
      {"http://h:1/a/b/list.m3u8", "/5.ts", "http://h:1"},
      {"http://h:1/a/b/list.m3u8", "//5.ts", "http:"},
      {"http://h:1/a/b/list.m3u8", "../5.ts", "http://h:1/a/"},
      {"http://h:1/a/b/list.m3u8", "../../../5.ts", "http://h:1/"},
      {"http://h:1/a/b/list.m3u8?q", "?5", "http://h:1/a/b/list.m3u8"},
  };
  for (const Case& c : cases) EXPECT_EQ(OwnCdnPlaylistParser::relativeBase(c.url, c.name), c.base) << c.name;
}

// The poll interval follows the playlist's target duration; a playlist without one (or with 0)
// is polled at the retry interval, not again at once.
TEST(OwnCdnPlaylistTest, PollIntervalWithoutATargetDurationIsTheRetryInterval) {
  // A server that never answers and a loop that never runs: the first poll stays out.
  int listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listenFd, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string base = "127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/live";
  const std::string head = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n#EXT-X-SOURCE-PIECE-NUM:5\n";
  const std::string segment = "#EXTBYTE:1000\n7.ts\n";
  struct Case {
    std::string tag;
    int delayMs;
  } cases[] = {{"", 700}, {"#EXT-X-TARGETDURATION:0\n", 700}, {"#EXT-X-TARGETDURATION:10\n", 1000}};
  for (const Case& c : cases) {
    std::atomic<int> stop{0};
    LibEventTaskScheduler scheduler(&stop);
    TransferEngine engine(scheduler, {}, true);
    M3U8Timing timing;
    timing.retryMs = 700;
    auto p = M3U8Protocol::create(scheduler, engine, base + M3U8Protocol::kPlaylistName, nullptr,
                                  [](const TsSegmentEntry&, int, int) {}, timing);
    ASSERT_TRUE(p);
    std::string text = head + c.tag + segment;
    ASSERT_TRUE(p->handleBody(reinterpret_cast<const uint8_t*>(text.data()), text.size())) << c.tag;
    EXPECT_EQ(p->nextFetchMs(), c.delayMs) << c.tag;
    p->handleFailure();
    EXPECT_EQ(p->nextFetchMs(), c.delayMs) << c.tag;
  }
  ::close(listenFd);
}

}  // namespace
}  // namespace front
