/*
 * Drives one live TS playback from playlist to named pipe. The worker thread builds the downloader
 * and the playlist protocol and then runs the event loop; the first usable playlist entry fixes
 * the piece numbering, and only after that does the starter thread start the pipe writer and
 * request the first pieces. From then on a repeating step keeps the window ahead of the writer's
 * position, arriving pieces are stored in it, and the writer pulls them out through readPiece. The
 * atomic stop and start flags tie the threads together.
 */
#include "p2p/front/jni/utils/sources/TsLiveSource.h"

#include <sys/time.h>

#include <chrono>
#include <cstdlib>

#include "p2p/front/jni/utils/sources/StreamCdns.h"
#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"

namespace front {

TsLiveSource::TsLiveSource(std::shared_ptr<StreamCdns> playInfo, int pipeFd, const std::string& headerLine,
                           Options options)
    : playInfo_(std::move(playInfo)),
      pipeFd_(pipeFd),
      headerLine_(headerLine),
      options_(std::move(options)),
      window_("TsLiveSource",
              [this](uint32_t id) {
                // The window is constructed before the downloader exists, so the pointer is tested
                // first.
                if (downloader_) downloader_->wantPiece(id);
              }),
      random_(options_.randomSeed ? options_.randomSeed : timeSeedMs()) {
  StatSetCdnName("self");  // the report's CDN byte key of this source
  // A zero or negative interval would make stepTask re-arm itself without a pause.
  if (options_.stepIntervalMs < 1) options_.stepIntervalMs = 1;
  std::string base;
  if (playInfo_) playInfo_->currentUrl(&base);
  playlistUrl_ = base + M3U8Protocol::kPlaylistName;
  sourceKey_ = (playInfo_ ? playInfo_->currentSid() : std::string()) + "_default_34567";
  writer_ = PipeWriter::create();
  if (options_.playerPosition) writer_->setPositionSource(options_.playerPosition);
  scheduler_ = std::make_unique<LibEventTaskScheduler>(&stop_);
  std::vector<std::string> headers;
  if (!headerLine_.empty()) headers.push_back(headerLine_);
  engine_ = std::make_unique<TransferEngine>(*scheduler_, headers, true);
  // The new thread takes the same lock first, so it builds nothing before the constructor has
  // stored its handle in worker_.
  std::lock_guard<std::mutex> g(buildLock_);
  worker_ = std::thread(&TsLiveSource::worker, this);
}

TsLiveSource::~TsLiveSource() {
  writer_->stop();
  // Set before the wake-up, so that the loop finds the flag when it looks.
  stop_.store(-1);
  scheduler_->wakeUp();
  // The worker goes first because it is the thread that assigns starter_; the joinable test below
  // can be relied on once it has ended.
  if (worker_.joinable()) worker_.join();
  if (starter_.joinable()) starter_.join();
  writer_.reset();      // joins the writer, which reads the piece buffer
  downloader_.reset();  // in-flight transfers are withdrawn
  protocol_.reset();
  engine_.reset();
  scheduler_.reset();
}

double TsLiveSource::playTime() const { return writer_ ? writer_->playTime() : 0.0; }
double TsLiveSource::currentPlayTime() const { return writer_ ? writer_->currentPlayTime() : 0.0; }

void TsLiveSource::worker() {
  {
    std::lock_guard<std::mutex> g(buildLock_);
    TsSegmentDownloader::Parts parts;
    parts.pieceArrived = [this](const PieceNode& piece, int kind) { pieceArrived(piece, kind); };
    // Computed in 64 bits so that a next id of 0 gives -1, which prefetchPass takes as nothing
    // queued.
    parts.lastQueued = [this] { return int64_t(window_.nextId()) - 1; };
    parts.playPosition = [this] { return writer_->playTime(); };
    parts.heldLength = [this](uint32_t id) { return window_.pieces().lengthById(id); };
    parts.sourceSwitch = [](int reason) { ClientHooks::reportSourceSwitch(reason); };
    downloader_ = std::make_unique<TsSegmentDownloader>(playInfo_, *engine_, *scheduler_, stop_, std::move(parts),
                                                        options_.downloaderTiming);
    protocol_ = M3U8Protocol::create(
        *scheduler_, *engine_, playlistUrl_, playInfo_,
        [this](const TsSegmentEntry& e, int m, int w) { segmentEntry(e, m, w); }, options_.playlistTiming);
    // Without a protocol the worker ends here: built_ stays false, no starter runs and the event
    // loop is not entered.
    if (!protocol_) {
      P2PLOG("TsLiveSource: no playlist URL");
      return;
    }
    built_.store(true);
    starter_ = std::thread(&TsLiveSource::starter, this);
  }
  scheduler_->doEventLoop(&stop_);
}

void TsLiveSource::segmentEntry(const TsSegmentEntry& entry, int mediaSequence, int windowDifference) {
  if (!haveStart_.load()) {
    int n = protocol_->parser().tags().pieceCount;
    // With 8 pieces per segment, sequence 100 makes 800 the first piece id. The test below keeps
    // 16777216 ids free above the start, room for 2097152 such segments.
    int64_t start = int64_t(n) * entry.sequence;
    // Piece ids are 32-bit: a stream whose ids would wrap cannot be numbered.
    if (n < 1 || start > int64_t(UINT32_MAX) - (int64_t(1) << 24)) {
      P2PLOG("TsLiveSource: segment %lld cannot be numbered", (long long)entry.sequence);
      return;
    }
    n_.store(n);
    downloader_->setPiecesPerSegment(n);
    downloader_->setFirstPieceId(start);
    startId_.store(start);
    // Set last, because the starter polls this flag and then reads startId_ and uses the
    // downloader prepared above.
    haveStart_.store(true);
  }
  downloader_->addSegment(entry, mediaSequence, windowDifference);
}

void TsLiveSource::starter() {
  // The start id comes with the first playlist entry; the writer cannot start before it.
  while (!haveStart_.load() && stop_.load() == 0) sleepMs(10);
  if (stop_.load() != 0) return;
  uint32_t start = uint32_t(startId_.load());
  int rc = writer_->start(pipeFd_, [this](uint32_t id) { return readPiece(id); }, int(start), PipeWriter::kModeTs);
  if (rc != 0) P2PLOG("TsLiveSource: the pipe writer did not start (%d)", rc);
  // The window opens at the start id before these pieces are wanted, since an arriving piece that
  // no record holds is dropped.
  window_.begin(start, kInitialPieces);
  for (int i = 0; i < kInitialPieces; ++i) downloader_->wantPiece(start + uint32_t(i));
  started_.store(true);
  scheduler_->scheduleDelayedTask(int64_t(options_.stepIntervalMs) * 1000, &stepTask, this);
}

// Re-arms itself only while the stop flag is clear, so the chain of steps ends after a stop.
void TsLiveSource::stepTask(void* self) {
  auto* s = static_cast<TsLiveSource*>(self);
  if (s->stop_.load() != 0) return;
  s->windowStep();
  s->scheduler_->scheduleDelayedTask(int64_t(s->options_.stepIntervalMs) * 1000, &stepTask, s);
}

void TsLiveSource::windowStep() {
  double position = writer_->playTime();
  // A position of 812.5 gives 812 and a target of 828. Zero and below count as 0, because
  // converting a negative double to an unsigned type is undefined.
  uint32_t p = position > 0 ? uint32_t(position) : 0;
  window_.extendTo(
      p + uint32_t(kLead),
      [this](uint32_t id) {
        (void)random_();  // the CDN-share draw; with the peer switch off every piece goes to the CDN
        downloader_->wantPiece(id);
      },
      stop_);
}

void TsLiveSource::pieceArrived(const PieceNode& piece, int kind) {
  if (kind == TsSegmentDownloader::kKindWhole) StatAdd_tdb(piece.length);
  else StatAdd_cdb(piece.length);
  int64_t start = startId_.load();
  // fetch_or returns the old bits, so the event goes out once even if the piece arrives again, say
  // by range and in a whole segment. The second piece uses its own bit in the same way.
  if (int64_t(piece.id) == start && !(startEvents_.fetch_or(1) & 1)) {
    ClientHooks::dispatchStatusEvent(2);
    StatMark_play_fd();
    StatDataOrderArrived();
  } else if (int64_t(piece.id) == start + 1 && !(startEvents_.fetch_or(2) & 2)) {
    ClientHooks::dispatchStatusEvent(3);
    StatMark_play_sd();
    StatDataOrderArrived();
  }
  uint8_t slotKind = kind == TsSegmentDownloader::kKindWhole ? WindowSlot::kHeldSecondCdn : WindowSlot::kHeldCdn;
  // -1: no record holds the id any more (it slid out); nothing waits for it, so it is dropped
  // rather than retried on the loop thread.
  (void)window_.pieces().storeCdnPiece(&piece, slotKind);
  // Done whether or not the piece was stored, so that a piece brought by a whole segment is not
  // requested again by range.
  downloader_->forgetPiece(piece.id);
}

PieceNode* TsLiveSource::readPiece(uint32_t id) {
  if (!window_.contains(id)) return nullptr;
  uint32_t found = 0;
  std::vector<uint8_t> bytes;
  int length = window_.pieces().readFirstFrom(id, &found, &bytes);
  if (length < 0) return nullptr;
  // The view borrows the local vector, which ends with this call, so the writer gets the node made
  // by PieceNode::copy. Its id is the one found in the buffer. An empty piece is still returned,
  // with length 0 and null data.
  PieceNode view{};
  view.id = found;
  view.length = length;
  view.data = bytes.empty() ? nullptr : bytes.data();
  return PieceNode::copy(view);
}

}  // namespace front
