#pragma once
// Polls the own CDN's playlist of a TS live stream on the owner's event loop, hands every new
// segment to the owner, and moves to another CDN when a fetch fails (purpose 2) or the playlist
// stops moving (purpose 3). Sends event 1 on the first valid playlist. Loop thread only.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"
#include "p2p/front/jni/utils/sources/OwnCdnPlaylist.h"
#include "p2p/front/jni/utils/sched/TransferEngine.h"

namespace front {

class StreamCdns;

struct M3U8Timing {
  int msPerTargetUnit = 100;  // the next poll after target duration × this
  int retryMs = 500;          // while no target duration is known (none, or 0)
};

class M3U8Protocol {
 public:
  static constexpr const char* kPlaylistName = "/playlist3.m3u8";
  static constexpr int kPurposeFetch = 2;
  static constexpr int kPurposePoll = 3;

  // Entry, media sequence, own window minus source window.
  using SegmentEntryFn = std::function<void(const TsSegmentEntry& entry, int mediaSequence, int windowDifference)>;
  using Timing = M3U8Timing;

  // Null without a URL; otherwise the first fetch starts at once.
  static std::unique_ptr<M3U8Protocol> create(LibEventTaskScheduler& scheduler, TransferEngine& engine,
                                              const std::string& playlistUrl,
                                              std::shared_ptr<StreamCdns> playInfo,
                                              SegmentEntryFn onEntry, Timing timing = {});
  virtual ~M3U8Protocol();
  M3U8Protocol(const M3U8Protocol&) = delete;
  M3U8Protocol& operator=(const M3U8Protocol&) = delete;

  // --- for the owner and tests (loop thread, or once the loop stopped) ---
  std::string playlistUrl() const { return playlistUrl_; }
  std::string baseUrl() const { return baseUrl_; }
  const OwnCdnPlaylistParser& parser() const { return parser_; }
  int rotationState() const { return rotation_; }
  int fetches() const { return fetches_.load(); }
  int failures() const { return failures_.load(); }
  bool ended() const { return parser_.tags().endList; }
  int nextFetchMs() const { return nextFetchMs_; }  // the delay of the last fetch scheduled

  // The handling of one fetched body, apart from the transfer (tests feed bodies here). False when
  // it counts as a failed fetch.
  bool handleBody(const uint8_t* body, size_t length);
  void handleFailure();

 private:
  M3U8Protocol(LibEventTaskScheduler& scheduler, TransferEngine& engine, const std::string& playlistUrl,
               std::shared_ptr<StreamCdns> playInfo, SegmentEntryFn onEntry, Timing timing);
  void setPlaylistUrl(const std::string& url);
  void fetch();
  void scheduleFetch(int ms);
  int pollDelayMs() const;
  void rotate(int purpose);
  static void fetchTask(void* self);

  LibEventTaskScheduler& scheduler_;
  TransferEngine& engine_;
  std::shared_ptr<StreamCdns> playInfo_;
  SegmentEntryFn onEntry_;
  Timing timing_;
  std::string playlistUrl_;
  std::string baseUrl_;
  TransferRecord record_;
  TaskToken timer_ = 0;
  int nextFetchMs_ = -1;
  OwnCdnPlaylistParser parser_;
  int64_t previousLast_ = 0;
  int rotation_ = 0;  // 0 none, 2 after a failed fetch, 3 after a poll
  bool announced_ = false;
  std::atomic<int> fetches_{0};
  std::atomic<int> failures_{0};
};

}  // namespace front
