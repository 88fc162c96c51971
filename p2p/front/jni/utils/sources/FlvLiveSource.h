#pragma once
// Plays stream type 1: a live FLV stream cut into numbered pieces. The source keeps a window of
// wanted piece ids ahead of the player, gives every new id to the CDN downloader or (once peers
// are ready, by the CDN share) to its peers, gathers the pieces in its piece buffer and feeds the
// pipe writer, which writes the FLV header and then the pieces in id order into the named pipe.
// Around this it runs the configuration request and, when it has peers, the STUN test, the
// tracker join and the start of the peer transport.
//
// Threads: the scheduler thread (builds the parts, then runs the event loop: CDN transfers,
// window extension and play-point report), the pipe starter (waits for the head) and the start
// thread (configuration, STUN, tracker). The destructor stops and joins them all.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "p2p/front/jni/utils/base/WakeSignal.h"
#include "p2p/front/jni/utils/sources/PipeWriter.h"
#include "p2p/front/jni/utils/sources/StreamCdns.h"
#include "p2p/front/jni/utils/sources/StreamSource.h"
#include "p2p/front/jni/stunclient/client/StunClient.h"
#include "p2p/front/jni/utils/sources/FlvCdnDownloader.h"
#include "p2p/front/jni/utils/sources/FlvConfig.h"
#include "p2p/front/jni/utils/peers/FlvPeerSide.h"
#include "p2p/front/jni/utils/peers/FlvPeers.h"
#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"
#include "p2p/front/jni/utils/sources/LivePieceWindow.h"
#include "p2p/front/jni/utils/pieces/PacketPiece.h"
#include "p2p/front/jni/utils/sched/TransferEngine.h"

namespace front {


struct FlvLiveSourceOptions {
  std::shared_ptr<FlvPeerSide> peers;          // null: the CDN carries the stream alone
  FlvPeersOptions peerOptions;                 // for the peers the entry class makes (FlvPeers)
  std::function<double()> cacheDuration;       // the player's buffered seconds; -1.0 or none: 0
  std::function<double()> playerPosition;      // for the pipe writer; none: ClientHooks
  int extendIntervalMs = 1000;                 // window extension and play-point report
  double confTimeoutSeconds = 16.0;
  int retryBackoffMs = 1000;                   // between failed STUN tests or tracker joins
  FlvCdnDownloader::Timing cdnTiming;
  StunClient::Timing stunTiming;
  uint32_t randomSeed = 0;                     // 0: the time in milliseconds
};

class FlvLiveSource : public StreamSource {
 public:
  static constexpr size_t kWindowSlots = LivePieceWindow::kSlots;
  static constexpr int kInitialPieces = 12;
  static constexpr int kPeerLead = 100;
  static constexpr size_t kConfCapacity = 5000;
  static constexpr const char* kUserAgent =
      "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:6.0.2) Gecko/20100101 Firefox/6.0.2";

  using Options = FlvLiveSourceOptions;

  // Starts the source's threads and returns at once. `playInfo` is shared with the session;
  // `pipeFd` stays the caller's.
  FlvLiveSource(const std::string& confUrl, std::shared_ptr<StreamCdns> playInfo, int pipeFd,
                Options options = {});
  // Stops everything, joins every thread and frees the parts.
  ~FlvLiveSource() override;
  FlvLiveSource(const FlvLiveSource&) = delete;
  FlvLiveSource& operator=(const FlvLiveSource&) = delete;

  double playTime() const override;
  double currentPlayTime() const override;

  // Process-wide: pieces kept for the CDN near the play point (16 at program start).
  static std::atomic<int>& protectWindow();

  // Process-wide: bytes of the pieces handed to the pipe writer, by where the piece came from.
  struct PipeTally {
    std::atomic<uint64_t> cdnBytes{0};
    std::atomic<uint64_t> peerBytes{0};
  };
  static PipeTally& pipeTally();

  // A piece peers finished or gave up (loop thread; also handed to the peer side).
  void peerPieceFinished(PacketPiece* piece);

  // --- state, for the session's statistics and tests ---
  bool fifoStarted() const { return fifoStarted_.load(); }
  bool peersReady() const { return peersReady_.load(); }
  // 0 pending, 1 configured, -1 failed (event 104).
  int configState() const { return configState_.load(); }
  uint32_t nextPieceId() const { return window_.nextId(); }
  size_t windowSize() const { return window_.size(); }
  uint32_t oldestPieceId() const { return window_.oldestId(); }
  std::vector<uint8_t> haveMap() const { return window_.haveMap(); }
  int stunFailures() const { return stunFailures_.load(); }
  std::string stunHost() const;
  const std::string& keyText() const { return keyText_; }
  FlvCdnDownloader& cdn() { return *cdn_; }
  // The pieces given to peers and to the CDN by the window extension.
  uint64_t piecesToPeers() const { return toPeers_.load(); }
  uint64_t piecesToCdn() const { return toCdn_.load(); }

 private:
  void schedulerThread();
  void fifoStarterThread();
  void startThread();
  bool runConfiguration();
  // False when stopping.
  bool backoff();
  // Until the FIFO starter has begun the window, or the source stops.
  void waitForFifoStart();
  static void extendTask(void* self);
  static void firstExtensionTask(void* self);
  static void reportTask(void* self);
  void extendWindow();
  void reportPlayPoint();
  double playPoint() const;
  void cdnPieceArrived(const PieceNode& piece);
  void retryEarlyPieces();
  PieceNode* readPiece(uint32_t id);
  void makeUdpSocket();

  std::string confUrl_;
  std::shared_ptr<StreamCdns> playInfo_;
  int pipeFd_;
  Options options_;
  std::string keyText_;

  std::atomic<int> stop_{0};
  std::atomic<int> confKeepGoing_{1};
  std::atomic<bool> fifoStarted_{false};
  WakeSignal fifoStartSignal_;  // notified when fifoStarted_ is set and at the teardown
  std::atomic<bool> peersReady_{false};
  std::atomic<int> configState_{0};
  std::atomic<int> stunFailures_{0};
  std::atomic<int> trackerFailures_{0};
  std::atomic<uint64_t> toPeers_{0};
  std::atomic<uint64_t> toCdn_{0};

  LivePieceWindow window_;  // before everything that takes from its pools, so it goes last

  std::unique_ptr<LibEventTaskScheduler> scheduler_;
  std::unique_ptr<TransferEngine> engine_;
  std::unique_ptr<PipeWriter> writer_;
  std::unique_ptr<FlvCdnDownloader> cdn_;
  std::unique_ptr<StunClient> stun_;

  std::list<PieceNode*> early_;  // CDN pieces that came before their slot (window lock)
  std::mutex startLock_;

  mutable std::mutex textLock_;  // the configuration texts below
  FlvConfig config_;
  std::string trackerUrl_;

  int udpSocket_ = -1;
  sockaddr_in relay_{};
  sockaddr_in mapped_{};
  std::minstd_rand random_;

  std::thread schedulerThread_;
  std::thread fifoStarterThread_;
  std::thread startThread_;
};

}  // namespace front
