// The local server's live side over real loopback sockets: a channel filled with the test clip's
// pieces is read by a plain client and by FFmpeg's demuxer; answers to bad and unknown requests;
// slow players, jumps, restarts and closed channels.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <memory>

#include "ChannelTestSupport.h"
#include "HttpServerTestSupport.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/live/httpserver.h"
#include "p2p/core/base/tamm_string.h"

using namespace channeltest;
using httptest::Client;
using httptest::waitFor;

namespace {

const std::string kLiveHead =
    "HTTP/1.0 206 Partial Content\r\nContent-Type: application/octet-stream\r\nConnection: keep-alive\r\n\r\n";
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n";

// Index of the first byte where two streams differ, for readable failures.
size_t FirstDifference(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

#define EXPECT_SAME_BYTES(expected, actual)                                                               \
    EXPECT_TRUE((expected) == (actual)) << "sizes " << (expected).size() << " / " << (actual).size()      \
                                        << ", first difference at " << FirstDifference(expected, actual)

class HttpServerLive : public ChannelWorld {
protected:
    void SetUp() override {
        ChannelWorld::SetUp();
        // Traffic records of earlier tests expire now, before this server counts its own.
        CSpeedCounter::Instance()->Purge();
        channels = std::make_unique<CChannelMgr>();
        server = std::make_unique<CHttpServerMgr>(channels.get());
        server->SetPort(0);  // a free port: tests run side by side
        ASSERT_EQ(0, server->Init());
        port = server->GetPort();
        ASSERT_NE(0, port);
    }
    void TearDown() override {
        server.reset();
        channels.reset();
        ChannelWorld::TearDown();
    }

    // Starts a channel on the clip's header with the player's read index on the first piece that
    // holds a key frame; gives that piece.
    int startChannel(const HASH& h) {
        const auto& c = clip();
        channels->CreateChannel(h, "http://live.example/a.flv", "tag");
        channels->SetChannelState(h, 1);
        std::string header = c.header();
        int32_t length = int32_t(header.size());
        channels->SetMetaData(h, reinterpret_cast<const uint8_t*>(header.data()), &length);
        int32_t max = 350;
        channels->SetMaxIdx(h, &max);
        EXPECT_EQ(1, channels->UpdateBitField(h, 0, 42, 0, max, true, true));
        int k = 0;
        while (c.keyFrameIn(k) < 0) ++k;
        channels->SetNearestKeyframeIndex(h, k);
        return k;
    }
    void writePieces(const HASH& h, int from, int to) {
        const auto& c = clip();
        for (int i = from; i <= to; ++i) {
            std::string piece = c.piece(i);
            auto sha = c.sha1(i);
            ASSERT_TRUE(channels->WritePiece(h, i, sha.data(), reinterpret_cast<const uint8_t*>(piece.data()))) << i;
        }
    }
    std::string wholePieces(int from, int to) {
        std::string out;
        for (int i = from; i <= to; ++i) out += clip().piece(i);
        return out;
    }
    static std::string path(const HASH& h) { return "/nxlive/" + HashToHex(h); }
    HASH other() {
        HASH h;
        h.data[0] = 0x5E;
        h.data[19] = 0x77;
        return h;
    }

    std::unique_ptr<CChannelMgr> channels;
    std::unique_ptr<CHttpServerMgr> server;
    int port = 0;
};

TEST_F(HttpServerLive, StreamsTheMetaDataThenThePiecesFromTheFirstKeyFrame) {
    ASSERT_TRUE(clip().ok());
    int k = startChannel(hash);
    writePieces(hash, k, k + 30);

    Client player(port);
    ASSERT_TRUE(player.ok());
    ASSERT_TRUE(player.get(path(hash)));
    ASSERT_TRUE(player.readHead());
    EXPECT_EQ(kLiveHead, player.takeHead());
    std::string expected = clip().header() + clip().bytesFrom(k, k + 30);
    player.readAtLeast(expected.size());
    EXPECT_SAME_BYTES(expected, player.received());

    // Pieces written while the player reads follow whole and in order.
    writePieces(hash, k + 31, k + 60);
    expected += wholePieces(k + 31, k + 60);
    player.readAtLeast(expected.size());
    EXPECT_SAME_BYTES(expected, player.received());
    EXPECT_EQ(0u, player.readFor(100));  // nothing invented past the newest piece
    EXPECT_GT(server->GetPushBytes(), int64_t(expected.size()) - int64_t(clip().header().size()) - 1);
}

// Reads packets through libavformat's own HTTP client and FLV demuxer.
TEST_F(HttpServerLive, FfmpegOpensTheLoopbackUrlAndReadsPastTheFirstKeyFrame) {
    ASSERT_TRUE(clip().ok());
    int k = startChannel(hash);
    writePieces(hash, k, k + 300);

    avformat_network_init();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + path(hash);
    AVFormatContext* input = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rw_timeout", "5000000", 0);
    int opened = avformat_open_input(&input, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    ASSERT_EQ(0, opened) << url;
    EXPECT_STREQ("flv", input->iformat->name);

    AVPacket* packet = av_packet_alloc();
    int keyFrames = 0, afterKey = 0;
    for (int i = 0; i < 400 && afterKey < 60; ++i) {
        if (av_read_frame(input, packet) < 0) break;
        AVStream* stream = input->streams[packet->stream_index];
        bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        if (video && (packet->flags & AV_PKT_FLAG_KEY)) ++keyFrames;
        if (keyFrames > 0) ++afterKey;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    EXPECT_GE(keyFrames, 1);
    EXPECT_GE(afterKey, 60);
    // The player left: its connection goes.
    EXPECT_TRUE(waitFor([&] { return server->ConnectionCount() == 0; }));
}

TEST_F(HttpServerLive, AnswersToUnknownAndBadRequests) {
    ASSERT_TRUE(clip().ok());
    int k = startChannel(hash);
    writePieces(hash, k, k + 2);
    std::string hex = HashToHex(hash), lower = hex;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string bad = hex;
    bad[25] = 'g';

    struct Case {
        const char* name;
        std::vector<std::string> segments;  // sent with a pause between them
        std::string answer;                 // expected answer head; empty: none
        bool closes;
    };
    auto get = [](const std::string& p) { return "GET " + p + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; };
    std::string split = get(path(hash));
    const Case cases[] = {
        {"unknown hash", {get(path(other()))}, kNotFound, true},
        {"39 characters", {get("/nxlive/" + hex.substr(0, 39))}, kNotFound, true},
        {"bad hex digit", {get("/nxlive/" + bad)}, kNotFound, true},
        {"lower case with a suffix", {get("/nxlive/" + lower + ".flv?x=1")}, kLiveHead, false},
        {"split request", {split.substr(0, 10), split.substr(10)}, kLiveHead, false},
        {"oversized head", {"GET /nxlive/" + hex + " HTTP/1.1\r\nX: " + std::string(4100, 'a')}, "", true},
        {"no known prefix", {get("/favicon.ico")}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client player(port);
        ASSERT_TRUE(player.ok());
        for (size_t i = 0; i < c.segments.size(); ++i) {
            if (i) player.readFor(80);
            player.send(c.segments[i]);
        }
        if (!c.answer.empty()) {
            ASSERT_TRUE(player.readHead());
            EXPECT_EQ(c.answer, player.takeHead());
        }
        if (c.closes) {
            EXPECT_TRUE(player.readToClose());
            EXPECT_EQ("", player.received());
        } else if (c.answer.empty()) {
            EXPECT_EQ(0u, player.readFor(150));
            EXPECT_FALSE(player.closed());
        } else {
            EXPECT_TRUE(player.readAtLeast(clip().header().size()));  // the stream follows once
            EXPECT_EQ(std::string::npos, player.received().find("HTTP/1.0 206"));
        }
        player.close();
        // Each case leaves before the next takes the channel's reader.
        ASSERT_TRUE(waitFor([&] { return server->ConnectionCount() == 0; }));
    }
}

TEST_F(HttpServerLive, APlayerThatStopsReadingDoesNotStallAnother) {
    ASSERT_TRUE(clip().ok());
    HASH second = other();
    int k = startChannel(hash);
    int k2 = startChannel(second);
    const int count = 400;  // about 3 MiB: far more than both socket buffers hold
    writePieces(hash, k, k + count);
    writePieces(second, k2, k2 + count);

    Client stalled(port, 4096);
    ASSERT_TRUE(stalled.ok());
    ASSERT_TRUE(stalled.get(path(hash)));
    ASSERT_TRUE(stalled.readAtLeast(kLiveHead.size()));

    Client reader(port);
    ASSERT_TRUE(reader.get(path(second)));
    std::string expected = kLiveHead + clip().header() + clip().bytesFrom(k2, k2 + count);
    EXPECT_TRUE(reader.readAtLeast(expected.size(), 10000));
    EXPECT_SAME_BYTES(expected, reader.received());

    // The stalled player's bytes waited for it, in order.
    std::string stalledExpected = kLiveHead + clip().header() + clip().bytesFrom(k, k + count);
    EXPECT_LT(stalled.received().size(), stalledExpected.size());
    EXPECT_TRUE(stalled.readAtLeast(stalledExpected.size(), 10000));
    EXPECT_SAME_BYTES(stalledExpected, stalled.received());
}

TEST_F(HttpServerLive, AJumpDropsThatPieceAndResumesAtTheNextKeyFrame) {
    ASSERT_TRUE(clip().ok());
    const auto& c = clip();
    int k = startChannel(hash);
    int last = k + 20;
    writePieces(hash, k, last);
    Client player(port);
    ASSERT_TRUE(player.get(path(hash)));
    std::string expected = kLiveHead + c.header() + c.bytesFrom(k, last);
    ASSERT_TRUE(player.readAtLeast(expected.size()));

    // The window moves past the reader: the channel picks a new read index.
    int32_t start = last + 40;
    ASSERT_EQ(0, channels->UpdateBitField(hash, 0, 42, start, start + 349, true, false));
    AutoPtr<CChannel> channel;
    ASSERT_TRUE(channels->FindChannel(hash, channel));
    int read = channel->GetLastReadIndex();
    ASSERT_GE(read, start);
    int newest = read + 60;
    writePieces(hash, read, newest);

    // The first piece after the jump (a key frame) is dropped; the next key frame follows.
    int dropped = read;
    while (c.keyFrameIn(dropped) < 0) ++dropped;
    expected += c.bytesFrom(dropped + 1, newest);
    player.readAtLeast(expected.size());
    EXPECT_SAME_BYTES(expected, player.received());
}

TEST_F(HttpServerLive, ASecondGetOnTheConnectionRestartsTheStream) {
    ASSERT_TRUE(clip().ok());
    const auto& c = clip();
    int k = startChannel(hash);
    int last = k + 10;
    writePieces(hash, k, last);
    Client player(port);
    ASSERT_TRUE(player.get(path(hash)));
    std::string expected = kLiveHead + c.header() + c.bytesFrom(k, last);
    ASSERT_TRUE(player.readAtLeast(expected.size()));

    ASSERT_TRUE(player.get(path(hash)));
    expected += kLiveHead + c.header();
    ASSERT_TRUE(player.readAtLeast(expected.size()));
    // The reader starts again at a key frame.
    writePieces(hash, last + 1, last + 60);
    expected += c.bytesFrom(last + 1, last + 60);
    player.readAtLeast(expected.size());
    EXPECT_SAME_BYTES(expected, player.received());
}

TEST_F(HttpServerLive, AClosedChannelOrAStoppedServerEndsTheConnection) {
    ASSERT_TRUE(clip().ok());
    int k = startChannel(hash);
    writePieces(hash, k, k + 3);
    startChannel(other());
    Client first(port), second(port);
    ASSERT_TRUE(first.get(path(hash)));
    ASSERT_TRUE(second.get(path(other())));
    ASSERT_TRUE(first.readHead());
    ASSERT_TRUE(second.readHead());

    channels->DeleteChannel(hash);
    EXPECT_TRUE(first.readToClose());
    EXPECT_FALSE(second.closed());

    server->stop();  // joins the threads, then closes every connection
    EXPECT_TRUE(second.readToClose());
    EXPECT_EQ(0, server->ServerCount());
    Client late(port);
    EXPECT_FALSE(late.ok());
}

}  // namespace
