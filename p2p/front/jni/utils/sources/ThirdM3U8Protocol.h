#pragma once
// Polls an outside HLS media playlist on the external stream's loop and queues its new segment
// URLs for the segment source, which asks for them one at a time. Event 1 and "play_fh" on the
// first valid playlist; too many failed polls in a row report a source switch (reason 3) and end
// polling, as does EXT-X-ENDLIST. Loop thread only.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "p2p/front/jni/utils/sources/ExternalPlaylist.h"
#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"
#include "p2p/front/jni/utils/sched/TransferEngine.h"

namespace front {

struct ExternalTiming {
  int pollMs = 1000;           // after every handled playlist or failure
  int segmentRetryMs = 5000;   // after a failed segment
};

class ThirdM3U8Protocol {
 public:
  static constexpr int kSwitchReason = 3;
  // Segments waiting for the source; beyond this the oldest go (a source that stopped asking
  // cannot make the queue grow without end).
  static constexpr size_t kMaxQueued = 256;

  using Consumer = std::function<void(const std::string& url)>;
  using SwitchFn = std::function<void(int reason)>;

  struct Segment {
    int64_t sequence = 0;
    std::string url;
  };

  // Null without stream information; otherwise the first poll starts at once.
  static std::unique_ptr<ThirdM3U8Protocol> create(LibEventTaskScheduler& scheduler, TransferEngine& engine,
                                                   const std::string& streamInfo, SwitchFn sourceSwitch,
                                                   ExternalTiming timing = {});
  ~ThirdM3U8Protocol();
  ThirdM3U8Protocol(const ThirdM3U8Protocol&) = delete;
  ThirdM3U8Protocol& operator=(const ThirdM3U8Protocol&) = delete;

  // Hands the oldest queued URL to `consumer` at once, or remembers the consumer and counts one
  // more request it will get as URLs come.
  void nextSegment(Consumer consumer);

  // The handling of one fetched body or a failed fetch, apart from the transfer (tests feed them).
  void handleBody(const uint8_t* body, size_t length);
  void handleFailure();

  // --- state, for the owner and tests ---
  const std::string& playlistUrl() const { return playlistUrl_; }
  const std::string& baseUrl() const { return baseUrl_; }
  int64_t lastSequence() const { return lastSequence_; }
  int64_t mediaSequence() const { return mediaSequence_; }
  int targetDuration() const { return targetDuration_; }
  int startWindow() const { return startWindow_; }
  int failureLimit() const { return failureLimit_; }
  int consecutiveFailures() const { return failures_; }
  bool endOfList() const { return endList_; }
  bool polling() const { return polling_; }
  int polls() const { return polls_; }
  int requests() const { return requests_; }
  uint64_t droppedSegments() const { return dropped_; }
  const std::deque<Segment>& queued() const { return queue_; }

 private:
  ThirdM3U8Protocol(LibEventTaskScheduler& scheduler, TransferEngine& engine, const std::string& streamInfo,
                    SwitchFn sourceSwitch, ExternalTiming timing);
  void poll();
  void schedulePoll();
  void queue(Segment segment);
  void feedConsumer();
  static void pollTask(void* self);

  LibEventTaskScheduler& scheduler_;
  TransferEngine& engine_;
  SwitchFn sourceSwitch_;
  ExternalTiming timing_;
  std::string playlistUrl_;
  std::string baseUrl_;
  TransferRecord record_;
  TaskToken timer_ = 0;

  std::deque<Segment> queue_;
  ExternalPlaylist::UrlKind urlKind_ = ExternalPlaylist::UrlKind::Unknown;
  int64_t mediaSequence_ = 0;
  int64_t lastSequence_ = -1;
  int targetDuration_ = 0;
  int startWindow_ = 0;
  int failureLimit_ = 0;
  int failures_ = 0;
  bool endList_ = false;
  bool firstPlaylist_ = true;
  bool announced_ = false;
  bool polling_ = true;
  int polls_ = 0;
  uint64_t dropped_ = 0;

  Consumer consumer_;
  int requests_ = 0;
};

}  // namespace front
