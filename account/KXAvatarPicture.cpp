/*
 * Turns the bytes of a picked picture into the text that is sent. The stages are separate
 * functions that the caller chains: decode checks the declared size before it runs the real
 * decoder, thumbnail fits the pixels into a canvas by area averaging, encodeJpeg compresses them
 * through libavcodec, and base64Lines wraps the result as text. They share no state, and refusal
 * or failure comes back as an empty optional, false, null or an empty vector. Pixels travel
 * between stages as premultiplied 0xAARRGGBB words.
 */
#include "account/KXAvatarPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/ui/CommonFunc.h"
#include "platform/ui/render/PictureLoader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace KXAvatarPicture {

namespace {

// Does no bounds check: callers must have made sure that at + bytes does not pass the end. The
// bytes 01 02 give 1 << 8 | 2 = 258.
uint32_t bigEndian(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + i];
    return v;
}

std::optional<PictureSize> pngSize(const std::vector<uint8_t>& b) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // 24 bytes cover the signature (8), the chunk length (4), the type "IHDR" (4), the width (4)
    // and the height (4), so the reads at 16 and 20 stay inside.
    if (b.size() < 24 || std::memcmp(b.data(), kSignature, 8) != 0 || std::memcmp(&b[12], "IHDR", 4) != 0)
        return std::nullopt;
    const uint32_t w = bigEndian(b, 16, 4), h = bigEndian(b, 20, 4);
    // Larger values would not fit the int fields and could turn negative in the cast.
    if (w > INT32_MAX || h > INT32_MAX) return std::nullopt;
    return PictureSize{static_cast<int>(w), static_cast<int>(h)};
}

std::optional<PictureSize> gifSize(const std::vector<uint8_t>& b) {
    if (b.size() < 10 || (std::memcmp(b.data(), "GIF87a", 6) != 0 && std::memcmp(b.data(), "GIF89a", 6) != 0))
        return std::nullopt;
    // GIF stores these low byte first: 2C 01 is 0x2C + 256 = 300.
    return PictureSize{b[6] | b[7] << 8, b[8] | b[9] << 8};
}

// C4, C8 and CC lie inside the start-of-frame range but do not begin a frame; reading a size from
// them would yield unrelated numbers.
bool isStartOfFrame(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments up to the first start-of-frame.
std::optional<PictureSize> jpegSize(const std::vector<uint8_t>& b) {
    if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    size_t at = 2;
    while (at + 1 < b.size()) {
        if (b[at] != 0xFF) return std::nullopt;
        uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        // These markers stand alone. Reading a length after them would take the next marker's
        // bytes for it and lose the segment boundaries.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame header before the data
        if (at + 2 > b.size()) return std::nullopt;
        const uint32_t length = bigEndian(b, at, 2);
        // The length counts its own two bytes, so anything below 2 is malformed. The upper check
        // keeps the reads below and the jump to the next segment within the data.
        if (length < 2 || at + length > b.size()) return std::nullopt;
        if (isStartOfFrame(marker)) {
            // Seven bytes hold the length (2), the sample precision (1), the height (2) and the
            // width (2). Height comes first, hence width at offset 5 and height at offset 3.
            if (length < 7) return std::nullopt;
            return PictureSize{static_cast<int>(bigEndian(b, at + 5, 2)), static_cast<int>(bigEndian(b, at + 3, 2))};
        }
        at += length;
    }
    return std::nullopt;
}

// Straight RGBA of a premultiplied word.
void unpack(uint32_t word, double out[4]) {
    // The order is red, green, blue, alpha. Values are taken as stored, with no division by alpha,
    // so they can be averaged directly.
    out[0] = (word >> 16) & 0xFF;
    out[1] = (word >> 8) & 0xFF;
    out[2] = word & 0xFF;
    out[3] = word >> 24;
}

}  // namespace

