// The piece ring and window, the read-index choice, the key-frame search over the real clip,
// the metadata and the player's reads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>

#include "ChannelTestSupport.h"
#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/live/ChannelMgr.h"

using namespace channeltest;

namespace {

class ChannelRing : public ChannelWorld {};

const uint8_t kSha[20] = {1, 2, 3};

std::vector<uint8_t> Piece(uint8_t fill) { return std::vector<uint8_t>(kLivePieceSize, fill); }

TEST_F(ChannelRing, WindowAcceptsStartToStartPlus3200AndTheSlotTableDecides) {
    auto channel = makeChannel();
    startStream(*channel, 500, 1000, 4199);
    auto data = Piece(7);
    struct Case {
        int32_t index;
        int32_t getBit;  // on the have map before any write
        bool writes;
    };
    const Case cases[] = {
        {999, -1, false}, {1000, 0, true}, {2500, 0, true}, {4200, 0, true}, {4201, 0, false}, {-5, -1, false},
    };
    for (const Case& c : cases) {
        uint8_t empty[kChannelMapBytes] = {};
        EXPECT_EQ(c.getBit, channel->GetBit(empty, c.index)) << c.index;
        EXPECT_EQ(c.writes, channel->WritePiece(c.index, kSha, data.data())) << c.index;
        EXPECT_EQ(c.writes, channel->CheckIsDownLoad(c.index)) << c.index;
    }
    // 4200 went into the slot of 1000: 1000 no longer counts as held.
    EXPECT_FALSE(channel->CheckIsDownLoad(1000));
    EXPECT_EQ(4200, channel->GetMaxWriteIndex());
    // A null map reads as "has everything" inside the window.
    EXPECT_EQ(1, channel->GetBit(nullptr, 3000));
    EXPECT_EQ(-1, channel->SetBit(nullptr, 3000, true));
}

TEST_F(ChannelRing, WritingAHeldPieceKeepsTheFirstCopyAndClearsTheRequest) {
    auto channel = makeChannel();
    startStream(*channel, 500, 0, 3199);
    EXPECT_GE(channel->GetCdnNextPiece(), 0);
    int32_t requested = channel->GetLastReadIndex();
    auto first = Piece(1), second = Piece(2);
    EXPECT_TRUE(channel->WritePiece(requested, kSha, first.data()));
    EXPECT_TRUE(channel->WritePiece(requested, kSha, second.data()));
    uint8_t sha[20], out[kLivePieceSize];
    ASSERT_TRUE(channel->ReadPieceForUpload(requested, sha, out));
    EXPECT_EQ(1, out[0]);
    // Its requested bit is gone, so it is never handed out again, and the next one is.
    EXPECT_EQ(requested + 1, channel->GetCdnNextPiece());
}

TEST_F(ChannelRing, UpdateBitFieldDecisions) {
    auto channel = makeChannel();
    // Nothing known yet.
    EXPECT_EQ(-1, channel->UpdateBitField(0, 0, 0, 0, true, false));   // all zero from the server
    EXPECT_EQ(-1, channel->UpdateBitField(0, 0, 0, 0, false, false));  // a peer, start-up time 0
    // A first server answer without metadata: a "restart" from nothing, no callback.
    EXPECT_EQ(1, channel->UpdateBitField(0, 700, 10, 3000, true, false));
    EXPECT_EQ(0, channel->GetStartupTime());
    EXPECT_TRUE(events.take().empty());
    // The header answer starts the stream.
    startStream(*channel, 700, 10, 3000);
    EXPECT_EQ(700, channel->GetStartupTime());
    EXPECT_EQ(10, channel->GetStartIndex());
    EXPECT_EQ(-1, channel->GetMaxWriteIndex());
    // Peers on the same stream agree; others do not.
    EXPECT_EQ(0, channel->UpdateBitField(0, 700, 50, 60, false, false));
    EXPECT_EQ(-1, channel->UpdateBitField(0, 699, 50, 60, false, false));
    // An older stream from the server, and a window that does not move.
    EXPECT_EQ(-1, channel->UpdateBitField(0, 600, 20, 3000, true, false));
    EXPECT_EQ(0, channel->UpdateBitField(0, 700, 5, 3000, true, false));
    EXPECT_EQ(10, channel->GetStartIndex());
    // The stream restarts: metadata dropped, 1000 with the play URL, reads give 0 until a new header.
    EXPECT_EQ(1, channel->UpdateBitField(0, 800, 20, 3000, true, false));
    EXPECT_FALSE(channel->HasBuffer());
    EXPECT_EQ(0, channel->GetStartupTime());
    auto posted = events.take();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ(1000, posted[0].id);
    EXPECT_EQ("http://127.0.0.1:5123/nxlive/AB000000000000000000000000000000000000" "01", posted[0].text);
}

TEST_F(ChannelRing, SlidesClearOnlyWhatLeftAndJumpsResetEverything) {
    auto channel = makeChannel();
    startStream(*channel, 900, 0, 3199);
    auto data = Piece(3);
    for (int32_t i : {0, 1, 5, 3199, 3200}) channel->WritePiece(i, kSha, data.data());
    // Slide by 2: 0 and 1 go, 5 stays. (3200 lives in slot 0 and had already replaced 0.)
    EXPECT_EQ(0, channel->UpdateBitField(0, 900, 2, 3300, true, false));
    EXPECT_FALSE(channel->CheckIsDownLoad(1));
    EXPECT_TRUE(channel->CheckIsDownLoad(5));
    EXPECT_TRUE(channel->CheckIsDownLoad(3200));
    // Slide by exactly 3200: everything left, except a slot that holds a piece of the new window.
    channel->WritePiece(3202, kSha, data.data());  // slot 2, index of the new start
    EXPECT_EQ(0, channel->UpdateBitField(0, 900, 3202, 6400, true, false));
    EXPECT_TRUE(channel->CheckIsDownLoad(3202));
    EXPECT_FALSE(channel->CheckIsDownLoad(3200));
    EXPECT_FALSE(channel->CheckIsDownLoad(5));
    // A jump past the end resets all maps; no key frame was served, so no callback.
    EXPECT_EQ(0, channel->UpdateBitField(0, 900, 6403, 9600, true, false));
    EXPECT_FALSE(channel->CheckIsDownLoad(3202));
    EXPECT_EQ(-1, channel->GetMaxWriteIndex());
    EXPECT_TRUE(events.take().empty());
}

TEST_F(ChannelRing, ReadIndexChoice) {
    struct Case {
        long random;
        double kbps;  // 0: no rates in the metadata (150000 B/s)
        int32_t start, max, readIndex;
        uint32_t fixedDelay = 0;  // CEngineSettings::liveStartDelaySeconds
    };
    const Case cases[] = {
        {80, 0, 0, 2000, 1700},     // 20 s = 371 pieces; candidate 2829 > max, max - start >= 400
        {80, 0, 0, 350, 0},         // short window: the start
        {80, 0, 0, 5000, 2829},     // candidate inside the CDN window
        {0, 0, 0, 5000, 1531},      // 90 s = 1669 pieces
        {69, 0, 0, 5000, 2811},     // 21 s = 389 pieces
        {80, 0, 1000, 1000, 1000},  // nothing ahead
        {80, 100, 0, 5000, 3108},   // 100 kbit/s is below the floor: 37500 B/s, 92 pieces
        // A start delay in the settings replaces the draw, kept within 20..90 s.
        {80, 0, 0, 5000, 2811, 21},
        {69, 0, 0, 5000, 1531, 90},
        {0, 0, 0, 5000, 2829, 5},
        {0, 0, 0, 5000, 1531, 200},
    };
    const CEngineSettings saved = CEngineSettings::Get();
    for (const Case& c : cases) {
        CEngineSettings s = saved;
        s.liveStartDelaySeconds = c.fixedDelay;
        CEngineSettings::Set(s);
        g_randomValue = c.random;
        auto channel = makeChannel();
        std::string meta = c.kbps > 0 ? testsupport::metaDataTag({{"videodatarate", c.kbps}, {"audiodatarate", 0}})
                                      : testsupport::metaDataTag({});
        int32_t len = int32_t(meta.size());
        channel->SetMetaData(reinterpret_cast<const uint8_t*>(meta.data()), &len);
        channel->CalcLastReadIndex(c.start, c.max);
        EXPECT_EQ(c.readIndex, channel->GetLastReadIndex()) << c.random << " " << c.max;
        uint32_t wanted = 0;
        EXPECT_TRUE(channel->NeedGetNearestKeyframeIndex(&wanted));
        EXPECT_EQ(uint32_t(c.readIndex), wanted);
        EXPECT_FALSE(channel->NeedGetNearestKeyframeIndex(&wanted));  // consumed
    }
    CEngineSettings::Set(saved);
}

TEST_F(ChannelRing, KeyFrameSearchFindsTheClipsKeyFramesPieceByPiece) {
    const auto& c = clip();
    ASSERT_TRUE(c.ok());
    int found = 0;
    for (int k = 0; k < c.pieceCount(); ++k) {
        std::string piece = c.piece(k);
        int32_t pos = -1;
        bool hit = FindFlvFramePos(reinterpret_cast<const uint8_t*>(piece.data()), kLivePieceSize, &pos);
        EXPECT_EQ(c.keyFrameIn(k) >= 0, hit) << "piece " << k;
        if (hit) {
            EXPECT_EQ(c.keyFrameIn(k), pos) << "piece " << k;
            ++found;
        }
    }
    EXPECT_GE(found, 3);  // one key frame a second
    EXPECT_LT(found, c.pieceCount());  // and pieces without one, which reads skip
}

TEST_F(ChannelRing, KeyFrameSearchEdges) {
    std::vector<uint8_t> piece(kLivePieceSize, 0);
    int32_t pos = -1;
    // The only byte 9 within the last 12 bytes: no key frame.
    piece[kLivePieceSize - 12] = 9;
    EXPECT_FALSE(FindFlvFramePos(piece.data(), kLivePieceSize, &pos));
    // A key-frame tag header starting in the last 12 bytes is not found in this piece...
    piece.assign(kLivePieceSize, 0);
    piece[kLivePieceSize - 12] = 9;
    // ...and one that fits is, even after other video tags.
    piece[100] = 9;
    piece[111] = 0x27;  // inter frame
    piece[200] = 9;
    piece[211] = 0x17;
    EXPECT_TRUE(FindFlvFramePos(piece.data(), kLivePieceSize, &pos));
    EXPECT_EQ(200, pos);
    piece[204] = 1;  // a non-zero timestamp does not matter, a stream id does
    piece[209] = 1;
    EXPECT_FALSE(FindFlvFramePos(piece.data(), kLivePieceSize, &pos));
    EXPECT_FALSE(FindFlvFramePos(nullptr, 10, &pos));
}

TEST_F(ChannelRing, ReadsStartAtTheFirstKeyFrameAndThenCopyWholePieces) {
    const auto& c = clip();
    ASSERT_TRUE(c.ok());
    // Find a piece without a key frame, so the read must skip to the next one.
    int startPiece = 1;
    while (c.keyFrameIn(startPiece) >= 0) ++startPiece;
    auto channel = makeChannel();
    startStream(*channel, 321, 0, 350);  // a short CDN window: the player starts at its start
    int last = startPiece + 40;
    channel->SetNearestKeyframeIndex(startPiece);
    ASSERT_EQ(startPiece, channel->GetLastReadIndex());
    for (int i = startPiece; i <= last; ++i) ASSERT_TRUE(writeClipPiece(*channel, i));

    std::string read;
    std::vector<uint8_t> buffer(kLivePieceSize);
    int32_t index = -1, n = 0, reads = 0;
    while ((n = channel->ReadPiece(buffer.data(), &index)) > 0) {
        if (reads++ > 0) {
            EXPECT_EQ(kLivePieceSize, n);
        }
        read.append(reinterpret_cast<char*>(buffer.data()), size_t(n));
    }
    EXPECT_EQ(last, index);
    EXPECT_TRUE(c.bytesFrom(startPiece, last) == read) << read.size();
    ASSERT_GE(read.size(), 12u);
    EXPECT_EQ(9, read[0]);
    EXPECT_EQ(0x17, read[11]);
    // Past the newest piece nothing is read, and the read index waits there.
    EXPECT_EQ(0, channel->ReadPiece(buffer.data(), &index));
    EXPECT_EQ(last + 1, channel->GetLastReadIndex());

    // The key frame ended the 30-second wait: no 1001 later.
    TammAdvanceManualTick(31000);
    channel->OnTimer();
    EXPECT_EQ(1, channel->GetState());
    EXPECT_TRUE(events.take().empty());
}

TEST_F(ChannelRing, AJumpAfterTheFirstKeyFrameTellsTheApp) {
    auto channel = makeChannel();
    startStream(*channel, 321, 0, 350);
    const auto& c = clip();
    int k = 0;
    while (c.keyFrameIn(k) < 0) ++k;
    channel->SetNearestKeyframeIndex(k);
    ASSERT_TRUE(writeClipPiece(*channel, k));
    std::vector<uint8_t> buffer(kLivePieceSize);
    int32_t index = 0;
    ASSERT_GT(channel->ReadPiece(buffer.data(), &index), 0);
    // The window slides past the player: 1000, a new read index, a new key-frame search.
    EXPECT_EQ(0, channel->UpdateBitField(0, 321, k + 5, 3199 + k + 5, true, false));
    EXPECT_EQ(std::vector<int32_t>{1000}, eventIds());
    EXPECT_GE(channel->GetLastReadIndex(), k + 5);
    uint32_t wanted = 0;
    EXPECT_TRUE(channel->NeedGetNearestKeyframeIndex(&wanted));
    // A read index outside the window gives 0 without moving.
    channel->ClearKeyFrameFlag();
    EXPECT_EQ(0, channel->UpdateBitField(0, 321, k + 10, 3199 + k + 10, true, false));
    EXPECT_TRUE(events.take().empty());  // no key frame served since the flag was cleared
}

TEST_F(ChannelRing, MetaDataStoreAndRead) {
    auto channel = makeChannel();
    uint8_t out[400];
    int32_t len = 0;
    EXPECT_EQ(-1, channel->SetMetaData(nullptr, &len));
    len = 0;
    uint8_t some[300];
    std::memset(some, 'm', sizeof some);
    EXPECT_EQ(-1, channel->SetMetaData(some, &len));
    len = -7;
    EXPECT_EQ(-1, channel->SetMetaData(some, &len));
    EXPECT_EQ(0, channel->GetMetaData(out, &(len = 400)));  // nothing stored
    len = 300;
    EXPECT_EQ(0, channel->SetMetaData(some, &len));
    EXPECT_TRUE(channel->HasBuffer());
    len = 100;
    EXPECT_EQ(-2, channel->GetMetaData(out, &len));
    EXPECT_EQ(300, len);
    EXPECT_EQ(-1, channel->GetMetaData(nullptr, &len));
    len = 400;
    EXPECT_EQ(300, channel->GetMetaData(out, &len));
    EXPECT_EQ(0, std::memcmp(out, some, 300));
    len = -1;
    EXPECT_EQ(0, channel->SetMetaData(nullptr, &len));
    EXPECT_EQ(-1, channel->GetMetaDataLen());
    EXPECT_EQ(0, channel->GetMetaData(out, &(len = 400)));
}

TEST_F(ChannelRing, MetaDataRates) {
    struct Case {
        std::vector<std::pair<std::string, double>> numbers;
        uint32_t rate;
    };
    const Case cases[] = {
        {{}, 150000},
        {{{"videodatarate", 1000}, {"audiodatarate", 64}}, 136192},  // (1000 + 64) * 1024 / 8
        {{{"audiodatarate", 64}}, 37500},                            // below the floor
        {{{"videodatarate", -5}}, 150000},
        {{{"videodatarate", -1e300}}, 150000},  // once converted to int64_t unclamped
        {{{"videodatarate", 1e300}, {"audiodatarate", 1e300}}, 2147483647u},
        {{{"videodatarate", std::nan("")}}, 150000},
    };
    for (const Case& c : cases) {
        auto channel = makeChannel();
        std::string meta = testsupport::metaDataTag(c.numbers);
        int32_t len = int32_t(meta.size());
        ASSERT_EQ(0, channel->SetMetaData(reinterpret_cast<const uint8_t*>(meta.data()), &len));
        EXPECT_EQ(c.rate, channel->GetRate());
    }
    // The clip's own header carries the encoder's rates.
    auto channel = makeChannel();
    startStream(*channel, 1, 0, 100);
    EXPECT_GE(channel->GetRate(), 37500u);
}

TEST_F(ChannelRing, MetaDataIsServedBeforeThePieces) {
    CChannelMgr mgr;
    mgr.CreateChannel(hash, "http://live.example/a.flv", "tag");
    mgr.SetChannelState(hash, 1);
    std::vector<uint8_t> buffer(kLivePieceSize * 2);
    int32_t len = int32_t(buffer.size()), index = 0;
    EXPECT_EQ(0, mgr.ReadMetaData(hash, buffer.data(), &len));  // not started
    EXPECT_EQ(0, mgr.ReadData(hash, buffer.data(), &len, &index));

    const auto& c = clip();
    std::string header = c.header();
    int32_t hl = int32_t(header.size());
    ASSERT_LE(hl, kLivePieceSize * 2);
    mgr.SetMetaData(hash, reinterpret_cast<const uint8_t*>(header.data()), &hl);
    int32_t max = 350;
    mgr.SetMaxIdx(hash, &max);
    ASSERT_EQ(1, mgr.UpdateBitField(hash, 0, 42, 0, max, true, true));
    int k = 0;
    while (c.keyFrameIn(k) < 0) ++k;
    mgr.SetNearestKeyframeIndex(hash, k);
    for (int i = k; i < k + 3; ++i) {
        std::string piece = c.piece(i);
        auto sha = c.sha1(i);
        ASSERT_TRUE(mgr.WritePiece(hash, i, sha.data(), reinterpret_cast<const uint8_t*>(piece.data())));
    }
    len = int32_t(buffer.size());
    ASSERT_EQ(hl, mgr.ReadMetaData(hash, buffer.data(), &len));
    std::string played(reinterpret_cast<char*>(buffer.data()), size_t(hl));
    for (;;) {
        len = int32_t(buffer.size());
        int32_t n = mgr.ReadData(hash, buffer.data(), &len, &index);
        if (n <= 0) break;
        played.append(reinterpret_cast<char*>(buffer.data()), size_t(n));
    }
    EXPECT_TRUE(header + c.bytesFrom(k, k + 2) == played) << played.size();
    EXPECT_EQ("FLV", played.substr(0, 3));
}

// A player that reads slower than pieces arrive, while the window moves under it, still gets
// every byte in stream order.
TEST_F(ChannelRing, SlowPlayerKeepsByteOrderWhileWritersMoveTheWindow) {
    auto channel = makeChannel();
    startStream(*channel, 77, 0, 350);
    const auto& c = clip();
    int first = 0;
    while (c.keyFrameIn(first) < 0) ++first;
    channel->SetNearestKeyframeIndex(first);
    const int last = first + 4500;  // more than one ring

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = first; i <= last && !stop; ++i) {
            // Move the window on as a CDN does, never past the player. (Index start + 3200 shares
            // the slot of the start, so writing it would evict a piece the player still needs.)
            for (;;) {
                int32_t start = channel->GetStartIndex();
                if (i - start < 3200) break;
                int32_t reading = channel->GetLastReadIndex();
                int32_t target = std::min(i - 3199, reading);
                if (target > start) {
                    channel->UpdateBitField(0, 77, target, i, true, false);
                    continue;
                }
                if (stop) return;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            writeClipPiece(*channel, i);
        }
    });
    std::string read;
    std::vector<uint8_t> buffer(kLivePieceSize);
    int32_t index = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (index < last && std::chrono::steady_clock::now() < deadline) {
        int32_t n = channel->ReadPiece(buffer.data(), &index);
        if (n > 0)
            read.append(reinterpret_cast<char*>(buffer.data()), size_t(n));
        else
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        if (read.size() % (kLivePieceSize * 64) < size_t(kLivePieceSize))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the slow player
    }
    stop = true;
    writer.join();
    EXPECT_EQ(last, index);
    EXPECT_TRUE(read == c.bytesFrom(first, last)) << "byte order broken, " << read.size() << " bytes read";
    EXPECT_TRUE(events.take().empty());
}

}  // namespace
