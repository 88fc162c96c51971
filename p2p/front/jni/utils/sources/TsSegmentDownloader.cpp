/*
 * Turns announced segments and wanted piece ids into HTTP transfers and hands the received bytes
 * back as pieces. Segments and wanted ids are queued under two separate locks; a pass on the loop
 * then starts ranged requests for the lowest wanted ids and, after start-up, whole-segment
 * prefetches. A started transfer ends in finished, which checks the bytes, delivers the pieces or
 * queues the ids again, and schedules the next pass. The piece count must be set first, because
 * addSegment ignores entries while it is below 1.
 */
#include "p2p/front/jni/utils/sources/TsSegmentDownloader.h"

#include <event2/buffer.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "p2p/front/jni/utils/sources/StreamCdns.h"
#include "p2p/front/jni/utils/peers/Md5.h"
#include "p2p/front/jni/utils/base/P2PLog.h"

namespace front {

// State of one request for the ids firstId to lastId of a single segment. It sits in active_ from
// launch until finished deletes it; the destructor deletes those still there. A placeholder is
// answered and deleted in launch and does not enter active_.
struct TsSegmentDownloader::Transfer {
  TransferRecord record;
  TsSegmentEntry segment;
  int mode = 1;  // 1 one piece, 2 two pieces, 3 whole segment
  uint32_t firstId = 0;
  uint32_t lastId = 0;
  int64_t rangeStart = 0;
  int64_t rangeLength = 0;
};

void TsSegmentDownloader::computeGeometry(TsSegmentEntry& e, int n) {
  if (n < 1) n = 1;
  int64_t units = (e.size + kUnit - 1) / kUnit;
  int64_t c = units / n;
  // Pieces are whole units, and the last one takes the remainder. The share is rounded up only if
  // the earlier pieces still leave something for the last: 100 units in 8 pieces give c = 12, and
  // as 96 < 100 and 13 × 7 = 91 < 100, the result is 13. For 10 units c = 1, and 2 × 7 = 14 is not
  // below 10, so it stays 1 and the last piece gets 3.
  int64_t perPiece = (int64_t(n) * c < units && (c + 1) * (n - 1) < units) ? c + 1 : c;
  e.units = units;
  e.unitsPerPiece = perPiece;
  e.pieceLength = perPiece * kUnit;
}

TsSegmentDownloader::TsSegmentDownloader(std::shared_ptr<StreamCdns> playInfo, TransferEngine& engine,
                                         LibEventTaskScheduler& scheduler, const std::atomic<int>& stop, Parts parts,
                                         TsDownloaderTiming timing)
    : playInfo_(std::move(playInfo)), engine_(engine), scheduler_(scheduler), stop_(stop), parts_(std::move(parts)),
      timing_(timing) {}

TsSegmentDownloader::~TsSegmentDownloader() {
  for (Transfer* t : active_) delete t;  // withdraws the transfer
  active_.clear();
}

void TsSegmentDownloader::passTask(void* self) {
  auto* d = static_cast<TsSegmentDownloader*>(self);
  d->rangedPass();
  d->prefetchPass();
}

void TsSegmentDownloader::startupTask(void* self) {
  auto* d = static_cast<TsSegmentDownloader*>(self);
  // Set before the pass, so that this pass already works with the higher limit and may prefetch.
  d->startupOver_.store(true);
  passTask(self);
}

// The zero-delay task moves the work to the loop thread, which owns active_ and the prefetch
// cursor.
void TsSegmentDownloader::schedulePasses() { (void)scheduler_.scheduleDelayedTask(0, &passTask, this); }

size_t TsSegmentDownloader::wantedCount() const {
  std::lock_guard<std::mutex> g(wantedLock_);
  return wanted_.size();
}

std::deque<TsSegmentEntry> TsSegmentDownloader::segments() const {
  std::lock_guard<std::mutex> g(segmentLock_);
  return segments_;
}

void TsSegmentDownloader::addSegment(const TsSegmentEntry& entry, int mediaSequence, int windowDifference) {
  int n = n_.load();
  if (n < 1) return;
  TsSegmentEntry e = entry;
  {
    std::lock_guard<std::mutex> g(segmentLock_);
    if (!segments_.empty()) {
      int64_t last = segments_.back().sequence;
      // Sequences strictly increase along the deque, so a known or older entry is dropped.
      if (e.sequence <= last) return;
      // With 100 the newest, 106 is accepted and 101 to 105 become placeholders, while 107 is a
      // gap of 7: it is not added and a source switch is reported.
      if (e.sequence - last > kMaxGap) {
        if (parts_.sourceSwitch) parts_.sourceSwitch(5);
        return;
      }
      // A small gap: placeholders whose pieces arrive empty.
      for (int64_t s = last + 1; s < e.sequence; ++s) {
        TsSegmentEntry hole;
        hole.sequence = s;
        hole.hash = TsSegmentEntry::kNoHash;
        segments_.push_back(hole);
      }
    }
    // With media sequence 100 and a difference of 3, segment 103 is marked and 102 is not. As the
    // media sequence advances, the loop below clears the mark of known segments that now lie too
    // near.
    e.prefetch = e.sequence - mediaSequence >= windowDifference;
    computeGeometry(e, n);
    for (auto& known : segments_)
      if (known.sequence - mediaSequence < windowDifference) known.prefetch = false;
    // The position counts pieces: 812 with 8 pieces per segment means segment 101, and older ones
    // are released. The callback runs with segmentLock_ held, so it must not call segments().
    double position = parts_.playPosition ? parts_.playPosition() : 0.0;
    int64_t oldest = int64_t(position) / n;
    while (!segments_.empty() && segments_.front().sequence < oldest) segments_.pop_front();
    segments_.push_back(e);
    while (segments_.size() > kMaxSegments) segments_.pop_front();
  }
  // Ids of this segment may already be waiting in wanted_.
  schedulePasses();
}

void TsSegmentDownloader::wantPiece(uint32_t id) {
  int64_t first = firstId_.load();
  if (int64_t(id) < first) return;
  {
    std::lock_guard<std::mutex> g(wantedLock_);
    // An id already queued changes nothing and schedules nothing.
    if (!wanted_.insert(id).second) return;
  }
  // The eleven ids from first to first + 10 belong to the start-up phase; the exchange lets just
  // one of them arm its timer.
  if (int64_t(id) <= first + 10) {
    // The id stays in wanted_; when finished queues a failed id again, it schedules the pass
    // itself.
    if (startupOver_.load()) return;
    if (!startupArmed_.exchange(true))
      (void)scheduler_.scheduleDelayedTask(int64_t(timing_.startupMs) * 1000, &startupTask, this);
    // The start-up pass still runs (one ranged transfer at a time).
    schedulePasses();
    return;
  }
  schedulePasses();
}

void TsSegmentDownloader::forgetPiece(uint32_t id) {
  std::lock_guard<std::mutex> g(wantedLock_);
  wanted_.erase(id);
}

bool TsSegmentDownloader::segmentFor(int64_t sequence, TsSegmentEntry& out) const {
  std::lock_guard<std::mutex> g(segmentLock_);
  for (const auto& e : segments_)
    if (e.sequence == sequence) {
      // Copied out, because addSegment may drop the entry from the deque once the lock is
      // released.
      out = e;
      return true;
    }
  return false;
}

// A piece held with length 0 counts as present; only a negative length means missing.
bool TsSegmentDownloader::hasMissingPiece(const TsSegmentEntry& e) const {
  int n = n_.load();
  for (int k = 0; k < n; ++k)
    if (!parts_.heldLength || parts_.heldLength(uint32_t(e.sequence * n + k)) < 0) return true;
  return false;
}

void TsSegmentDownloader::rangedPass() {
  int n = n_.load();
  if (n < 1) return;
  for (;;) {
    int limit = startupOver_.load() ? kMaxRanged : kStartupRanged;
    if (stop_.load() != 0 || ranged_.load() >= limit || int(active_.size()) >= kMaxTransfers) return;
    uint32_t q, r;
    {
      std::lock_guard<std::mutex> g(wantedLock_);
      if (wanted_.empty()) return;
      auto it = wanted_.begin();
      q = *it;
      r = q;
      auto next = std::next(it);
      // Neighbours share a request only within one segment: with n = 8, ids 805 and 806 go
      // together, but 807 and 808 do not, as 808 begins the next segment.
      if (next != wanted_.end() && *next == q + 1 && (q + 1) % uint32_t(n) != 0) r = q + 1;
    }
    TsSegmentEntry seg;
    // An unknown segment ends the pass; addSegment schedules another one when it adds an entry.
    if (!segmentFor(q / n, seg)) return;  // the ids stay queued
    {
      std::lock_guard<std::mutex> g(wantedLock_);
      // The ids leave the queue as the transfer starts, and finished puts them back on failure.
      // Erasing r when it equals q does nothing.
      wanted_.erase(q);
      wanted_.erase(r);
    }
    auto* t = new Transfer;
    t->segment = seg;
    t->mode = r == q ? 1 : 2;
    t->firstId = q;
    t->lastId = r;
    int64_t L = seg.pieceLength;
    // With a piece length of 16640, pieces 2 and 3 start at byte 33280 and end before 66560. A
    // segment's last piece runs to the segment's end instead, and a length of 0 is answered by
    // launch without a request.
    t->rangeStart = int64_t(q % n) * L;
    int64_t end = int64_t(r % n) == n - 1 ? seg.size : std::min(seg.size, (int64_t(r % n) + 1) * L);
    t->rangeLength = std::max<int64_t>(0, end - t->rangeStart);
    launch(t);
  }
}

void TsSegmentDownloader::prefetchPass() {
  int n = n_.load();
  if (n < 1) return;
  while (startupOver_.load() && !badSource_.load() && stop_.load() == 0 && whole_.load() < kMaxWhole &&
         int(active_.size()) < kMaxTransfers) {
    double position = parts_.playPosition ? parts_.playPosition() : 0.0;
    if (position < 1) return;
    int64_t last = parts_.lastQueued ? parts_.lastQueued() : -1;
    if (last < 0) return;
    // The newest segment whose pieces are all queued: with n = 8, last = 807 gives 100, while last
    // = 805 gives 99 because segment 100 is still incomplete in the queue.
    int64_t e = last / n - ((last + 1) % n == 0 ? 0 : 1);
    // A copy, so that the pointer chosen stays valid while other calls change segments_.
    std::deque<TsSegmentEntry> known = segments();
    const TsSegmentEntry* chosen = nullptr;
    for (const auto& s : known) {
      if (s.sequence > e) break;
      if (s.prefetch && s.sequence >= prefetchCursor_ && s.size != 0 && hasMissingPiece(s)) {
        chosen = &s;
        break;
      }
    }
    // With no marked candidate and no whole transfer running, the newest fully queued segment is
    // taken without regard to the mark or the cursor.
    if (!chosen && whole_.load() == 0)
      for (const auto& s : known)
        if (s.sequence == e && s.size != 0 && hasMissingPiece(s)) chosen = &s;
    if (!chosen) return;
    auto* t = new Transfer;
    t->segment = *chosen;
    t->mode = 3;
    t->firstId = uint32_t(chosen->sequence * n);
    t->lastId = t->firstId + uint32_t(n) - 1;
    t->rangeStart = 0;
    t->rangeLength = chosen->size;
    // Keeps the search by mark from choosing this segment again, even if its transfer fails.
    prefetchCursor_ = chosen->sequence + 1;
    launch(t);
  }
}

// Takes ownership of t: it is deleted here for an empty range and in finished otherwise.
void TsSegmentDownloader::launch(Transfer* t) {
  if (t->rangeLength == 0) {
    // A placeholder: its pieces arrive empty.
    for (uint32_t id = t->firstId; id <= t->lastId; ++id) {
      PieceNode node{id, 0, 0, nullptr, nullptr};
      if (parts_.pieceArrived) parts_.pieceArrived(node, kKindRanged);
    }
    delete t;
    return;
  }
  char range[48];
  // Both ends of a byte range are inclusive: start 33280 and length 33280 give 33280-66559.
  std::snprintf(range, sizeof range, "%lld-%lld", (long long)t->rangeStart,
                (long long)(t->rangeStart + t->rangeLength - 1));
  t->record.range = range;
  t->record.sendRange = true;
  t->record.maxBody = size_t(t->rangeLength);
  std::string url;
  if (t->mode == 3) {
    url = t->segment.absoluteLine;
  } else {
    std::string base;
    // Asked at each ranged request, so a change of URL after a failure applies to the next try;
    // the segment's own base is the fallback.
    if (!playInfo_ || playInfo_->currentUrl(&base) != 0) base = t->segment.baseUrl;
    url = base + (base.empty() || base.back() != '/' ? "/" : "") + t->segment.name;
  }
  (t->mode == 3 ? whole_ : ranged_).fetch_add(1);
  (t->mode == 3 ? wholeRequests_ : rangedRequests_).fetch_add(1);
  // Registered and counted before the start, because finished undoes both and is also called
  // directly when startTransfer refuses.
  active_.insert(t);
  int rc = engine_.startTransfer(url, t->record, [this, t](TransferRecord*) { finished(t, true); },
                                 [this, t](TransferRecord*) { finished(t, false); });
  if (rc != 0) finished(t, false);
}

void TsSegmentDownloader::handOn(Transfer* t, const std::string& bytes) {
  int n = n_.load();
  int64_t L = t->segment.pieceLength;
  int kind = t->mode == 3 ? kKindWhole : kKindRanged;
  for (uint32_t id = t->firstId; id <= t->lastId; ++id) {
    int64_t offset = int64_t(id - t->firstId) * L;
    if (offset > int64_t(bytes.size())) break;
    int64_t length = int64_t(id % n) == n - 1 ? int64_t(bytes.size()) - offset
                                              : std::min<int64_t>(L, int64_t(bytes.size()) - offset);
    // Tiny segments have empty leading pieces; the last one carries the rest.
    if (length < 0) length = 0;
    // The node borrows the memory of bytes, which ends with finished, so pieceArrived must take
    // what it needs before it returns.
    PieceNode node{id, 0, int32_t(length), reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data() + offset)),
                   nullptr};
    if (parts_.pieceArrived) parts_.pieceArrived(node, kind);
  }
}

