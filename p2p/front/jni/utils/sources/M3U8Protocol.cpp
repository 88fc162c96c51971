#include "p2p/front/jni/utils/sources/M3U8Protocol.h"

#include <event2/buffer.h>

#include <vector>

#include "p2p/front/jni/utils/sources/StreamCdns.h"
#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"

namespace front {

std::unique_ptr<M3U8Protocol> M3U8Protocol::create(LibEventTaskScheduler& scheduler, TransferEngine& engine,
                                                   const std::string& playlistUrl,
                                                   std::shared_ptr<StreamCdns> playInfo,
                                                   SegmentEntryFn onEntry, Timing timing) {
  if (playlistUrl.empty()) return nullptr;
  std::unique_ptr<M3U8Protocol> p(
      new M3U8Protocol(scheduler, engine, playlistUrl, std::move(playInfo), std::move(onEntry), timing));
  p->fetch();
  return p;
}

M3U8Protocol::M3U8Protocol(LibEventTaskScheduler& scheduler, TransferEngine& engine, const std::string& playlistUrl,
                           std::shared_ptr<StreamCdns> playInfo, SegmentEntryFn onEntry, Timing timing)
    : scheduler_(scheduler), engine_(engine), playInfo_(std::move(playInfo)), onEntry_(std::move(onEntry)),
      timing_(timing) {
  setPlaylistUrl(playlistUrl);
  // The body may not outgrow what the parser accepts.
  record_.maxBody = OwnCdnPlaylistParser::kMaxPlaylistBytes;
}

M3U8Protocol::~M3U8Protocol() {
  if (timer_) scheduler_.unscheduleDelayedTask(timer_);
}

void M3U8Protocol::setPlaylistUrl(const std::string& url) {
  playlistUrl_ = url.find("://") == std::string::npos ? "http://" + url : url;
  size_t slash = playlistUrl_.rfind('/');
  baseUrl_ = playlistUrl_.substr(0, slash + 1).substr(0, 2047);
}

void M3U8Protocol::fetch() {
  timer_ = 0;
  fetches_.fetch_add(1);
  int rc = engine_.startTransfer(
      playlistUrl_, record_,
      [this](TransferRecord* r) {
        std::vector<uint8_t> body(evbuffer_get_length(r->body));
        if (!body.empty()) evbuffer_copyout(r->body, body.data(), body.size());
        if (!handleBody(body.data(), body.size())) handleFailure();
      },
      [this](TransferRecord*) { handleFailure(); });
  if (rc != 0) handleFailure();
}

void M3U8Protocol::fetchTask(void* self) { static_cast<M3U8Protocol*>(self)->fetch(); }

void M3U8Protocol::scheduleFetch(int ms) {
  if (timer_) scheduler_.unscheduleDelayedTask(timer_);
  nextFetchMs_ = ms;
  timer_ = scheduler_.scheduleDelayedTask(int64_t(ms) * 1000, &fetchTask, this);
}

void M3U8Protocol::rotate(int purpose) {
  std::string base;
  if (playInfo_ && playInfo_->nextUrl(purpose, base) == 0) setPlaylistUrl(base + kPlaylistName);
}

bool M3U8Protocol::handleBody(const uint8_t* body, size_t length) {
  if (rotation_ == 2 && playInfo_) playInfo_->resetUseCount(kPurposeFetch);
  if (length > OwnCdnPlaylistParser::kMaxPlaylistBytes) return false;
  std::string text = playlistText(body, length);
  std::vector<TsSegmentEntry> entries;
  int rc = parser_.parse(text, playlistUrl_, entries);
  if (rc != OwnCdnPlaylistParser::kOk) {
    P2PLOG("M3U8Protocol: playlist refused (%d)", rc);
    return false;
  }
  if (!announced_) {
    announced_ = true;
    StatMark_play_fh();
    ClientHooks::dispatchStatusEvent(1);
  }
  const auto& tags = parser_.tags();
  for (const TsSegmentEntry& e : entries)
    if (onEntry_) onEntry_(e, tags.mediaSequence, tags.ownWindow - tags.sourceWindow);

  if (parser_.knownCount() > 0) {
    int64_t last = parser_.lastSequence();
    if (previousLast_ != 0) {
      rotation_ = 3;
      if (last == previousLast_) rotate(kPurposePoll);
      else if (playInfo_) playInfo_->resetUseCount(kPurposePoll);
    }
    previousLast_ = last;
  }
  if (!tags.endList) scheduleFetch(pollDelayMs());
  return true;
}

void M3U8Protocol::handleFailure() {
  failures_.fetch_add(1);
  rotation_ = 2;
  rotate(kPurposeFetch);
  scheduleFetch(pollDelayMs());
}

int M3U8Protocol::pollDelayMs() const {
  // Without a target duration (or with 0) the next fetch would come at once, again and again.
  int duration = parser_.tags().targetDuration;
  return duration > 0 ? duration * timing_.msPerTargetUnit : timing_.retryMs;
}

}  // namespace front
