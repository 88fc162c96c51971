#pragma once
// Fetches the pieces of a TS live stream from the own CDN: keeps the segments the playlist
// announced, cuts each into N pieces, serves wanted pieces with byte-range requests (one piece or
// two neighbours of one segment per request) and, after the start-up phase, prefetches whole
// segments checked against the playlist's hash of their first 4096 bytes; three bad segments in a
// row end prefetching. Passes and transfer callbacks run on the source's loop; WantPiece and
// ForgetPiece may come from any thread. Destroy it once the loop has stopped (its timers carry it).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"
#include "p2p/front/jni/utils/sources/OwnCdnPlaylist.h"
#include "p2p/front/jni/utils/pieces/PieceNode.h"
#include "p2p/front/jni/utils/sched/TransferEngine.h"

namespace front {

class StreamCdns;

struct TsDownloaderTiming {
  int startupMs = 3500;  // after the first wanted piece near the start
};

class TsSegmentDownloader {
 public:
  static constexpr int64_t kUnit = 1280;
  static constexpr int kKindRanged = 2;
  static constexpr int kKindWhole = 3;
  static constexpr int kStartupRanged = 1;
  static constexpr int kMaxRanged = 3;
  static constexpr int kMaxWhole = 2;
  static constexpr int kMaxTransfers = 12;
  static constexpr int kBadSegmentsToStop = 3;
  static constexpr int kMaxGap = 6;
  static constexpr size_t kHashBytes = 4096;
  static constexpr size_t kMaxSegments = 256;
  static constexpr int kPurposeSegments = 2;
  static constexpr int64_t kRetryDelayUs = 100000;

  struct Parts {
    std::function<void(const PieceNode& piece, int kind)> pieceArrived;
    std::function<int64_t()> lastQueued;          // the newest piece id the source queued
    std::function<double()> playPosition;         // the pipe writer's position, in pieces
    std::function<int(uint32_t id)> heldLength;   // the piece buffer's length by id, < 0 not held
    std::function<void(int reason)> sourceSwitch;
  };

  // Piece geometry of a segment of `size` bytes cut into n pieces.
  static void computeGeometry(TsSegmentEntry& entry, int n);

  TsSegmentDownloader(std::shared_ptr<StreamCdns> playInfo, TransferEngine& engine,
                      LibEventTaskScheduler& scheduler, const std::atomic<int>& stop, Parts parts,
                      TsDownloaderTiming timing = {});
  ~TsSegmentDownloader();
  TsSegmentDownloader(const TsSegmentDownloader&) = delete;
  TsSegmentDownloader& operator=(const TsSegmentDownloader&) = delete;

  void setPiecesPerSegment(int n) { n_.store(n); }
  void setFirstPieceId(int64_t id) { firstId_.store(id); }

  void addSegment(const TsSegmentEntry& entry, int mediaSequence, int windowDifference);
  void wantPiece(uint32_t id);
  void forgetPiece(uint32_t id);

  // --- observations ---
  bool startupOver() const { return startupOver_.load(); }
  bool badSource() const { return badSource_.load(); }
  int badSegmentsInRow() const { return badInRow_.load(); }
  int rangedInFlight() const { return ranged_.load(); }
  int wholeInFlight() const { return whole_.load(); }
  size_t wantedCount() const;
  std::deque<TsSegmentEntry> segments() const;
  uint64_t wholeRequests() const { return wholeRequests_.load(); }
  uint64_t rangedRequests() const { return rangedRequests_.load(); }

 private:
  struct Transfer;
  void rangedPass();
  void prefetchPass();
  void launch(Transfer* t);
  void finished(Transfer* t, bool ok);
  void handOn(Transfer* t, const std::string& bytes);
  bool segmentFor(int64_t sequence, TsSegmentEntry& out) const;
  bool hasMissingPiece(const TsSegmentEntry& e) const;
  static void startupTask(void* self);
  static void passTask(void* self);
  void schedulePasses();

  std::shared_ptr<StreamCdns> playInfo_;
  TransferEngine& engine_;
  LibEventTaskScheduler& scheduler_;
  const std::atomic<int>& stop_;
  Parts parts_;
  TsDownloaderTiming timing_;

  std::atomic<int> n_{0};
  std::atomic<int64_t> firstId_{0};
  std::atomic<bool> startupOver_{false};
  std::atomic<bool> startupArmed_{false};
  std::atomic<bool> badSource_{false};
  std::atomic<int> badInRow_{0};
  std::atomic<int> ranged_{0};
  std::atomic<int> whole_{0};
  std::atomic<uint64_t> wholeRequests_{0};
  std::atomic<uint64_t> rangedRequests_{0};

  mutable std::mutex segmentLock_;
  std::deque<TsSegmentEntry> segments_;
  mutable std::mutex wantedLock_;
  std::set<uint32_t> wanted_;
  int64_t prefetchCursor_ = 0;  // loop thread

  std::set<Transfer*> active_;  // loop thread

};

}  // namespace front
