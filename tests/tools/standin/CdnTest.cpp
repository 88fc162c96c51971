// The live FLV endpoint: read by FFmpeg's own demuxer and by hand over loopback.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "tests/support/RawHttp.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/FlvTag.h"

namespace {

standin::Service::Options cdnOptions(std::map<std::string, std::string> flags = {}) {
    standin::Service::Options options;
    options.features = {"cdn"};
    options.flags = std::move(flags);
    return options;
}

// Reads the body of a GET for up to maxBytes or until the server closes it.
struct LiveRead {
    std::string body;  // chunked framing removed
    // Set only when recv returns 0. Reaching maxBytes, a receive error or the deadline leaves it
    // false.
    bool closedByServer = false;
};

// Joins the data of the chunks in raw, which starts right after the response head, and accepts
// input cut at any point. For "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, the data starts
// at 3 and the next chunk at 1 + 2 + 5 + 2 = 10, where the zero size sets complete. A size line
// that isn't hexadecimal makes std::stoul throw.
std::string dechunk(const std::string& raw, bool* complete) {
    std::string out;
    size_t at = 0;
    *complete = false;
    while (true) {
        size_t eol = raw.find("\r\n", at);
        // The next size line hasn't fully arrived, so what was joined so far is the result.
        if (eol == std::string::npos) break;
        size_t size = std::stoul(raw.substr(at, eol - at), nullptr, 16);
        if (size == 0) {
            *complete = true;
            break;
        }
        // The last chunk is only partly here; its bytes count as body already, so a caller can
        // measure progress inside a large chunk.
        if (eol + 2 + size > raw.size()) {
            out += raw.substr(eol + 2);
            break;
        }
        out += raw.substr(eol + 2, size);
        // The last 2 skips the line end after the data. The sum may lie past the end of raw, in
        // which case the next find gives npos and the loop ends.
        at = eol + 2 + size + 2;
    }
    return out;
}

// Reads until the server closes, an error, the deadline or maxBytes. The limit is where reading
// stops, not a cap on the result: the last recv can carry the body well past it.
LiveRead readLive(int port, const std::string& name, size_t maxBytes, int timeoutMs = 5000) {
    int fd = testsupport::connectLoopback(port, timeoutMs);
    std::string get = "GET /live/" + name + ".flv HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    std::string raw;
    char buf[65536];
    LiveRead result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0) {
            result.closedByServer = true;
            break;
        }
        if (n < 0) break;
        raw.append(buf, size_t(n));
        size_t head = raw.find("\r\n\r\n");
        bool complete = false;
        // The limit is held against the decoded body, so chunk sizes and line ends don't count.
        // Everything is decoded afresh after each read, which keeps dechunk free of state between
        // calls.
        if (head != std::string::npos && dechunk(raw.substr(head + 4), &complete).size() >= maxBytes) break;
    }
    close(fd);
    size_t head = raw.find("\r\n\r\n");
    bool complete = false;
    // Without a complete response head the body stays empty.
    if (head != std::string::npos) result.body = dechunk(raw.substr(head + 4), &complete);
    return result;
}

