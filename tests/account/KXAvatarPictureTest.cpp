// The avatar picture's header sizes and bounds, the fitted thumbnail, the JPEG and the
// Base64 lines, against bytes written out by hand.
#include "account/KXAvatarPicture.h"

#include <gtest/gtest.h>

#include "app/ui/CommonFunc.h"
#include "platform/ui/render/PictureLoader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds just the first 24 bytes of a PNG: the signature, the IHDR length (13) and type, then
// width and height, most significant byte first. A width of 400 becomes 00 00 01 90. No pixel data
// follows, so the result has a size but no picture.
Bytes pngHeader(uint32_t w, uint32_t h) {
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
    return b;
}

// SOI, an APP0 segment, then a baseline frame header of the given size.
Bytes jpegHeader(uint16_t w, uint16_t h) {
    // A segment length counts its own two bytes: 00 06 covers itself and "JFIF". The two FF after
    // it are fill, which a reader must skip before the FF C0 marker. In the frame header the
    // height comes before the width.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F', 0xFF, 0xFF,
               0xFF, 0xC0, 0x00, 0x0B, 0x08, static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h),
               static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w), 0x01, 0x01, 0x11, 0x00};
    return b;
}

TEST(KXAvatarPicture, HeaderSizesAreReadOrRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        int width, height;  // 0: no size
    };
    // GIF stores its sides low byte first: 40 01 is 0x0140, or 320, and F0 00 is 240.
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xF0, 0x00};
    Bytes truncatedJpeg = jpegHeader(640, 480);
    // 18 bytes end after the high byte of the height, so the frame marker is found but the size is
    // incomplete.
    truncatedJpeg.resize(18);
    // The segment claims 0x4000 (16384) bytes while only one follows its length field.
    Bytes lengthPastEnd = {0xFF, 0xD8, 0xFF, 0xE1, 0x40, 0x00, 0x01};
    // Cut to 20 bytes below: 16 up to the end of "IHDR" plus the four of the width, which leaves
    // no height.
    const Bytes onePixel = pngHeader(1, 1);
    const Case cases[] = {
        {"png", pngHeader(400, 300), 400, 300},
        {"gif", gif, 320, 240},
        {"jpeg after an app segment and fill bytes", jpegHeader(640, 480), 640, 480},
        {"jpeg cut inside the frame header", truncatedJpeg, 0, 0},
        {"jpeg segment longer than the data", lengthPastEnd, 0, 0},
        {"jpeg scan before a frame", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02}, 0, 0},
        {"png cut before its size", Bytes(onePixel.begin(), onePixel.begin() + 20), 0, 0},
        {"text", {'h', 'i'}, 0, 0},
        {"nothing", {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto size = KXAvatarPicture::headerSize(c.bytes);
        if (c.width == 0) {
            EXPECT_FALSE(size);
        } else {
            // An assertion, since the lines below dereference the optional.
            ASSERT_TRUE(size);
            EXPECT_EQ(size->width, c.width);
            EXPECT_EQ(size->height, c.height);
        }
    }
}

TEST(KXAvatarPicture, BoundsOnSidesPixelsAndBytes) {
    // Exactly 16,000,000 pixels is still accepted; 4001 by 4000 adds 4,000 and is refused.
    EXPECT_TRUE(KXAvatarPicture::withinBounds(pngHeader(4000, 4000)));
    EXPECT_FALSE(KXAvatarPicture::withinBounds(pngHeader(4001, 4000)));  // more than 16 million pixels
    // Only 81,930 pixels, so it is the limit on a single side that refuses this one.
    EXPECT_FALSE(KXAvatarPicture::withinBounds(pngHeader(8193, 10)));
    EXPECT_FALSE(KXAvatarPicture::withinBounds(pngHeader(0, 10)));
    // 0x80000000 is one more than a signed 32-bit int can hold, so a size converted without a
    // check could turn negative and slip under the upper limits.
    EXPECT_FALSE(KXAvatarPicture::withinBounds(pngHeader(0x80000000u, 1)));
    Bytes big = jpegHeader(10, 10);
    // The header still gives a valid 10 by 10 size, so the byte count alone causes the refusal.
    big.resize(KXAvatarPicture::kMaxBytes + 1);
    EXPECT_FALSE(KXAvatarPicture::withinBounds(big));
    EXPECT_FALSE(KXAvatarPicture::decode(pngHeader(10, 10)));  // a header alone does not decode
}

TEST(KXAvatarPicture, ThumbnailFitsTheWholePictureWithClearMargins) {
    ui::render::Bitmap tall(50, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 50; ++x) tall.set(x, y, {0, 200, 0, 255});
    // The width would allow a scale of 2 and the height only 0.5; the smaller one applies, so
    // nothing is cropped.
    auto thumb = KXAvatarPicture::thumbnail(tall, 100, 100);
    ASSERT_EQ(thumb.width(), 100);
    ASSERT_EQ(thumb.height(), 100);
    // 25 wide and 100 high, centred: columns 37.5 to 62.5.
    EXPECT_EQ(thumb.at(10, 50).a, 0);
    EXPECT_EQ(thumb.at(90, 50).a, 0);
    // The first and last rows are fully opaque, so there is no margin above or below and no
    // blending at those edges.
    EXPECT_EQ(thumb.at(50, 0), (ui::render::Rgba{0, 200, 0, 255}));
    EXPECT_EQ(thumb.at(50, 99), (ui::render::Rgba{0, 200, 0, 255}));
    EXPECT_GT(thumb.at(37, 50).a, 0);  // the half-covered edge column is half clear
    EXPECT_LT(thumb.at(37, 50).a, 255);

    auto jpeg = KXAvatarPicture::encodeJpeg(thumb);
    ASSERT_FALSE(jpeg.empty());
    EXPECT_LE(jpeg.size(), KXAvatarPicture::kMaxJpegBytes);
    auto back = KXAvatarPicture::decode(jpeg);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 100);
    // JPEG has no alpha channel and is lossy, so the checks on green leave slack around 0 and 200.
    EXPECT_LT(back->at(10, 50).g, 30);  // the clear margin comes out black
    EXPECT_GT(back->at(50, 50).g, 170);
}

TEST(KXAvatarPicture, Base64IsCutIntoLinesOfSixtyFour) {
    EXPECT_EQ(KXAvatarPicture::base64Lines({}), "");
    // FB EF BE is "++++" in Base64.
    Bytes bytes;
    // 16 groups of three bytes make 48 bytes, which encode to exactly 64 characters.
    for (int i = 0; i < 16; ++i) bytes.insert(bytes.end(), {0xFB, 0xEF, 0xBE});
    EXPECT_EQ(KXAvatarPicture::base64Lines(bytes), std::string(64, '+'));  // exactly one line: no ending
    bytes.push_back(0xFB);
    const std::string text = KXAvatarPicture::base64Lines(bytes);
    // The 49th byte, FB, splits into 111110 ("+") and 11 padded to 110000 ("w"), followed by two
    // padding signs. The line break goes between lines, not after the last.
    EXPECT_EQ(text, std::string(64, '+') + "\r\n+w==");
    // The decoder has to accept the line break. A failed decode becomes an empty string, which
    // cannot equal the 49 bytes.
    EXPECT_EQ(CommonFunc::base64Decode(text).value_or(""), std::string(bytes.begin(), bytes.end()));
}

}  // namespace
