#include "p2p/front/jni/utils/sources/TsLiveSource.h"

#include <gtest/gtest.h>

#include "p2p/front/jni/utils/sources/TsSegmentDownloader.h"
#include "tests/p2p/front/jni/utils/sources/DemuxTestSupport.h"
#include "tests/p2p/front/jni/utils/sources/FlvSourceTestSupport.h"
#include "tools/standin/FrontTsCdn.h"

namespace front {
namespace {

using flvtest::PipeReader;
using flvtest::waitFor;

class TsWorld : public flvtest::PipeWorld {
 public:
  TsWorld() : PipeWorld({"frontts", "hls"}) { ts = standin.service().feature<standin::FrontTsCdn>("frontts"); }
  std::shared_ptr<ChannelPlayInfoManager> playInfo(const std::vector<std::string>& tags = {""}) {
    std::vector<std::string> hosts;
    for (const auto& tag : tags) hosts.push_back(ts->hostKey(tag));
    auto info = flvtest::playInfoNaming(hosts, "live");
    info->seedRandom(1);
    info->chooseStream();
    // Keep the listed order, so the first tag is where the play starts.
    info->setCurrentCdnIndex(0);
    for (int i = 0; i < info->cdnCount(); ++i) {
      std::string url;
      info->cdnUrl(i, url);
      if (url.find(ts->hostKey(tags[0])) != std::string::npos) info->setCurrentCdnIndex(i);
    }
    return info;
  }
  static TsLiveSource::Options fastOptions() {
    TsLiveSource::Options o;
    o.playerPosition = [] { return 1e6; };  // the player never holds the writer back
    o.stepIntervalMs = 50;
    o.playlistTiming.msPerTargetUnit = 20;
    o.playlistTiming.retryMs = 20;
    o.downloaderTiming.startupMs = 100;
    return o;
  }
  std::string stream(int64_t first, int64_t last) const {
    std::string s;
    for (int64_t i = first; i <= last; ++i) s += ts->segment(i);
    return s;
  }

  std::shared_ptr<standin::FrontTsCdn> ts;
};

TEST(TsLiveSourceTest, StreamReachesThePipeByteExact) {
  for (bool scrambled : {false, true}) {
    TsWorld world;
    world.ts->setLive({.firstSequence = 200, .backlog = 4, .segmentMs = 0});
    world.ts->setScrambled(scrambled);
    std::string expected = world.stream(200, 203);
    ASSERT_FALSE(expected.empty());
    PipeReader reader(FifoWriter::playFilePath());
    StatSetCdnName("wscdb");  // a name left by an earlier source
    TsLiveSource source(world.playInfo(), world.pipeFd, "User-Agent: korvel-test", TsWorld::fastOptions());
    ASSERT_TRUE(reader.waitForBytes(expected.size(), 15000)) << reader.size() << " of " << expected.size();
    // The CDN bytes are reported under the source's own key; both first pieces count once.
    EXPECT_EQ(StatCdnName(), "self");
    EXPECT_EQ(StatCurrent().play_fsd.load(), 1);
    EXPECT_EQ(source.startPieceId(), 1000);
    EXPECT_EQ(source.piecesPerSegment(), 5);
    EXPECT_TRUE(reader.bytes().substr(0, expected.size()) == expected) << "scrambled " << scrambled;
    EXPECT_TRUE(world.events.has(1));
    EXPECT_TRUE(world.events.has(2));
    EXPECT_TRUE(world.events.has(3));
  }
}

TEST(TsLiveSourceTest, RotatesToTheSecondBaseWhenTheFirstFailsOrStopsMoving) {
  {
    TsWorld world;
    world.ts->setLive({.firstSequence = 200, .backlog = 3, .segmentMs = 0});
    world.ts->setHostDown("", true);
    std::string expected = world.stream(200, 202);
    PipeReader reader(FifoWriter::playFilePath());
    TsLiveSource source(world.playInfo({"", "b"}), world.pipeFd, "", TsWorld::fastOptions());
    ASSERT_TRUE(reader.waitForBytes(expected.size(), 15000));
    EXPECT_TRUE(reader.bytes().substr(0, expected.size()) == expected);
    EXPECT_GT(world.ts->segmentRequests("b"), 0u);
    EXPECT_EQ(world.ts->segmentRequests(""), 0u);
  }
  {
    TsWorld world;
    world.ts->setLive({.firstSequence = 200, .backlog = 2, .segmentMs = 200});
    world.ts->setHostStuck("", true);
    TsLiveSource source(world.playInfo({"", "b"}), world.pipeFd, "", TsWorld::fastOptions());
    auto playlistFrom = [&](const std::string& tag) {
      for (const auto& r : world.ts->requests())
        if (r.host == tag && r.file == "playlist3.m3u8") return true;
      return false;
    };
    EXPECT_TRUE(waitFor([&] { return playlistFrom("b"); }, 10000));
  }
}

TEST(TsLiveSourceTest, FfmpegReadsThePipe) {
  TsWorld world;
  world.ts->setLive({.firstSequence = 200, .backlog = 3, .segmentMs = 1000});
  TsLiveSource source(world.playInfo(), world.pipeFd, "", TsWorld::fastOptions());
  int keyFrames = 0;
  EXPECT_EQ(flvtest::demuxPastFirstKeyFrame(FifoWriter::playFilePath(), "mpegts", 15000, &keyFrames), 0);
  EXPECT_GE(keyFrames, 1);
}

TEST(TsLiveSourceTest, ThreeBadSegmentHashesInARowStopPrefetching) {
  TsWorld world;
  world.ts->setLive({.firstSequence = 200, .backlog = 4, .segmentMs = 150, .window = 8});
  for (int64_t s = 200; s < 400; ++s) world.ts->setBadHash(s);
  PipeReader reader(FifoWriter::playFilePath());
  TsLiveSource source(world.playInfo(), world.pipeFd, "", TsWorld::fastOptions());
  ASSERT_TRUE(waitFor([&] { return source.built(); }, 5000));
  TsSegmentDownloader* d = source.downloader();
  ASSERT_TRUE(waitFor([&] { return d->badSource(); }, 15000)) << "whole requests " << world.ts->wholeSegmentRequests();
  // A whole transfer still in flight may be the fourth bad one.
  EXPECT_GE(d->badSegmentsInRow(), TsSegmentDownloader::kBadSegmentsToStop);
  // No whole segment is launched after that; the ranged requests carry the stream on.
  const uint64_t whole = d->wholeRequests();
  const uint64_t ranged = d->rangedRequests();
  EXPECT_LE(whole, uint64_t(TsSegmentDownloader::kBadSegmentsToStop + TsSegmentDownloader::kMaxWhole));
  ASSERT_TRUE(waitFor([&] { return d->rangedRequests() > ranged + 5; }, 10000));
  EXPECT_EQ(d->wholeRequests(), whole);
  // A bad segment hands nothing on: what the pipe has is still the stream, byte for byte.
  int64_t first = source.startPieceId() / source.piecesPerSegment();
  std::string expected = world.stream(first, first + 2);
  ASSERT_TRUE(reader.waitForBytes(expected.size(), 15000));
  EXPECT_TRUE(reader.bytes().substr(0, expected.size()) == expected);
}

}  // namespace
}  // namespace front
