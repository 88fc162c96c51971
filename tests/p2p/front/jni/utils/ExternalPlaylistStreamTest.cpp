#include "p2p/front/jni/utils/ExternalPlaylistStream.h"

#include <gtest/gtest.h>

#include "DemuxTestSupport.h"
#include "FlvSourceTestSupport.h"
#include "tools/standin/FrontStreamInfo.h"

namespace front {
namespace {

using flvtest::PipeReader;
using flvtest::waitFor;

constexpr const char* kSessionAgent = "User-Agent: korvel-session/1.0";

class ExternalWorld : public flvtest::PipeWorld {
 public:
  ExternalWorld() : PipeWorld({"frontstreaminfo", "hls"}) {
    // A play torn down earlier in this process leaves the stop flag set; these streams run
    // without a session that would clear it.
    ClientSettings::stopFlag().store(0);
    xs = standin.service().feature<standin::FrontStreamInfo>("frontstreaminfo");
  }
  static ExternalStreamOptions fast() {
    ExternalStreamOptions o;
    o.timing.pollMs = 50;
    o.timing.segmentRetryMs = 20;
    o.randomSeed = 7;
    return o;
  }
  std::string stream(int64_t first, int64_t last) const {
    std::string s;
    for (int64_t i = first; i <= last; ++i) s += xs->segment(i);
    return s;
  }
  // What the pump can have written of `bytes`: whole 16 KiB blocks only.
  static size_t wholeBlocks(size_t bytes) { return bytes / ExternalPlaylistStream::kBlockBytes * ExternalPlaylistStream::kBlockBytes; }
  std::string authority() { return "127.0.0.1:" + std::to_string(standin.service().httpPort()); }

  std::shared_ptr<standin::FrontStreamInfo> xs;
};

TEST(ExternalPlaylistStreamTest, EachSchemePlaysWithTheHeaderLinesItWasGiven) {
  struct Case {
    const char* scheme;
    const char* mode;
    bool sessionAgentFirst;  // the first request's User-Agent
    bool scrambled;
  } cases[] = {
      {"m3u8://", "master", true, false},
      {"m3u8proxy://", "streamredirect", false, true},
      {"xproxy://", "redirect", false, false},
      {"http://", "media", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + c.mode);
    ExternalWorld world;
    world.xs->setLive({.firstSequence = 100, .backlog = 4, .endList = true});
    world.xs->setScrambled(c.scrambled);
    const std::string expected = world.stream(100, 103);
    ASSERT_GT(ExternalWorld::wholeBlocks(expected.size()), 0u);
    PipeReader reader(FifoWriter::playFilePath());
    auto stream = ExternalPlaylistStream::open(world.xs->infoUrl(c.scheme, c.mode, "live"), world.pipeFd,
                                               kSessionAgent, ExternalWorld::fast());
    ASSERT_TRUE(stream);
    const std::string media = world.xs->playlistUrl("live");
    const std::string info = std::string(c.mode) == "media" ? world.xs->infoUrl("http://", "media", "live") : media;
    EXPECT_EQ(stream->streamInfo(), info);
    EXPECT_EQ(stream->headerLines().front(), std::string(standin::FrontStreamInfo::kPassHeader) + ": " +
                                                 standin::FrontStreamInfo::kPass);

    const size_t want = ExternalWorld::wholeBlocks(expected.size());
    ASSERT_TRUE(reader.waitForBytes(want, 15000)) << reader.size() << " of " << want;
    EXPECT_TRUE(reader.bytes().substr(0, want) == expected.substr(0, want));
    EXPECT_TRUE(world.events.has(1));
    EXPECT_TRUE(world.events.has(2));

    auto seen = world.xs->requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().headers["user-agent"],
              c.sessionAgentFirst ? "korvel-session/1.0" : "korvel");
    auto segments = world.xs->segmentRequests();
    ASSERT_EQ(segments.size(), 4u);
    for (auto& s : segments) {
      EXPECT_EQ(s.status, 200);
      EXPECT_EQ(s.headers["referer"], standin::FrontStreamInfo::kReferer);
      EXPECT_EQ(s.headers["user-agent"], "korvel-session/1.0");
      // The master's variant named "localhost": fetched by address, the name in Host.
      EXPECT_EQ(s.headers["host"], std::string(c.mode) == "master"
                                       ? "localhost:" + std::to_string(world.standin.service().httpPort())
                                       : world.authority());
    }
  }
}

TEST(ExternalPlaylistStreamTest, HostileHeaderLinesAreDropped) {
  ExternalWorld world;
  world.xs->setLive({.firstSequence = 100, .backlog = 2, .endList = true});
  world.xs->setHostileHeaders(true);
  auto stream = ExternalPlaylistStream::open(world.xs->infoUrl("http://", "master", "live"), world.pipeFd,
                                             kSessionAgent, ExternalWorld::fast());
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->refusedHeaderLines(), 4u);
  EXPECT_EQ(stream->headerLines(),
            (std::vector<std::string>{"X-Korvel-Pass: let-me-in", "Referer: http://korvel.test/room", kSessionAgent,
                                      "Host: localhost:" + std::to_string(world.standin.service().httpPort())}));
  ASSERT_TRUE(waitFor([&] { return world.xs->segmentRequests().size() == 2; }, 10000));
  for (auto& r : world.xs->requests()) {
    EXPECT_EQ(r.headers.count("injected"), 0u) << r.path;
    EXPECT_EQ(r.headers.count("x-evil"), 0u) << r.path;
    EXPECT_EQ(r.headers.count("x-tab"), 0u) << r.path;
  }
}

