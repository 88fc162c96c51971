/*
 * Checks playlist handling from the bottom up: header lines and URL helpers as plain functions,
 * then the reading of a whole playlist, then the protocol that turns successive playlists into a
 * queue of segments, and last the chunked byte buffer. The protocol tests hand bodies and failures
 * straight to the protocol object, so the result can be checked as soon as the call returns. The
 * protocol keeps its last sequence, queue and failure count from one feed to the next, which makes
 * the order of feeds within a test part of what is tested.
 */
#include "p2p/front/jni/utils/sources/ExternalPlaylist.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"
#include "p2p/front/jni/utils/sources/M3u8TSSource.h"
#include "p2p/front/jni/utils/sources/OwnCdnPlaylist.h"
#include "p2p/front/jni/utils/sources/ThirdM3U8Protocol.h"
#include "p2p/front/jni/utils/sched/TransferEngine.h"

namespace front {
namespace {

using R = OwnCdnPlaylistParser;

// A carriage return inside a line would let one entry smuggle in a second header, so control bytes
// are refused anywhere in the line, a tab included. An empty value is fine, an empty name or a
// name with a space is not.
TEST(ExternalPlaylistTest, HeaderLinesAreNameColonValueWithoutControlBytes) {
  struct Case {
    const char* line;
    bool accepted;
  } cases[] = {
      {"Referer: http://a/b", true},
      {"X-Korvel-Pass: x", true},
      {"User-Agent:", true},
      {"X-Evil: a\rInjected: yes", false},
      {"X-Evil: a\r\nInjected: yes", false},
      {"X-Tab:\tvalue", false},
      {"Bad Name: x", false},
      {": no name", false},
      {"NoColonAtAll", false},
      {"X-Del: a\x7f", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(streaminfo::acceptHeaderLine(c.line), c.accepted) << c.line;
  }
  // The length is passed by hand: built from the bare literal, the view would end at the NUL and
  // the check would see only "X-Nul: a".
  EXPECT_FALSE(streaminfo::acceptHeaderLine(std::string_view("X-Nul: a\0b", 10)));
  // "X: " is 3 bytes, so 2045 more make 2048, the first refused length; 2044 more make 2047, the
  // longest accepted one.
  EXPECT_FALSE(streaminfo::acceptHeaderLine("X: " + std::string(2045, 'v')));
  EXPECT_TRUE(streaminfo::acceptHeaderLine("X: " + std::string(2044, 'v')));

  size_t refused = 0;
  // The CR before the newline belongs to the line end and is stripped from the Referer line, while
  // the CR in the middle of X-Evil makes that line count as refused.
  std::string body = "#EXTM3U\n#EXT-HEADER:Referer: r\r\n#EXT-HEADER:X-Evil: a\rInjected: b\n#EXT-HEADER:Bad Name: x\n";
  for (int i = 0; i < 40; ++i) body += "#EXT-HEADER:X-" + std::to_string(i) + ": v\n";
  std::vector<std::string> lines = streaminfo::headerLines(body, &refused);
  ASSERT_EQ(lines.size(), streaminfo::kMaxHeaderLines);
  EXPECT_EQ(lines[0], "Referer: r");
  // Two lines are refused for their content. Referer takes one slot, so kMaxHeaderLines - 1 of the
  // 40 numbered lines fit, and the others are counted as refused too.
  EXPECT_EQ(refused, 2u + 40u - (streaminfo::kMaxHeaderLines - 1));
  // Names compare without regard to case, but the whole name has to match: "X-User-Agent" merely
  // ends in the name asked for.
  EXPECT_TRUE(streaminfo::hasHeader({"user-agent: x"}, "User-Agent"));
  EXPECT_FALSE(streaminfo::hasHeader({"X-User-Agent: x"}, "User-Agent"));
}

TEST(ExternalPlaylistTest, StreamUrlsAndHosts) {
  EXPECT_EQ(streaminfo::rewriteUrl("m3u8://h/live/index.m3u8"), "http://h/live/index.m3u8");
  EXPECT_EQ(streaminfo::rewriteUrl("m3u8proxy://h/a"), "http://h/a");
  EXPECT_EQ(streaminfo::rewriteUrl("xproxy://h/a"), "http://h/a");
  EXPECT_EQ(streaminfo::rewriteUrl("http://h/a"), "http://h/a");
  // Rewriting touches just the player's own schemes. A file URL comes through unchanged, so
  // turning it down is left to the playlist reader, which answers kBadUrl for it.
  EXPECT_EQ(streaminfo::rewriteUrl("file:///etc/passwd"), "file:///etc/passwd");
  for (const char* yes : {"127.0.0.1", "0.0.0.0", "255.255.255.255"}) EXPECT_TRUE(streaminfo::isDottedIPv4(yes)) << yes;
  // A host name that looks almost like an address must not pass: wrong number of parts, a part
  // over 255, a trailing dot, a part with too many digits, letters, or nothing.
  for (const char* no : {"localhost", "256.1.1.1", "1.2.3", "1.2.3.4.5", "1.2.3.", "01234.1.1.1", "", "a.b.c.d"})
    EXPECT_FALSE(streaminfo::isDottedIPv4(no)) << no;
  streaminfo::HttpUrlParts p;
  ASSERT_TRUE(streaminfo::splitHttpUrl("http://localhost:8080/x/y.m3u8", p));
  EXPECT_EQ(p.host, "localhost");
  EXPECT_EQ(p.authority, "localhost:8080");
  EXPECT_EQ(p.rest, ":8080/x/y.m3u8");
  ASSERT_TRUE(streaminfo::splitHttpUrl("http://cdn", p));
  EXPECT_EQ(p.rest, "");
  EXPECT_FALSE(streaminfo::splitHttpUrl("http:///x", p));
  // Of five candidate lines two survive: https, a control byte and a relative path each drop a
  // line, and the last one loses its CR.
  EXPECT_EQ(streaminfo::httpLines("#EXTM3U\nhttp://a/1\nhttps://b/2\nhttp://c/\x01\nrel\nhttp://d/4\r\n"),
            (std::vector<std::string>{"http://a/1", "http://d/4"}));
}

// Each refused text breaks one rule, such as a sequence of 4294967296, one more than 32 bits hold.
// The last case is kMaxBytes of '#' plus the 8 bytes of the first line, so it is over the size
// limit.
TEST(ExternalPlaylistTest, PlaylistsAreReadAsCheckedValues) {
  const std::string url = "http://127.0.0.1:1/live/index.m3u8";
  struct Case {
    std::string text;
    int rc;
  } cases[] = {
      {"#EXTM3", R::kNotPlaylist},
      {"#EXTM3U\n#EXT-X-TARGETDURATION:3601\n", R::kBadValue},
      {"#EXTM3U\n#EXT-X-TARGETDURATION:-1\n", R::kBadValue},
      {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:4294967296\n", R::kBadValue},
      {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:99999999999999999999999\n", R::kBadValue},
      {"#EXTM3U\n#EXTINF:99999.5,\n1.ts\n", R::kBadValue},
      {"#EXTM3U\n#EXT-X-UNREAD:\ttab\n1.ts\n", R::kOk},  // control bytes in a tag nobody reads
      {"#EXTM3U\n#EXTINF:nan,\n1.ts\n", R::kOk},  // not a number reads as 0
      {"#EXTM3U\n1.ts\nfile:///etc/passwd\n", R::kBadUrl},
      {"#EXTM3U\nftp://h/1.ts\n", R::kBadUrl},
      {"#EXTM3U\nseg\x01.ts\n", R::kBadValue},
      {"#EXTM3U\n" + std::string(2048, 'a') + "\n", R::kBadValue},
      {"#EXTM3U\n" + std::string(ExternalPlaylist::kMaxBytes, '#'), R::kTooLarge},
  };
  for (const Case& c : cases) {
    ExternalPlaylist::UrlKind kind = ExternalPlaylist::UrlKind::Unknown;
    ExternalPlaylist out;
    // 77 appears in none of the texts, so finding it afterwards proves that a refused playlist
    // wrote nothing to out.
    out.targetDuration = 77;
    EXPECT_EQ(readExternalPlaylist(c.text, url, kind, out), c.rc) << c.text.substr(0, 60);
    if (c.rc != R::kOk) {
      EXPECT_EQ(out.targetDuration, 77) << "a refused playlist changes nothing";
      EXPECT_EQ(kind, ExternalPlaylist::UrlKind::Unknown);
    }
  }
  std::string many = "#EXTM3U\n";
  // The <= is deliberate: it adds kMaxSegments + 1 entries, one more than allowed.
  for (size_t i = 0; i <= ExternalPlaylist::kMaxSegments; ++i) many += "s.ts\n";
  ExternalPlaylist::UrlKind kind = ExternalPlaylist::UrlKind::Unknown;
  ExternalPlaylist out;
  EXPECT_EQ(readExternalPlaylist(many, url, kind, out), R::kTooMany);

  // The sequence is given twice and the first value wins, 105 rather than 7. The durations add up
  // to 5.5 + 6 + 6 = 17.5. The first entry is relative and settles the kind; "../other/106.ts"
  // climbs out of /live/, and the https entry after it is still taken as it stands.
  std::string text =
      "#EXTM3U\r\n#EXT-X-TARGETDURATION:6\r\n#EXT-X-MEDIA-SEQUENCE:105\r\n#EXT-X-MEDIA-SEQUENCE:7\r\n"
      "#EXTINF:5.5,\r\n105.ts\r\n\r\n#EXTINF:6,\r\n../other/106.ts?x=1\r\n#EXTINF:6.000,\r\nhttps://c/107.ts\r\n"
      "#EXT-X-ENDLIST\r\n";
  ASSERT_EQ(readExternalPlaylist(text, url, kind, out), R::kOk);
  EXPECT_EQ(kind, ExternalPlaylist::UrlKind::Relative);
  EXPECT_EQ(out.targetDuration, 6);
  EXPECT_EQ(out.mediaSequence, 105);
  EXPECT_TRUE(out.endList);
  EXPECT_DOUBLE_EQ(out.totalDuration, 17.5);
  EXPECT_EQ(out.segments, (std::vector<std::string>{"http://127.0.0.1:1/live/105.ts",
                                                    "http://127.0.0.1:1/other/106.ts?x=1", "https://c/107.ts"}));
  // Absolute from the first line on: later lines are taken as they stand, and must be web URLs.
  kind = ExternalPlaylist::UrlKind::Unknown;
  ASSERT_EQ(readExternalPlaylist("#EXTM3U\nhttp://a/1.ts\n", url, kind, out), R::kOk);
  EXPECT_EQ(kind, ExternalPlaylist::UrlKind::Absolute);
  // kind is carried over from the call before. With Unknown, "2.ts" would be resolved against the
  // playlist's URL; with Absolute it is a bad URL.
  EXPECT_EQ(readExternalPlaylist("#EXTM3U\n2.ts\n", url, kind, out), R::kBadUrl);
}

// A loop that never runs and a server that never answers: the protocol's first poll stays out,
// and the test feeds it bodies by hand.
class ProtocolBench {
 public:
  // Port 0 lets the kernel choose a free port. The socket listens but nothing accepts, so a
  // connection can be made and then gets no answer.
  ProtocolBench() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listenFd_, 4);
    // The chosen port is known only after bind, so it is read back here before the URL is built.
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/live/index.m3u8";
    engine_ = std::make_unique<TransferEngine>(scheduler_, std::vector<std::string>{}, true);
    protocol_ = ThirdM3U8Protocol::create(scheduler_, *engine_, url_, [this](int r) { switches.push_back(r); });
  }
  // Teardown runs against the order of creation: the protocol was made with the engine, and the
  // engine with the scheduler, which is a member and goes after this body.
  ~ProtocolBench() {
    protocol_.reset();
    engine_.reset();
    ::close(listenFd_);
  }
  ThirdM3U8Protocol& p() { return *protocol_; }
  void feed(const std::string& text) { p().handleBody(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
  // Segment files are named after their sequence number, so a test can tell from a URL which entry
  // it got. The duration is text, so that a case can choose its spelling.
  static std::string playlist(int target, int64_t media, int count, const char* duration) {
    std::string t = "#EXTM3U\n#EXT-X-TARGETDURATION:" + std::to_string(target) + "\n#EXT-X-MEDIA-SEQUENCE:" +
                    std::to_string(media) + "\n";
    for (int i = 0; i < count; ++i) t += std::string("#EXTINF:") + duration + ",\n" + std::to_string(media + i) + ".ts\n";
    return t;
  }
  std::vector<int> switches;

 private:
  int listenFd_ = -1;
  std::string url_;
  // Declared ahead of scheduler_, which takes its address on construction; members are built in
  // this order and destroyed in reverse.
  std::atomic<int> stop_{0};
  LibEventTaskScheduler scheduler_{&stop_};
  std::unique_ptr<TransferEngine> engine_;
  std::unique_ptr<ThirdM3U8Protocol> protocol_;
};

TEST(ThirdM3U8ProtocolTest, FirstPlaylistKeepsTheStartWindow) {
  struct Case {
    int target, count;
    const char* duration;
    size_t kept;
  } cases[] = {
      {10, 12, "10", 9},   // window ceil(90 / 10) = 9
      {6, 20, "1.0", 10},  // window 15, but short segments: 10
      {6, 12, "1.0", 12},  // within the window
      {6, 12, "6", 12},
      {0, 3, "1", 1},      // a target of 0 allows one
  };
  for (const Case& c : cases) {
    ProtocolBench bench;
    bench.feed(ProtocolBench::playlist(c.target, 500, c.count, c.duration));
    ASSERT_EQ(bench.p().queued().size(), c.kept) << c.target << "/" << c.count;
    // With target 10, the 12 entries are 500 to 511 and 9 are kept, so the front is 503 and the
    // back 511. It is the oldest entries that go.
    EXPECT_EQ(bench.p().queued().front().sequence, 500 + c.count - int64_t(c.kept));
    EXPECT_EQ(bench.p().queued().back().url, bench.p().baseUrl() + std::to_string(500 + c.count - 1) + ".ts");
    EXPECT_EQ(bench.p().lastSequence(), 500 + c.count - 1);
  }
}

TEST(ThirdM3U8ProtocolTest, LaterPlaylistsSkipWhatWasSeenAndTheQueueIsBounded) {
  ProtocolBench bench;
  bench.feed(ProtocolBench::playlist(10, 100, 8, "10"));  // 100..107
  ASSERT_EQ(bench.p().lastSequence(), 107);
  std::vector<std::string> got;
  // All eight entries are within the start window of 9, so each call is answered from the queue
  // before it returns.
  for (int i = 0; i < 8; ++i) bench.p().nextSegment([&](const std::string& u) { got.push_back(u); });
  ASSERT_EQ(got.size(), 8u);
  bench.p().nextSegment([&](const std::string& u) { got.push_back(u); });  // waits for the next playlist
  EXPECT_EQ(bench.p().requests(), 1);
  bench.feed(ProtocolBench::playlist(10, 105, 5, "10"));  // 105..109: 105-107 skipped
  ASSERT_EQ(got.size(), 9u);
  // The waiting request takes 108 straight from the new playlist, which leaves 109 alone in the
  // queue.
  EXPECT_NE(got.back().find("/108.ts"), std::string::npos);
  ASSERT_EQ(bench.p().queued().size(), 1u);
  EXPECT_EQ(bench.p().queued().front().sequence, 109);

  // Nobody asks any more: the queue keeps its newest entries only.
  for (int64_t m = 110; m < 110 + 400; m += 4) bench.feed(ProtocolBench::playlist(10, m, 4, "10"));
  // The loop feeds 100 playlists of 4 entries, 110 to 509, with nobody taking any.
  EXPECT_EQ(bench.p().queued().size(), ThirdM3U8Protocol::kMaxQueued);
  EXPECT_EQ(bench.p().queued().back().sequence, 509);
  EXPECT_GT(bench.p().droppedSegments(), 0u);
}

TEST(ThirdM3U8ProtocolTest, FailuresBeyondTheLimitReportASwitch) {
  {
    ProtocolBench bench;  // no target duration yet: the limit is 0
    bench.p().handleFailure();
    EXPECT_EQ(bench.switches, std::vector<int>{3});
    EXPECT_FALSE(bench.p().polling());
  }
  {
    ProtocolBench bench;
    bench.feed(ProtocolBench::playlist(10, 1, 1, "10"));
    EXPECT_EQ(bench.p().failureLimit(), 4);
    // Four failures equal the limit of 4, and a switch needs more than that.
    for (int i = 0; i < 4; ++i) bench.p().handleFailure();
    EXPECT_TRUE(bench.switches.empty());
    bench.feed("not a playlist");  // counts as a failure, after a reset
    bench.p().handleFailure();
    EXPECT_TRUE(bench.switches.empty());
    // The refused body reset the count and then made it 1, the next failure 2, and these three
    // bring it to 5, which is over 4. Without the reset the refused body itself would have been
    // the fifth.
    for (int i = 0; i < 3; ++i) bench.p().handleFailure();
    EXPECT_EQ(bench.switches, std::vector<int>{3});
  }
}

TEST(ChunkChainTest, ReadsWholeBlocksOnly) {
  ChunkChain chain;
  std::vector<uint8_t> bytes(16384);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  std::vector<uint8_t> out(16384);
  chain.append(bytes.data(), 16000);
  // With 16000 bytes there and 16384 wanted, the read returns 0 and takes nothing; the later full
  // read still finds the first byte.
  EXPECT_EQ(chain.read(out.data(), 16384), 0u);
  chain.append(bytes.data() + 16000, 384);
  EXPECT_EQ(chain.read(out.data(), 16384), 16384u);
  EXPECT_EQ(out, bytes);
  EXPECT_EQ(chain.buffered(), 0u);
}

TEST(ChunkChainTest, AReaderThatStopsLosesTheOldestChunksNotMemory) {
  ChunkChain chain(3);
  std::vector<uint8_t> piece(50000);
  uint32_t counter = 0;
  for (int i = 0; i < 100; ++i) {  // about 24 chunks' worth
    // Every four bytes carry a running number. 50000 divides by 4, so no number is split between
    // pieces, and a gap or swap shows up as a jump.
    for (size_t k = 0; k + 4 <= piece.size(); k += 4, ++counter) std::memcpy(&piece[k], &counter, 4);
    chain.append(piece.data(), piece.size());
    EXPECT_LE(chain.chunks(), 3u);
    EXPECT_LE(chain.buffered(), 3 * ChunkChain::kChunkBytes);
  }
  EXPECT_GT(chain.droppedChunks(), 0u);
  // Each byte is either still buffered or counted as dropped; none may vanish uncounted.
  EXPECT_EQ(chain.droppedBytes() + chain.buffered(), 100u * piece.size());
  // What is left is the newest bytes, in order.
  std::vector<uint8_t> out(16384);
  uint32_t previous = 0;
  bool first = true;
  while (chain.read(out.data(), out.size()) == out.size()) {
    for (size_t k = 0; k + 4 <= out.size(); k += 4) {
      uint32_t v;
      std::memcpy(&v, &out[k], 4);
      if (!first) {
        ASSERT_EQ(v, previous + 1);
      }
      previous = v;
      first = false;
    }
  }
  // previous + 1 is the first number not read. The remainder too short for a whole read holds
  // buffered / 4 numbers, and together they must reach the last one written.
  EXPECT_EQ(previous + 1 + chain.buffered() / 4, counter);
}

}  // namespace
}  // namespace front
