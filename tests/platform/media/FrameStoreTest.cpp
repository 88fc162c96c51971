// The last decoded picture as the renderer reads it: packed words equal to the converted rows,
// packed by the storing thread once a reader asked for them, and kept by a reader across a
// newer picture.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/media/VideoView.h"

namespace media {
namespace {

AVFrame* yuvFrame(int w, int h, uint8_t luma) {
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f, 0) < 0) return f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t(luma + x + y);
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < h / 2; ++y)
            for (int x = 0; x < w / 2; ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(100 + p * 20 + x);
    return f;
}

std::vector<uint32_t> packedFromRGB(const FrameStore& store) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(store.lastFrameRGB(w, h, rgb));
    std::vector<uint32_t> words((size_t)w * h);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = 0xff000000u | (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    return words;
}

TEST(FrameStoreTest, PackedPicturesMatchTheConvertedRowsBeforeAndAfterTheStoringThreadPacks) {
    FrameStore store;
    EXPECT_EQ(store.lastFramePacked(), nullptr);

    AVFrame* first = yuvFrame(32, 18, 16);
    store.update(first);  // nobody asked yet: the reader packs it
    auto a = store.lastFramePacked();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 32);
    EXPECT_EQ(a->height, 18);
    EXPECT_EQ(a->serial, store.serial());
    EXPECT_EQ(a->words, packedFromRGB(store));
    EXPECT_EQ(store.lastFramePacked(), a) << "the same picture is not packed twice";

    // Stored from another thread once packing is wanted: the picture is there with its serial.
    AVFrame* second = yuvFrame(48, 24, 60);
    std::thread decoder([&] { store.update(second); });
    decoder.join();
    auto b = store.lastFramePacked();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->serial, store.serial());
    EXPECT_EQ(b->width, 48);
    EXPECT_EQ(b->words, packedFromRGB(store));
    // The reader's older picture stays whole.
    EXPECT_EQ(a->width, 32);
    EXPECT_EQ(a->words.size(), 32u * 18u);
    av_frame_free(&first);
    av_frame_free(&second);
}

}  // namespace
}  // namespace media