void TsSegmentDownloader::finished(Transfer* t, bool ok) {
  active_.erase(t);
  (t->mode == 3 ? whole_ : ranged_).fetch_sub(1);
  std::string bytes;
  if (ok && t->record.body) {
    bytes.resize(evbuffer_get_length(t->record.body));
    if (!bytes.empty()) evbuffer_copyout(t->record.body, bytes.data(), bytes.size());
    // A server that ignored the range, or cut it short, did not send what the pieces need.
    if (int64_t(bytes.size()) != t->rangeLength) ok = false;
  }
  if (ok && t->mode == 3) {
    size_t checked = std::min(bytes.size(), kHashBytes);
    std::string digest = Md5::hex(Md5::of(bytes.data(), checked));
    if (digest != t->segment.hash) {
      int bad = badInRow_.fetch_add(1) + 1;
      if (bad >= kBadSegmentsToStop) badSource_.store(true);
      P2PLOG("TsSegmentDownloader: segment %lld fails its hash (%d in a row)", (long long)t->segment.sequence, bad);
      ok = false;
      bytes.clear();
      t->mode = 0;  // nothing handed on, nothing wanted again
    } else {
      badInRow_.store(0);
    }
  }
  int mode = t->mode;
  if (ok) {
    handOn(t, bytes);
    // Only ranged transfers touch the URL list; whole segments are fetched by the playlist's own
    // line.
    if (mode != 3 && playInfo_) playInfo_->resetUseCount(kPurposeSegments);
  } else if (mode == 1 || mode == 2) {
    // A failed ranged transfer queues its ids again and moves to the next URL. A failed whole one
    // does neither, and pieces still in wanted_ are left to rangedPass.
    for (uint32_t id = t->firstId; id <= t->lastId; ++id) wantPiece(id);
    std::string ignored;
    if (playInfo_) playInfo_->nextUrl(kPurposeSegments, ignored);
  }
  delete t;  // safe inside its own callback: the engine notices
  if (stop_.load() != 0) return;
  // After a failure the next try waits a moment, so a dead CDN is not hammered from the loop.
  (void)scheduler_.scheduleDelayedTask(ok ? 0 : kRetryDelayUs, &passTask, this);
}

}  // namespace front
