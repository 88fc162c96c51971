#include "p2p/front/jni/utils/sources/M3u8TSSource.h"

#include <algorithm>
#include <cstring>

#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"

namespace front {

// --- the chunk chain ---

std::unique_ptr<ChunkChain::Chunk> ChunkChain::takeChunkLocked() {
  std::unique_ptr<Chunk> c;
  if (chain_.size() >= maxChunks_) {
    // The reader is this far behind: the oldest chunk goes, unread bytes and all.
    c = std::move(chain_.front());
    chain_.pop_front();
    size_t unread = c->fill - c->readPos;
    buffered_ -= unread;
    ++droppedChunks_;
    droppedBytes_ += unread;
  } else if (!spare_.empty()) {
    c = std::move(spare_.back());
    spare_.pop_back();
  } else {
    c = std::make_unique<Chunk>();
    c->data.resize(kChunkBytes);
  }
  c->fill = 0;
  c->readPos = 0;
  return c;
}

void ChunkChain::append(const uint8_t* data, size_t length) {
  std::lock_guard<std::mutex> g(lock_);
  appended_ += length;
  while (length > 0) {
    if (chain_.empty() || chain_.back()->fill == kChunkBytes) chain_.push_back(takeChunkLocked());
    Chunk& c = *chain_.back();
    size_t n = std::min(length, kChunkBytes - c.fill);
    std::memcpy(c.data.data() + c.fill, data, n);
    c.fill += n;
    buffered_ += n;
    data += n;
    length -= n;
  }
}

size_t ChunkChain::read(uint8_t* out, size_t n) {
  std::lock_guard<std::mutex> g(lock_);
  if (n == 0 || buffered_ < n) return 0;
  size_t done = 0;
  while (done < n) {
    Chunk& c = *chain_.front();
    size_t take = std::min(n - done, c.fill - c.readPos);
    std::memcpy(out + done, c.data.data() + c.readPos, take);
    c.readPos += take;
    done += take;
    if (c.readPos == kChunkBytes) {
      std::unique_ptr<Chunk> used = std::move(chain_.front());
      chain_.pop_front();
      if (spare_.size() < kMaxSpare) spare_.push_back(std::move(used));
    }
  }
  buffered_ -= n;
  return n;
}

size_t ChunkChain::buffered() const {
  std::lock_guard<std::mutex> g(lock_);
  return buffered_;
}

size_t ChunkChain::chunks() const {
  std::lock_guard<std::mutex> g(lock_);
  return chain_.size() + spare_.size();
}

uint64_t ChunkChain::droppedChunks() const {
  std::lock_guard<std::mutex> g(lock_);
  return droppedChunks_;
}

uint64_t ChunkChain::appendedBytes() const {
  std::lock_guard<std::mutex> g(lock_);
  return appended_;
}

uint64_t ChunkChain::droppedBytes() const {
  std::lock_guard<std::mutex> g(lock_);
  return droppedBytes_;
}

// --- the segment source ---

std::atomic<int> M3u8TSSource::instances_{0};

std::unique_ptr<M3u8TSSource> M3u8TSSource::create(LibEventTaskScheduler& scheduler, TransferEngine& engine,
                                                   ThirdM3U8Protocol& protocol, ChunkChain& chain,
                                                   SwitchFn sourceSwitch, ExternalTiming timing) {
  int none = 0;
  if (!instances_.compare_exchange_strong(none, 1)) return nullptr;
  std::unique_ptr<M3u8TSSource> s(
      new M3u8TSSource(scheduler, engine, protocol, chain, std::move(sourceSwitch), timing));
  s->ask();
  return s;
}

M3u8TSSource::M3u8TSSource(LibEventTaskScheduler& scheduler, TransferEngine& engine, ThirdM3U8Protocol& protocol,
                           ChunkChain& chain, SwitchFn sourceSwitch, ExternalTiming timing)
    : scheduler_(scheduler),
      engine_(engine),
      protocol_(protocol),
      chain_(chain),
      sourceSwitch_(std::move(sourceSwitch)),
      timing_(timing) {
  record_.owner = this;
}

M3u8TSSource::~M3u8TSSource() {
  if (retry_) scheduler_.unscheduleDelayedTask(retry_);
  instances_.store(0);
}

void M3u8TSSource::askTask(void* self) {
  auto* s = static_cast<M3u8TSSource*>(self);
  s->retry_ = 0;
  s->ask();
}

void M3u8TSSource::scheduleAsk(int ms) {
  if (retry_) scheduler_.unscheduleDelayedTask(retry_);
  retry_ = scheduler_.scheduleDelayedTask(int64_t(ms) * 1000, &askTask, this);
}

void M3u8TSSource::ask() {
  protocol_.nextSegment([this](const std::string& url) { segmentUrl(url); });
}

void M3u8TSSource::segmentUrl(const std::string& url) {
  int rc = engine_.startTransfer(
      url, record_, &onBytes, [this](TransferRecord*) { done(true); }, [this](TransferRecord*) { done(false); });
  if (rc != 0) done(false);  // only schedules the next ask
}

size_t M3u8TSSource::onBytes(char* data, size_t size, size_t nmemb, void* userdata) {
  auto* record = static_cast<TransferRecord*>(userdata);
  auto* self = static_cast<M3u8TSSource*>(record->owner);
  size_t n = size * nmemb;
  StatAdd_xcdb(int32_t(n));
  if (self->firstBytes_) {
    self->firstBytes_ = false;
    ClientHooks::dispatchStatusEvent(2);
  }
  self->chain_.append(reinterpret_cast<const uint8_t*>(data), n);
  self->received_.fetch_add(n);
  return n;
}

void M3u8TSSource::done(bool ok) {
  if (ok) {
    failures_.store(0);
    completed_.fetch_add(1);
    scheduleAsk(0);
    return;
  }
  int failures = failures_.fetch_add(1) + 1;
  if (failures > kMaxFailures) {
    P2PLOG("M3u8TSSource: %d failed segments in a row, giving up", failures);
    gaveUp_.store(true);
    if (sourceSwitch_) sourceSwitch_(kSwitchReason);
    return;
  }
  scheduleAsk(timing_.segmentRetryMs);
}

}  // namespace front
