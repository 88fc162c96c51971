// The on-demand HLS programme: FFmpeg plays each playlist form to the end, and the offsets and
// byte ranges name exactly the bytes of each segment.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <regex>

#include "tests/support/RawHttp.h"
#include "tests/support/StandinFixture.h"

namespace {

standin::Service::Options vodOptions() {
    standin::Service::Options options;
    options.features = {"hls"};
    options.flags["hlsvod.segments"] = "4";
    return options;
}

// Video packets FFmpeg reads to the end of the programme; -1 when it cannot open it.
int playToEnd(const std::string& url) {
    AVFormatContext* ctx = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rw_timeout", "5000000", 0);
    int r = avformat_open_input(&ctx, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r != 0) return -1;
    if (avformat_find_stream_info(ctx, nullptr) < 0) {
        avformat_close_input(&ctx);
        return -1;
    }
    int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    int frames = 0;
    while (av_read_frame(ctx, packet) >= 0) {
        if (packet->stream_index == video) ++frames;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    return frames;
}

TEST(HlsVodTest, EveryPlaylistFormPlaysToTheEnd) {
    testsupport::StandinFixture fixture(vodOptions());
    const std::string base = fixture.baseUrl() + "hlsvod/film";
    const int plain = playToEnd(base + ".m3u8");
    ASSERT_GT(plain, 10);
    EXPECT_EQ(plain, playToEnd(base + ".byterange.m3u8"));
    EXPECT_EQ(plain, playToEnd(base + ".offsets.m3u8"));  // FFmpeg skips the offset lines
}

TEST(HlsVodTest, OffsetsAndRangesNameEachSegmentsBytes) {
    testsupport::StandinFixture fixture(vodOptions());
    const int port = fixture.service().httpPort();
    auto offsets = testsupport::rawHttp(port, "GET", "/hlsvod/film.offsets.m3u8");
    ASSERT_EQ(200, offsets.status);
    EXPECT_NE(std::string::npos, offsets.body.find("#EXT-X-ENDLIST\n"));
    auto whole = testsupport::rawHttp(port, "GET", "/hlsvod/film.ts");
    ASSERT_EQ(200, whole.status);

    std::regex line("#nxstart=(\\d+)\n#nxend=(\\d+)\n(film/(\\d+)\\.ts)\n");
    int segments = 0;
    uint64_t expectStart = 0;
    for (std::sregex_iterator it(offsets.body.begin(), offsets.body.end(), line), end; it != end; ++it, ++segments) {
        const uint64_t start = std::stoull((*it)[1]), last = std::stoull((*it)[2]);
        EXPECT_EQ(expectStart, start);
        auto segment = testsupport::rawHttp(port, "GET", "/hlsvod/" + (*it)[3].str());
        ASSERT_EQ(200, segment.status);
        EXPECT_EQ(whole.body.substr(start, last - start + 1), segment.body);
        // A range inside the segment.
        auto part = testsupport::rawHttp(port, "GET", "/hlsvod/" + (*it)[3].str(), "", {{"Range", "bytes=188-375"}});
        EXPECT_EQ(206, part.status);
        EXPECT_EQ(segment.body.substr(188, 188), part.body);
        expectStart = last + 1;
    }
    EXPECT_EQ(4, segments);
    EXPECT_EQ(whole.body.size(), expectStart);
    auto past = testsupport::rawHttp(port, "GET", "/hlsvod/film.ts", "",
                                     {{"Range", "bytes=" + std::to_string(whole.body.size()) + "-"}});
    EXPECT_EQ(416, past.status);
    EXPECT_EQ(404, testsupport::rawHttp(port, "GET", "/hlsvod/film/9.ts").status);
}

}  // namespace