TEST(ExternalPlaylistStreamTest, UnusableStreamInformationStartsNothing) {
  ExternalWorld world;
  world.xs->setLive({.firstSequence = 100, .backlog = 2, .endList = true});
  const std::string port = std::to_string(world.standin.service().httpPort());
  for (std::string url : {world.xs->infoUrl("http://", "nosuchmode", "live"), std::string("file:///etc/passwd"),
                          std::string("m3u8proxy://127.0.0.1:" + port + "/\r\nX: y"), std::string("ftp://127.0.0.1/x"),
                          std::string("")}) {
    ExternalPlaylistStream stream(url, world.pipeFd, kSessionAgent, ExternalWorld::fast());
    EXPECT_FALSE(stream.usable()) << url;
    EXPECT_EQ(stream.streamInfo(), ExternalPlaylistStream::kUnusable);
    EXPECT_EQ(stream.headerLines(), std::vector<std::string>{kSessionAgent});
    EXPECT_EQ(stream.start(), -1);
    EXPECT_EQ(stream.state(), -1);
    EXPECT_FALSE(ExternalPlaylistStream::open(url, world.pipeFd, kSessionAgent, ExternalWorld::fast()));
  }
  // Only the first URL reached the server (twice); nothing else was fetched.
  EXPECT_EQ(world.xs->requests().size(), 2u);
  ExternalPlaylistStream stream(world.xs->infoUrl("http://", "media", "live"), -1, kSessionAgent, ExternalWorld::fast());
  EXPECT_EQ(stream.startPump(-1, [](uint8_t*, size_t) { return size_t(0); }), ExternalPlaylistStream::kNoPipe);
  EXPECT_EQ(stream.startPump(world.pipeFd, nullptr), ExternalPlaylistStream::kNoReader);
}

TEST(ExternalPlaylistStreamTest, FfmpegReadsThePipe) {
  ExternalWorld world;
  world.xs->setLive({.firstSequence = 100, .backlog = 3, .segmentMs = 1000, .window = 4});
  auto stream = ExternalPlaylistStream::open(world.xs->infoUrl("xproxy://", "redirect", "live"), world.pipeFd,
                                             kSessionAgent, ExternalWorld::fast());
  ASSERT_TRUE(stream);
  int keyFrames = 0;
  EXPECT_EQ(flvtest::demuxPastFirstKeyFrame(FifoWriter::playFilePath(), "mpegts", 15000, &keyFrames), 0);
  EXPECT_GE(keyFrames, 1);
}

TEST(ExternalPlaylistStreamTest, AReaderThatStallsLeavesMemoryBounded) {
  ExternalWorld world;
  world.xs->setLive({.firstSequence = 100, .backlog = 24, .window = 24, .endList = true});
  ExternalStreamOptions options = ExternalWorld::fast();
  options.maxChunks = 2;
  // Nobody reads the pipe: the pump fills it and stops; the downloads go on.
  auto stream = ExternalPlaylistStream::open(world.xs->infoUrl("http://", "media", "live"), world.pipeFd,
                                             kSessionAgent, options);
  ASSERT_TRUE(stream);
  ASSERT_TRUE(waitFor([&] { return world.xs->segmentRequests().size() == 24; }, 20000));
  const size_t total = world.stream(100, 123).size();
  ASSERT_TRUE(waitFor([&] { return stream->chain().appendedBytes() == total; }, 10000));
  EXPECT_GT(total, 4 * ChunkChain::kChunkBytes) << "the stream must outgrow the chain";
  EXPECT_LE(stream->chain().chunks(), 2u);
  EXPECT_LE(stream->chain().buffered(), 2 * ChunkChain::kChunkBytes);
  EXPECT_GT(stream->chain().droppedChunks(), 0u);
  EXPECT_LT(stream->pumpedBytes(), 1u << 20);
}

TEST(ExternalPlaylistStreamTest, ElevenFailedSegmentsEndTheDownloads) {
  ExternalWorld world;
  world.xs->setLive({.firstSequence = 100, .backlog = 20, .window = 20, .endList = true});
  world.xs->setFailSegments(true);
  auto stream = ExternalPlaylistStream::open(world.xs->infoUrl("http://", "media", "live"), world.pipeFd,
                                             kSessionAgent, ExternalWorld::fast());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(waitFor([&] { return stream->sourceGaveUp(); }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a further ask would come within 20 ms
  auto segments = world.xs->segmentRequests();
  EXPECT_EQ(segments.size(), 11u);
  EXPECT_NE(segments.front().path.find("/100.ts"), std::string::npos);
  EXPECT_NE(segments.back().path.find("/110.ts"), std::string::npos) << "each retry takes the next segment";
}

}  // namespace
}  // namespace front