std::optional<PictureSize> headerSize(const std::vector<uint8_t>& bytes) {
    if (auto size = pngSize(bytes)) return size;
    if (auto size = gifSize(bytes)) return size;
    return jpegSize(bytes);
}

bool withinBounds(const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > kMaxBytes) return false;
    auto size = headerSize(bytes);
    if (!size || size->width <= 0 || size->height <= 0) return false;
    if (size->width > kMaxSide || size->height > kMaxSide) return false;
    // The pixel limit is tighter than the two side limits together: 4000 × 4000 = 16,000,000
    // passes, while 8192 × 8192 = 67,108,864 does not.
    return static_cast<int64_t>(size->width) * size->height <= kMaxPixels;
}

std::shared_ptr<const ui::render::Bitmap> decode(const std::vector<uint8_t>& bytes) {
    // Checked on the header alone, so an oversized picture is turned away before any pixels are
    // decoded.
    if (!withinBounds(bytes)) return nullptr;
    auto picture = ui::render::PictureLoader::decode(bytes);
    if (!picture || picture->empty()) return nullptr;
    // The pixels must be the picture the header announced, not something larger behind it.
    if (picture->width() > kMaxSide || picture->height() > kMaxSide) return nullptr;
    return picture;
}

ui::render::Bitmap thumbnail(const ui::render::Bitmap& picture, int width, int height) {
    ui::render::Bitmap out(std::max(width, 0), std::max(height, 0));
    if (picture.empty() || out.empty()) return out;
    const double ratio = static_cast<double>(picture.width()) / picture.height();
    double drawW, drawH;
    // A canvas wider in proportion than the picture is limited by height, otherwise by width. For
    // 200 × 100 into 100 × 100 the ratio is 2 and the canvas gives 1, so the picture is drawn 100
    // × 50 with top = 25 and both scales 2.
    if (static_cast<double>(width) / height > ratio) {
        drawH = height;
        drawW = height * ratio;
    } else {
        drawW = width;
        drawH = width / ratio;
    }
    const double left = (width - drawW) / 2, top = (height - drawH) / 2;
    const double scaleX = picture.width() / drawW, scaleY = picture.height() / drawH;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The source area under this pixel, averaged (premultiplied, so edges blend right).
            const double sx0 = (x - left) * scaleX, sx1 = (x + 1 - left) * scaleX;
            const double sy0 = (y - top) * scaleY, sy1 = (y + 1 - top) * scaleY;
            // Floor and ceiling widen the area to whole source pixels and the clamps keep it
            // inside the picture. The weights below undo the widening. Canvas pixels that miss the
            // picture are skipped and stay clear.
            const int ix0 = std::max(0, static_cast<int>(std::floor(sx0)));
            const int ix1 = std::min(picture.width(), std::max(ix0 + 1, static_cast<int>(std::ceil(sx1))));
            const int iy0 = std::max(0, static_cast<int>(std::floor(sy0)));
            const int iy1 = std::min(picture.height(), std::max(iy0 + 1, static_cast<int>(std::ceil(sy1))));
            if (sx1 <= 0 || sy1 <= 0 || sx0 >= picture.width() || sy0 >= picture.height() || ix0 >= ix1 || iy0 >= iy1)
                continue;
            double sum[4] = {0, 0, 0, 0};
            double weight = 0;
            for (int sy = iy0; sy < iy1; ++sy) {
                // The share of this source row that lies in the area. For an area from 1.5 to 3,
                // row 1 counts 0.5 and row 2 counts 1.
                const double wy = std::min<double>(sy + 1, sy1) - std::max<double>(sy, sy0);
                for (int sx = ix0; sx < ix1; ++sx) {
                    const double wx = std::min<double>(sx + 1, sx1) - std::max<double>(sx, sx0);
                    const double w = std::max(0.0, wx) * std::max(0.0, wy);
                    double c[4];
                    unpack(picture.word(sx, sy), c);
                    for (int i = 0; i < 4; ++i) sum[i] += c[i] * w;
                    weight += w;
                }
            }
            // Coverage of the pixel by the picture: partly covered edge pixels are partly clear.
            if (weight <= 0) continue;
            // A full area weighs scaleX * scaleY. With 300 × 200 into 100 × 100 the scale is 3 and
            // top is 16.67, so canvas row 16 covers source rows -2 to 1: weight 3 of 9, and an
            // opaque pixel gets alpha 85. Colour is scaled by the same factor, which keeps the
            // word premultiplied.
            const double cover = std::min(1.0, weight / (scaleX * scaleY));
            auto channel = [&](int i) { return static_cast<uint32_t>(std::lround(std::clamp(sum[i] / weight * cover, 0.0, 255.0))); };
            out.pixels()[static_cast<size_t>(y) * width + x] = channel(3) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
        }
    }
    return out;
}

