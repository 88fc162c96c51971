#include "platform/media/VideoView.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace media {

FrameStore::~FrameStore() { av_frame_free(&frame_); }

void FrameStore::update(const AVFrame* frame) {
    if (!frame) return;
    AVFrame* copy = av_frame_alloc();
    if (!copy) return;
    if (av_frame_ref(copy, frame) < 0) {
        av_frame_free(&copy);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    av_frame_free(&frame_);
    frame_ = copy;
    ++serial_;
}

bool FrameStore::lastFrameRGB(int& width, int& height, std::vector<uint8_t>& bytes) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!frame_ || frame_->width <= 0 || frame_->height <= 0) return false;
    const int w = frame_->width, h = frame_->height;
    SwsContext* sws = sws_getContext(w, h, static_cast<AVPixelFormat>(frame_->format), w, h, AV_PIX_FMT_RGB24,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return false;
    bytes.assign(static_cast<size_t>(w) * h * 3, 0);
    uint8_t* dst[4] = {bytes.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 3, 0, 0, 0};
    const int rows = sws_scale(sws, frame_->data, frame_->linesize, 0, h, dst, dstStride);
    sws_freeContext(sws);
    if (rows != h) return false;
    width = w;
    height = h;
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
