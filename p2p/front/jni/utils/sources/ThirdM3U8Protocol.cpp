#include "p2p/front/jni/utils/sources/ThirdM3U8Protocol.h"

#include <event2/buffer.h>

#include <cmath>
#include <vector>

#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/utils/sources/OwnCdnPlaylist.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"

namespace front {
namespace {

int ceilDiv(int total, int duration) { return duration <= 0 ? 1 : (total + duration - 1) / duration; }

}  // namespace

std::unique_ptr<ThirdM3U8Protocol> ThirdM3U8Protocol::create(LibEventTaskScheduler& scheduler, TransferEngine& engine,
                                                             const std::string& streamInfo, SwitchFn sourceSwitch,
                                                             ExternalTiming timing) {
  if (streamInfo.empty()) return nullptr;
  std::unique_ptr<ThirdM3U8Protocol> p(
      new ThirdM3U8Protocol(scheduler, engine, streamInfo, std::move(sourceSwitch), timing));
  p->poll();
  return p;
}

ThirdM3U8Protocol::ThirdM3U8Protocol(LibEventTaskScheduler& scheduler, TransferEngine& engine,
                                     const std::string& streamInfo, SwitchFn sourceSwitch, ExternalTiming timing)
    : scheduler_(scheduler), engine_(engine), sourceSwitch_(std::move(sourceSwitch)), timing_(timing) {
  playlistUrl_ = streamInfo.find("http://") == std::string::npos ? "http://" + streamInfo : streamInfo;
  baseUrl_ = playlistUrl_.substr(0, playlistUrl_.rfind('/') + 1).substr(0, 2047);
  // The body may not outgrow what the reader accepts.
  record_.maxBody = ExternalPlaylist::kMaxBytes;
}

ThirdM3U8Protocol::~ThirdM3U8Protocol() {
  if (timer_) scheduler_.unscheduleDelayedTask(timer_);
}

void ThirdM3U8Protocol::pollTask(void* self) { static_cast<ThirdM3U8Protocol*>(self)->poll(); }

void ThirdM3U8Protocol::schedulePoll() {
  if (timer_) scheduler_.unscheduleDelayedTask(timer_);
  timer_ = scheduler_.scheduleDelayedTask(int64_t(timing_.pollMs) * 1000, &pollTask, this);
}

void ThirdM3U8Protocol::poll() {
  timer_ = 0;
  if (!polling_) return;
  ++polls_;
  int rc = engine_.startTransfer(
      playlistUrl_, record_,
      [this](TransferRecord* r) {
        std::vector<uint8_t> body(evbuffer_get_length(r->body));
        if (!body.empty()) evbuffer_copyout(r->body, body.data(), body.size());
        handleBody(body.data(), body.size());
      },
      [this](TransferRecord*) { handleFailure(); });
  if (rc != 0) handleFailure();
}

void ThirdM3U8Protocol::handleFailure() {
  ++failures_;
  if (failures_ > failureLimit_) {
    P2PLOG("ThirdM3U8Protocol: %d failed polls in a row, giving up", failures_);
    polling_ = false;
    if (sourceSwitch_) sourceSwitch_(kSwitchReason);
    return;
  }
  schedulePoll();
}

void ThirdM3U8Protocol::handleBody(const uint8_t* body, size_t length) {
  ExternalPlaylist list;
  int rc = OwnCdnPlaylistParser::kNotPlaylist;
  if (length > 3 && length <= ExternalPlaylist::kMaxBytes)
    rc = readExternalPlaylist(playlistText(body, length), playlistUrl_, urlKind_, list);
  if (rc != OwnCdnPlaylistParser::kOk) {
    if (rc != OwnCdnPlaylistParser::kNotPlaylist) P2PLOG("ThirdM3U8Protocol: playlist refused (%d)", rc);
    failures_ = 0;
    handleFailure();
    return;
  }
  failures_ = 0;
  if (!announced_) {
    announced_ = true;
    StatMark_play_fh();
    ClientHooks::dispatchStatusEvent(1);
  }

  if (list.targetDuration >= 0) {
    targetDuration_ = list.targetDuration;
    startWindow_ = ceilDiv(90, targetDuration_);
    failureLimit_ = ceilDiv(40, targetDuration_);
  }
  if (list.mediaSequence >= 0) mediaSequence_ = list.mediaSequence;
  if (list.endList) endList_ = true;

  const int64_t skip = firstPlaylist_ ? 0 : std::max<int64_t>(0, lastSequence_ + 1 - mediaSequence_);
  std::vector<Segment> fresh;
  for (size_t i = size_t(std::min<int64_t>(skip, int64_t(list.segments.size()))); i < list.segments.size(); ++i)
    fresh.push_back({mediaSequence_ + int64_t(i), std::move(list.segments[i])});

  if (firstPlaylist_) {
    size_t window = size_t(startWindow_);
    if (fresh.size() > window) {
      const int count = int(fresh.size());
      const int average = int(std::ceil(list.totalDuration)) / count;
      if (count > 10 && average < targetDuration_ / 3.0) window = 10;
      if (fresh.size() > window) fresh.erase(fresh.begin(), fresh.end() - std::ptrdiff_t(window));
    }
    firstPlaylist_ = false;
  }
  if (!list.segments.empty()) lastSequence_ = mediaSequence_ + int64_t(list.segments.size()) - 1;
  for (Segment& s : fresh) queue(std::move(s));
  if (!fresh.empty()) feedConsumer();
  if (!endList_) schedulePoll();
}

void ThirdM3U8Protocol::queue(Segment segment) {
  if (queue_.size() >= kMaxQueued) {
    queue_.pop_front();
    ++dropped_;
  }
  queue_.push_back(std::move(segment));
}

void ThirdM3U8Protocol::feedConsumer() {
  while (requests_ > 0 && !queue_.empty() && consumer_) {
    Segment s = std::move(queue_.front());
    queue_.pop_front();
    --requests_;
    consumer_(s.url);
  }
}

void ThirdM3U8Protocol::nextSegment(Consumer consumer) {
  if (!queue_.empty()) {
    Segment s = std::move(queue_.front());
    queue_.pop_front();
    consumer(s.url);
    return;
  }
  consumer_ = std::move(consumer);
  ++requests_;
}

}  // namespace front
