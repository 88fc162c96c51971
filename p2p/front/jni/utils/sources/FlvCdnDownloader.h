#pragma once
// Fetches an FLV live source's pieces from the CDN lines of the play information. A head thread
// first races "flv.head" requests over the CDNs (staggered, first good reply wins) for the FLV
// header and the start id; then up to four piece transfers run on the source's event loop,
// lowest id first, every reply is checked, failures are retried and the CDN line moves on when
// pieces near the play point keep failing. Passing pieces go to the owner's callback.
//
// Threads: the head thread and its request threads run on their own; launches, transfer
// callbacks and the piece-arrived callback run on the scheduler's loop thread. Requests may be
// queued from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/front/jni/utils/base/ObjectPool.h"
#include "p2p/front/jni/utils/base/WakeSignal.h"
#include "p2p/front/jni/utils/pieces/PieceNode.h"
#include "p2p/front/jni/utils/pieces/PieceQueue.h"
#include "p2p/front/jni/utils/sched/TransferEngine.h"

namespace front {

class StreamCdns;
class PipeWriter;

struct FlvCdnTiming {
  double headStagger = 1.0;         // seconds between head request starts
  double headTimeout = 6.0;         // seconds per head request
  double headTail = 4.0;            // extra wait after the race
  int64_t failureHoldUs = 1000000;  // a failed transfer keeps its slot this long
};

class FlvCdnDownloader {
 public:
  static constexpr int kStateHead = 0;
  static constexpr int kStateStreaming = 2;
  static constexpr int kStateNoHead = 3;

  static constexpr size_t kHeadReplyCapacity = 10240;
  static constexpr int kMinHeadReply = 12;  // a reply must be longer than this
  static constexpr size_t kBodyCapacity = 1572864;
  static constexpr int kMaxTransfers = 4;
  static constexpr uint32_t kLiveMargin = 100;
  static constexpr double kRotationAhead = 25.0;
  static constexpr size_t kFlvHeaderSize = 13;
  // The start piece is fetched alone until it has come, failed, or this long has passed.
  static constexpr int64_t kStartAloneUs = 1000000;

  // Results of checkPiece.
  static constexpr int kPiecePlain = 0;
  static constexpr int kPieceBadLength = 1;
  static constexpr int kPieceEmpty = 2;
  static constexpr int kPieceEnd = 3;
  static constexpr int kPieceBadScrambled = 4;

  using Timing = FlvCdnTiming;

  // What a head reply says.
  struct Head {
    uint32_t newest = 0;
    uint32_t startId = 0;
    uint8_t flvHeader[kFlvHeaderSize] = {};
  };

  // Called on the loop thread with a checked piece; the callee copies what it keeps.
  using PieceArrived = std::function<void(const PieceNode& piece)>;

  // Starts the head thread at once. `engine`, `playInfo` and `writer` are borrowed (the writer
  // may be null: no rotation then) and outlive the downloader.
  FlvCdnDownloader(TransferEngine& engine, std::shared_ptr<StreamCdns> playInfo, PieceArrived arrived,
                   int initialPieces, const PipeWriter* writer, Timing timing = {});
  // Stops, joins the head thread and frees the queue. Call once the loop no longer runs.
  ~FlvCdnDownloader();
  FlvCdnDownloader(const FlvCdnDownloader&) = delete;
  FlvCdnDownloader& operator=(const FlvCdnDownloader&) = delete;

  // A whole piece (offset 0, length 0).
  void requestPiece(uint32_t id);
  // The rest of a piece whose first `offset` bytes are held: `expected` bytes from there.
  void requestRest(uint32_t id, int32_t offset, int32_t expected);

  uint32_t startId() const { return startId_.load(); }
  int state() const { return state_.load(); }
  // Returns once the head race has ended (state() is kStateStreaming or kStateNoHead), the
  // downloader stopped, or `maxMs` passed.
  void waitForHeadEnd(int maxMs);
  // The 13 bytes taken from the head (valid once state() is kStateStreaming).
  const uint8_t* flvHeader() const { return head_.flvHeader; }
  // No further launches, head requests end, no further piece-arrived calls, and once it
  // returns no further event from this downloader.
  void stop();

  size_t queuedCount();
  int inFlight() const { return inFlight_.load(); }

  // --- pure rules, also used for pieces assembled from peers ---
  // 0..4 as above. For the end marker (-1) *length becomes 4.
  static int checkPiece(const uint8_t* data, int32_t* length);
  // False when the reply cannot be a head (too short, no ids, ids or header past its end).
  static bool parseHead(const uint8_t* reply, size_t length, Head& out);
  // The statistics name of a CDN from a URL ("...12abcdn.x/..." gives "abcdb"); empty when none.
  static std::string cdnName(const std::string& url);

 private:
  // Sends a status event unless stopped; stop() waits for one being sent.
  void sendEvent(int code);
  struct BodyBuffer {
    // User-provided, so the pool's `new T()` leaves `bytes` unwritten: only `received` of them
    // are ever read, and zeroing four 1.5 MiB buffers held up every source's start by milliseconds.
    BodyBuffer() {}
    PieceNode node{};
    FlvCdnDownloader* owner = nullptr;
    size_t received = 0;
    uint8_t bytes[kBodyCapacity];
  };
  struct InFlight {
    uint32_t id = 0;  // 0: free entry
    int32_t offset = 0;
    int32_t length = 0;
    double startedMs = 0;
  };

  void headThread();
  void queue(uint32_t id, int32_t offset, int32_t length);
  void scheduleLaunch(int64_t delayUs);
  static void launchTask(void* self);
  static void releaseSlotTask(void* self);
  static void endStartAloneTask(void* self);
  void launch();
  void transferDone(TransferRecord* record);
  void transferFailed(TransferRecord* record);
  void finishTransfer(TransferRecord* record, BodyBuffer* buffer);
  InFlight* findInFlight(uint32_t id);
  void rotate(uint32_t id);
  static size_t writeBody(char* data, size_t size, size_t nmemb, void* userdata);

  void setState(int state);

  TransferEngine& engine_;
  WakeSignal stateSignal_;
  std::shared_ptr<StreamCdns> playInfo_;
  PieceArrived arrived_;
  int initialPieces_;
  const PipeWriter* writer_;
  Timing timing_;

  std::atomic<int> state_{kStateHead};
  std::atomic<bool> stop_{false};
  std::mutex eventLock_;  // an event and stop() exclude each other
  std::atomic<int> running_{1};
  std::atomic<int> headKeepGoing_{1};
  std::atomic<uint32_t> startId_{0};
  std::atomic<bool> startAlone_{false};  // the start piece is the only transfer (see launch)
  Head head_;

  PieceQueue queue_;
  ObjectPool<BodyBuffer> buffers_;
  ObjectPool<TransferRecord> records_;
  std::mutex rotationLock_;
  std::vector<InFlight> inFlightList_;  // loop thread only
  std::vector<std::pair<TransferRecord*, BodyBuffer*>> active_;  // loop thread only
  std::atomic<int> inFlight_{0};
  bool changedCdnOnce_ = false;         // loop thread only
  std::thread headThread_;
};

}  // namespace front
