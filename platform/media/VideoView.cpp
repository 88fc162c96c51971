/*
 * Keeps the newest decoded picture as a frame reference and converts it to RGB24 or opaque
 * 0xAARRGGBB words. update() swaps the picture in and raises the serial; once lastFramePacked()
 * has been called, it also packs each new picture beforehand. mutex_ guards the picture, serial,
 * packed copy and the readers' converter, while packMutex_ guards the storing thread's converter
 * and is released before mutex_ is taken again.
 */
#include "platform/media/VideoView.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace media {

FrameStore::~FrameStore() {
    av_frame_free(&frame_);
    sws_freeContext(storeConverter_);
    sws_freeContext(readConverter_);
}

bool FrameStore::toRGB(const AVFrame* frame, SwsContext*& converter, std::vector<uint8_t>& bytes) {
    if (!frame || frame->width <= 0 || frame->height <= 0) return false;
    const int w = frame->width, h = frame->height;
    // Reuses the context while size and format match; otherwise the old one is freed, so converter
    // must take the returned pointer, even a null one.
    converter = sws_getCachedContext(converter, w, h, static_cast<AVPixelFormat>(frame->format), w, h, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!converter) return false;
    bytes.assign(static_cast<size_t>(w) * h * 3, 0);
    uint8_t* dst[4] = {bytes.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 3, 0, 0, 0};
    return sws_scale(converter, frame->data, frame->linesize, 0, h, dst, dstStride) == h;
}

std::shared_ptr<PackedPicture> FrameStore::pack(const AVFrame* frame, SwsContext*& converter, uint64_t serial) {
    std::vector<uint8_t> rgb;
    if (!toRGB(frame, converter, rgb)) return nullptr;
    auto out = std::make_shared<PackedPicture>();
    out->width = frame->width;
    out->height = frame->height;
    out->serial = serial;
    const size_t n = static_cast<size_t>(frame->width) * frame->height;
    out->words.resize(n);
    // Bytes 255, 128, 0 become 0xffff8000; with alpha fixed at ff, premultiplying would change
    // nothing.
    for (size_t i = 0; i < n; ++i)
        out->words[i] = 0xff000000u | (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    return out;
}

void FrameStore::update(const AVFrame* frame) {
    if (!frame) return;
    AVFrame* copy = av_frame_alloc();
    if (!copy) return;
    if (av_frame_ref(copy, frame) < 0) {
        av_frame_free(&copy);
        return;
    }
    bool wanted = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted = packWanted_;
    }
    // Packed before it is published, so a reader that sees the new serial finds its picture.
    std::shared_ptr<PackedPicture> picture;
    // Converts outside mutex_, so readers can still fetch the previous picture meanwhile; serial 0
    // is a placeholder until the swap below.
    if (wanted) {
        std::lock_guard<std::mutex> packing(packMutex_);
        picture = pack(frame, storeConverter_, 0);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    av_frame_free(&frame_);
    frame_ = copy;
    ++serial_;
    // If packing failed, packed_ keeps its older serial and lastFramePacked() converts on demand.
    if (picture) {
        picture->serial = serial_;
        packed_ = std::move(picture);
    }
}

std::shared_ptr<const PackedPicture> FrameStore::lastFramePacked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set even when no picture exists yet, so that the first one stored afterwards is packed by
    // update().
    packWanted_ = true;
    if (!frame_) return nullptr;
    if (!packed_ || packed_->serial != serial_) {
        // Not packed yet (the first ask, or stored before packing was wanted): packed here.
        if (auto picture = pack(frame_, readConverter_, serial_)) packed_ = std::move(picture);
        else return nullptr;
    }
    return packed_;
}

bool FrameStore::lastFrameRGB(int& width, int& height, std::vector<uint8_t>& bytes) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A null frame_ fails inside toRGB, leaving width, height and bytes untouched.
    if (!toRGB(frame_, readConverter_, bytes)) return false;
    width = frame_->width;
    height = frame_->height;
    return true;
}

uint64_t FrameStore::serial() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serial_;
}

void FrameStore::size(int& width, int& height) const {
    std::lock_guard<std::mutex> lock(mutex_);
    width = frame_ ? frame_->width : 0;
    height = frame_ ? frame_->height : 0;
}

}  // namespace media
