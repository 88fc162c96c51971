#include "p2p/front/jni/utils/sources/OwnCdnPlaylist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace front