TEST(CdnTest, FfmpegOpensTheLiveStreamAndReadsPastTheFirstKeyFrame) {
    testsupport::StandinFixture fixture(cdnOptions());
    ASSERT_TRUE(fixture.cdn().prepare()) << fixture.cdn().lastError();
    std::string url = fixture.cdn().liveUrl("room1001");

    AVFormatContext* ctx = nullptr;
    AVDictionary* opts = nullptr;
    // The value is in microseconds, so a read that stalls fails after 5 seconds instead of hanging
    // the test.
    av_dict_set(&opts, "rw_timeout", "5000000", 0);
    ASSERT_EQ(avformat_open_input(&ctx, url.c_str(), nullptr, &opts), 0);
    // avformat_open_input leaves the options it didn't use in the dictionary, which is still the
    // caller's to free.
    av_dict_free(&opts);
    ASSERT_GE(avformat_find_stream_info(ctx, nullptr), 0);
    int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);
    ASSERT_GE(audio, 0);
    EXPECT_EQ(ctx->streams[video]->codecpar->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(ctx->streams[audio]->codecpar->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(ctx->streams[video]->codecpar->width, 320);

    AVPacket* packet = av_packet_alloc();
    bool sawKey = false;
    int videoAfterKey = 0;
    // Ends after three video packets past the first key frame, or after 500 packets of any kind,
    // so a stream without key frames can't loop forever.
    for (int i = 0; i < 500 && videoAfterKey < 3; ++i) {
        if (av_read_frame(ctx, packet) < 0) break;
        if (packet->stream_index == video) {
            // Tested before the flag is set, so the first key frame itself isn't counted.
            if (sawKey) ++videoAfterKey;
            if (packet->flags & AV_PKT_FLAG_KEY) sawKey = true;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&ctx);
    EXPECT_TRUE(sawKey);
    EXPECT_EQ(videoAfterKey, 3);
    // Asked after the input was closed: the total still includes a viewer that has left, and
    // FFmpeg must have connected just once.
    EXPECT_EQ(fixture.cdn().totalViewers("room1001"), 1);
}

TEST(CdnTest, LoopedClipKeepsTimestampsRisingAndStartsWithHeaders) {
    // A one-second clip and a long lead: several loops arrive at once.
    testsupport::StandinFixture fixture(cdnOptions({{"cdn.clipSeconds", "1"}, {"cdn.leadMs", "3500"}}));
    ASSERT_TRUE(fixture.cdn().prepare()) << fixture.cdn().lastError();
    auto loopMs = fixture.cdn().loopDurationMs();
    auto read = readLive(fixture->httpPort(), "a", 80000, 3000);
    standin::flv::Reader reader;
    reader.feed(read.body.data(), read.body.size());
    standin::flv::Tag tag;
    std::vector<standin::flv::Tag> tags;
    while (reader.next(tag)) tags.push_back(tag);
    ASSERT_FALSE(reader.failed()) << reader.error();
    ASSERT_GT(tags.size(), 10u);
    EXPECT_EQ(tags[0].type, standin::flv::kScriptTag);
    // The script tag is part of this count, so the sequence headers are at 1 to headers - 1 and
    // media starts at index headers.
    size_t headers = fixture.cdn().headerTags().size();
    for (size_t i = 1; i < headers; ++i) EXPECT_TRUE(tags[i].isSequenceHeader()) << i;
    // The search starts behind the headers because the video sequence header is a video tag too
    // and would be found first.
    auto firstVideo = std::find_if(tags.begin() + long(headers), tags.end(), [](auto& t) { return t.isVideo(); });
    ASSERT_NE(firstVideo, tags.end());
    EXPECT_TRUE(firstVideo->isKeyFrame()) << "a viewer starts on a key frame";
    // Each kind is compared with its own last timestamp, since interleaved audio and video needn't
    // rise together. Whatever isn't video is counted as audio.
    uint32_t lastVideo = 0, lastAudio = 0, maxTs = 0;
    for (size_t i = headers; i < tags.size(); ++i) {
        uint32_t& last = tags[i].isVideo() ? lastVideo : lastAudio;
        // The first three media tags only set the starting values and aren't compared.
        if (i > headers + 2) {
            EXPECT_GE(tags[i].timestampMs, last) << i;
        }
        last = tags[i].timestampMs;
        maxTs = std::max(maxTs, last);
    }
    // A timestamp beyond two clip lengths needs a third pass that carries on from the earlier
    // ones; starting again from zero at each pass would never get there.
    EXPECT_GT(maxTs, 2 * loopMs) << "the clip looped";
}

TEST(CdnTest, ControlsTruncateDropPauseAndMissing) {
    testsupport::StandinFixture fixture(cdnOptions());
    auto& cdn = fixture.cdn();
    ASSERT_TRUE(cdn.prepare()) << cdn.lastError();
    int port = fixture->httpPort();

    // The 5000 bytes are body bytes with the FLV header included and the chunk framing left out.
    // The read limit of 1 MiB is far above that, so only the server's close can end the read.
    cdn.truncateAfter("cut", 5000);
    auto cut = readLive(port, "cut", 1 << 20);
    EXPECT_TRUE(cut.closedByServer);
    EXPECT_EQ(cut.body.size(), 5000u);
    EXPECT_EQ(cut.body.substr(0, 3), "FLV");

    cdn.setMissing("gone", true);
    EXPECT_EQ(testsupport::rawHttp(port, "GET", "/live/gone.flv").status, 404);
    EXPECT_EQ(testsupport::rawHttp(port, "GET", "/live/").status, 404);

    // Drop: a reader that keeps reading sees the server close.
    std::thread dropper([&] {
        // Runs on its own thread because readLive blocks this one. It waits up to 2 seconds for
        // the viewer to be counted, so that there is someone to drop.
        for (int i = 0; i < 200 && cdn.viewerCount("d") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cdn.drop("d");
    });
    auto dropped = readLive(port, "d", 1 << 24, 5000);
    dropper.join();
    EXPECT_TRUE(dropped.closedByServer);

    // Pause: nothing flows while paused, then it resumes.
    cdn.pause("p");
    int fd = testsupport::connectLoopback(port);
    std::string get = "GET /live/p.flv HTTP/1.1\r\nHost: x\r\n\r\n";
    send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 200 && cdn.viewerCount("p") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Taken once the viewer is counted. Whatever it was sent on joining is in this number, and the
    // next 300 ms mustn't add to it.
    uint64_t atPause = cdn.bytesSent("p");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(cdn.bytesSent("p"), atPause) << "only the headers while paused";
    cdn.resume("p");
    for (int i = 0; i < 200 && cdn.bytesSent("p") == atPause; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(cdn.bytesSent("p"), atPause);
    close(fd);
    // The server learns of the closed socket in its own time, so the count gets up to 3 seconds to
    // fall to zero.
    for (int i = 0; i < 300 && cdn.viewerCount("p") > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(cdn.viewerCount("p"), 0) << "a viewer that left is noticed";
}

}  // namespace
