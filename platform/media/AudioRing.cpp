#include "platform/media/AudioRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {

namespace {
class RealClock : public base::Clock {
public:
    int64_t nowMs() const override { return base::monotonicMs(); }
};
}  // namespace

AudioRing::AudioRing(int rate, int channels, double capacitySec, std::shared_ptr<base::Clock> clock)
    : rate_(std::max(rate, 1)),
      channels_(std::max(channels, 1)),
      capacity_(std::max<size_t>(4096, static_cast<size_t>(capacitySec * rate_ * channels_ * 2))),
      clock_(clock ? std::move(clock) : std::make_shared<RealClock>()) {}

bool AudioRing::write(const uint8_t* pcm, size_t bytes, double pts) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!std::isnan(pts)) marks_.push_back({written_, pts});
    while (bytes > 0) {
        space_.wait(lock, [&] { return cancelled_ || bytes_.size() < capacity_; });
        if (cancelled_) return false;
        const size_t n = std::min(bytes, capacity_ - bytes_.size());
        bytes_.insert(bytes_.end(), pcm, pcm + n);
        pcm += n;
        bytes -= n;
        written_ += static_cast<int64_t>(n);
    }
    return true;
}

double AudioRing::ptsAtLocked(int64_t position) const {
    const Mark* mark = nullptr;
    for (const Mark& m : marks_) {
        if (m.position > position) break;
        mark = &m;
    }
    if (!mark) return lastPts_;
    return mark->pts + static_cast<double>(position - mark->position) / static_cast<double>(bytesPerSecond());
}

void AudioRing::pull(uint8_t* out, size_t bytes, double volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    if (running_) n = std::min(bytes, bytes_.size()) & ~static_cast<size_t>(2 * channels_ - 1);
    if (n > 0) {
        heardPts_ = ptsAtLocked(readPos_);
        heardSpanSec_ = static_cast<double>(n) / static_cast<double>(bytesPerSecond());
        heardAtMs_ = clock_->nowMs();
        heard_ = true;
        const double gain = std::clamp(volume, 0.0, 1.0);
        for (size_t i = 0; i + 1 < n; i += 2) {
            const auto sample = static_cast<int16_t>(static_cast<uint16_t>(bytes_[i] | (bytes_[i + 1] << 8)));
            const auto scaled = static_cast<int16_t>(std::lround(sample * gain));
            out[i] = static_cast<uint8_t>(scaled & 0xff);
            out[i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(scaled) >> 8) & 0xff);
        }
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
        pulled_ += static_cast<int64_t>(n);
        readPos_ += static_cast<int64_t>(n);
        lastPts_ = ptsAtLocked(readPos_);
        while (marks_.size() > 1 && marks_[1].position <= readPos_) marks_.pop_front();
        space_.notify_all();
        starved_ = false;
    } else if (heard_) {
        // Nothing new is heard: the clock stops at the end of what was; ran dry while
        // playing, it has nothing to tell until samples come again.
        heardPts_ += std::min(heardSpanSec_, static_cast<double>(clock_->nowMs() - heardAtMs_) / 1000.0);
        heardSpanSec_ = 0;
        heardAtMs_ = clock_->nowMs();
        starved_ = running_;
    }
    std::memset(out + n, 0, bytes - n);
}

void AudioRing::setRunning(bool running) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = running;
}

bool AudioRing::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

double AudioRing::clock() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!heard_ || starved_) return NAN;
    const double since = static_cast<double>(clock_->nowMs() - heardAtMs_) / 1000.0;
    return heardPts_ + std::clamp(since, 0.0, heardSpanSec_);
}

void AudioRing::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_.clear();
    marks_.clear();
    readPos_ = written_;
    heard_ = false;
    space_.notify_all();
}

void AudioRing::cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    space_.notify_all();
}

size_t AudioRing::queuedBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size();
}

int64_t AudioRing::pulledBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pulled_;
}

AvDecision avDecide(double framePts, double audioClock, double lateSec, double jumpSec) {
    if (std::isnan(framePts) || std::isnan(audioClock)) return {AvAction::Show};
    const double ahead = framePts - audioClock;
    if (ahead > jumpSec || ahead < -jumpSec) return {AvAction::Show};
    if (ahead > 0.002) return {AvAction::Wait, std::min(ahead, 0.01)};
    if (ahead < -lateSec) return {AvAction::Drop};
    return {AvAction::Show};
}

}  // namespace media
