#pragma once
// Plays stream type 2: a live stream published as the own CDN's playlist of TS segments. The
// source polls the playlist (M3U8Protocol), numbers the pieces of every segment (sequence × N +
// index), fetches them with the TS segment downloader, keeps them in its piece buffer and lets the
// pipe writer write them in order into the named pipe. The peer switch stays off: every piece
// comes from the CDN.
//
// Threads: the worker (builds the parts, runs the event loop: playlist, transfers, window steps)
// and the starter (waits for the first playlist entry, starts the writer, queues the first
// pieces). The destructor stops and joins them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "p2p/front/jni/utils/sources/PipeWriter.h"
#include "p2p/front/jni/utils/sources/StreamCdns.h"
#include "p2p/front/jni/utils/sources/StreamSource.h"
#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"
#include "p2p/front/jni/utils/sources/LivePieceWindow.h"
#include "p2p/front/jni/utils/sources/M3U8Protocol.h"
#include "p2p/front/jni/utils/sched/TransferEngine.h"
#include "p2p/front/jni/utils/sources/TsSegmentDownloader.h"

namespace front {


struct TsLiveSourceOptions {
  std::function<double()> playerPosition;  // for the pipe writer; none: ClientHooks
  int stepIntervalMs = 1000;               // window and expiry steps
  M3U8Timing playlistTiming;
  TsDownloaderTiming downloaderTiming;
  uint32_t randomSeed = 0;                 // 0: the time in milliseconds
};

class TsLiveSource : public StreamSource {
 public:
  static constexpr size_t kWindowSlots = LivePieceWindow::kSlots;
  static constexpr int kInitialPieces = 12;
  static constexpr int kLead = 16;

  using Options = TsLiveSourceOptions;

  // Starts the worker and returns at once; `pipeFd` stays the caller's.
  TsLiveSource(std::shared_ptr<StreamCdns> playInfo, int pipeFd, const std::string& headerLine,
               Options options = {});
  ~TsLiveSource() override;
  TsLiveSource(const TsLiveSource&) = delete;
  TsLiveSource& operator=(const TsLiveSource&) = delete;

  double playTime() const override;
  double currentPlayTime() const override;

  // --- state, for tests ---
  bool started() const { return started_.load(); }
  int64_t startPieceId() const { return startId_.load(); }
  uint32_t nextPieceId() const { return window_.nextId(); }
  int piecesPerSegment() const { return n_.load(); }
  const std::string& playlistUrl() const { return playlistUrl_; }
  const std::string& sourceKey() const { return sourceKey_; }
  size_t windowSize() const { return window_.size(); }
  // True once the worker built the downloader and the protocol; null before.
  bool built() const { return built_.load(); }
  TsSegmentDownloader* downloader() { return built() ? downloader_.get() : nullptr; }
  M3U8Protocol* protocol() { return built() ? protocol_.get() : nullptr; }

 private:
  void worker();
  void starter();
  static void stepTask(void* self);
  void windowStep();
  void segmentEntry(const TsSegmentEntry& entry, int mediaSequence, int windowDifference);
  void pieceArrived(const PieceNode& piece, int kind);
  PieceNode* readPiece(uint32_t id);

  std::shared_ptr<StreamCdns> playInfo_;
  int pipeFd_;
  std::string headerLine_;
  Options options_;
  std::string playlistUrl_;
  std::string sourceKey_;

  std::atomic<int> stop_{0};
  std::atomic<bool> started_{false};
  std::atomic<bool> built_{false};
  std::atomic<bool> haveStart_{false};
  std::atomic<int64_t> startId_{0};
  std::atomic<int> n_{0};
  std::atomic<int> startEvents_{0};

  LivePieceWindow window_;  // before everything that takes from its pools, so it goes last

  std::unique_ptr<LibEventTaskScheduler> scheduler_;
  std::unique_ptr<TransferEngine> engine_;
  std::unique_ptr<PipeWriter> writer_;
  std::unique_ptr<M3U8Protocol> protocol_;
  std::unique_ptr<TsSegmentDownloader> downloader_;

  std::mutex buildLock_;
  std::minstd_rand random_;

  std::thread worker_;
  std::thread starter_;
};

}  // namespace front
