// The live CDN's advancing window: the clip looped into one endless stream.
#include <gtest/gtest.h>

#include "tests/support/StandinFixture.h"
#include "tools/standin/FlvTag.h"
#include "tools/standin/LiveCdn.h"

namespace {

standin::Service::Options liveCdnOptions(std::map<std::string, std::string> flags = {}) {
    standin::Service::Options options;
    options.features = {"livecdn"};
    options.flags = std::move(flags);
    return options;
}

// Bytes [from, from + n) of the served stream, cut from its pieces.
std::string streamBytes(const standin::LiveCdn& cdn, uint64_t from, uint64_t n) {
    std::string out;
    for (uint64_t k = from / cdn.kPieceSize; out.size() < n + from % cdn.kPieceSize; ++k) out += cdn.piece(int64_t(k));
    return out.substr(size_t(from % cdn.kPieceSize), size_t(n));
}

TEST(LiveCdnStream, LoopsRunOnWithContinuingTimestampsAcrossPieces) {
    testsupport::StandinFixture standin(liveCdnOptions());
    auto cdn = standin->feature<standin::LiveCdn>("livecdn");
    ASSERT_TRUE(cdn && cdn->ok()) << (cdn ? cdn->error() : "");
    ASSERT_TRUE(cdn->live());
    const uint64_t loop = cdn->loopBytes();
    ASSERT_GT(loop, 0u);
    ASSERT_GT(cdn->loopMs(), 0u);

    // Three loops from the first loop start past piece 1000, read as one FLV stream behind the
    // stream header: every tag parses, each loop's tags are the clip's, times only move on.
    const uint64_t first = (1000ull * cdn->kPieceSize + loop - 1) / loop;
    const std::string bytes = streamBytes(*cdn, first * loop, 3 * loop);
    standin::flv::Reader reader;
    reader.feed(cdn->header().data(), cdn->header().size());
    reader.feed(bytes.data(), bytes.size());
    standin::flv::Tag tag;
    std::vector<standin::flv::Tag> media;
    while (reader.next(tag))
        if (tag.isAudio() || tag.isVideo()) media.push_back(tag);
    ASSERT_FALSE(reader.failed()) << reader.error();
    ASSERT_EQ(0u, reader.buffered());
    // Sequence headers sit in the stream header; the rest are media in three equal loops.
    std::vector<standin::flv::Tag> loops;
    for (auto& t : media)
        if (!t.isSequenceHeader()) loops.push_back(t);
    ASSERT_EQ(0u, loops.size() % 3);
    const size_t perLoop = loops.size() / 3;
    ASSERT_GT(perLoop, 10u);
    uint32_t lastVideo = 0;
    bool anyVideo = false;
    for (size_t i = 0; i < loops.size(); ++i) {
        const auto& t = loops[i];
        const auto& same = loops[i % perLoop];
        EXPECT_EQ(same.data, t.data) << i;
        EXPECT_EQ(same.timestampMs + uint32_t(i / perLoop) * cdn->loopMs(), t.timestampMs) << i;
        if (t.isVideo()) {
            if (anyVideo) {
                EXPECT_GE(t.timestampMs, lastVideo) << i;  // the clip may end on two tags of one time
            }
            lastVideo = t.timestampMs;
            anyVideo = true;
        }
    }
    EXPECT_GE(loops.front().timestampMs, uint32_t(first) * cdn->loopMs());
}

TEST(LiveCdnStream, TheWindowAdvancesUnlessFixed) {
    testsupport::StandinFixture live(liveCdnOptions());
    auto cdn = live->feature<standin::LiveCdn>("livecdn");
    ASSERT_TRUE(cdn && cdn->ok());
    int32_t start, max;
    int64_t tt;
    cdn->window(start, max, tt);
    EXPECT_EQ(3199, max - start);
    // A key frame answer names a piece at or after the one asked, inside the window.
    int64_t key = cdn->keyFrameFrom(start + 5);
    EXPECT_GE(key, start + 5);
    EXPECT_LE(key, max);
    // setWindow fixes it; setLive starts it again from there.
    cdn->setWindow(2000, 2100, 7);
    cdn->window(start, max, tt);
    EXPECT_FALSE(cdn->live());
    EXPECT_EQ(2000, start);
    EXPECT_EQ(2100, max);
    cdn->setLive(3000, 3100, 8);
    EXPECT_TRUE(cdn->live());
    cdn->window(start, max, tt);
    EXPECT_EQ(100, max - start);
    EXPECT_GE(start, 3000);
    EXPECT_EQ(8, tt);

    testsupport::StandinFixture fixed(liveCdnOptions({{"livecdn.window", "fixed"}}));
    auto still = fixed->feature<standin::LiveCdn>("livecdn");
    ASSERT_TRUE(still && still->ok());
    EXPECT_FALSE(still->live());
    still->window(start, max, tt);
    EXPECT_EQ(1000, start);
    EXPECT_EQ(4199, max);
}

}  // namespace