std::vector<uint8_t> encodeJpeg(const ui::render::Bitmap& picture) {
    std::vector<uint8_t> out;
    if (picture.empty() || picture.width() > kMaxSide || picture.height() > kMaxSide) return out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // Declared before the first goto, because C++ does not allow a jump past an initialisation
    // into its scope. The conversion arrays further down sit in their own block for the same
    // reason.
    SwsContext* sws = nullptr;
    if (!ctx || !frame || !packet) goto done;
    ctx->width = picture.width();
    ctx->height = picture.height();
    // Full-range YUV without chroma subsampling, so each pixel keeps its own colour.
    ctx->pix_fmt = AV_PIX_FMT_YUVJ444P;
    ctx->time_base = {1, 25};
    // The best quality the encoder offers (quantiser 1 everywhere).
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA;
    ctx->qmin = ctx->qmax = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0) goto done;
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
    if (av_frame_get_buffer(frame, 0) < 0) goto done;
    sws = sws_getContext(ctx->width, ctx->height, AV_PIX_FMT_BGRA, ctx->width, ctx->height, ctx->pix_fmt, SWS_BICUBIC,
                         nullptr, nullptr, nullptr);
    if (!sws) goto done;
    {
        // Premultiplied 0xAARRGGBB words are B, G, R, A bytes in memory: the colour over black.
        const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(picture.pixels().data()), nullptr, nullptr, nullptr};
        const int stride[4] = {picture.width() * 4, 0, 0, 0};
        sws_scale(sws, src, stride, 0, ctx->height, frame->data, frame->linesize);
    }
    frame->quality = ctx->global_quality;
    frame->pict_type = AV_PICTURE_TYPE_I;
    // The null frame tells the encoder that no more input follows, so it hands out what it holds
    // and the receive loop below comes to an end.
    if (avcodec_send_frame(ctx, frame) < 0 || avcodec_send_frame(ctx, nullptr) < 0) goto done;
    while (avcodec_receive_packet(ctx, packet) == 0) {
        if (out.size() + static_cast<size_t>(packet->size) > kMaxJpegBytes) {
            // A truncated JPEG would be useless, so an oversized result is dropped whole and reads
            // as failure to the caller.
            out.clear();
            av_packet_unref(packet);
            break;
        }
        out.insert(out.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
// Success and failure both end here. The free functions accept null, so it does not matter how far
// the set-up got.
done:
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

std::string base64Lines(const std::vector<uint8_t>& bytes) {
    const std::string flat = CommonFunc::base64Encode(std::string(bytes.begin(), bytes.end()));
    std::string out;
    out.reserve(flat.size() + flat.size() / 64 * 2);
    for (size_t at = 0; at < flat.size(); at += 64) {
        // The break goes before each line but the first, so the text does not end in one. 100
        // bytes give 136 characters, split 64, 64 and 8 with two breaks: 140 in all, the amount
        // reserved above.
        if (at) out += "\r\n";
        out += flat.substr(at, 64);
    }
    return out;
}

}  // namespace KXAvatarPicture
