#pragma once
// One attempt to play one stream URL through the front client. The session asks the
// play-information server which streams and CDNs serve the URL (up to six requests started a
// second apart, so one slow or lost request does not hold up playback), lets
// ChannelPlayInfoManager choose a stream, and starts the source of its type through the
// StreamSourceFactory. Everything it has to say goes out as status events (0 started,
// 100 no play information, 105-107 from the play information, 106 no usable stream).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "p2p/front/jni/global/ChannelPlayInfoManager.h"
#include "p2p/front/jni/global/StreamSourceFactory.h"
#include "p2p/front/jni/utils/base/WakeSignal.h"
#include "p2p/front/jni/utils/peers/CdnShare.h"

namespace front {

struct P2PSessionTiming {
  double workerTimeout = 6.0;  // seconds per request
  double stagger = 1.0;        // between worker starts
  double tail = 5.0;           // after the last start
  int pollMs = 10;
};

struct P2PSessionOptions {
  std::shared_ptr<StreamSourceFactory> sources;  // null: no source can start
  std::string playInfoBase;                      // empty: FrontServers::playInfoBase()
  P2PSessionTiming timing;
  std::string buildPropPath = "/system/build.prop";
};

class P2PSession {
 public:
  static constexpr int kWorkers = 6;
  static constexpr size_t kWorkerReplyCapacity = 51200;
  static constexpr int kMinReplyLength = 12;  // a reply must be longer than this
  static constexpr int kMaxRetries = 20;
  static constexpr const char* kSign = "ddd";  // a compatibility field; it authenticates nothing
  static constexpr const char* kDefaultUserAgent =
      "User-Agent: AppleCoreMedia/1.0.0.11B511 (iPad; U; CPU OS 7_0_3 like Mac OS X; zh_cn)";

  using Timing = P2PSessionTiming;
  using Options = P2PSessionOptions;

  // Creates the pipe at `pipePath` itself (without a pipe when that fails).
  P2PSession(const std::string& confUrl, const std::string& streamUrl, const std::string& pipePath,
             Options options = {});
  // Takes the open pipe descriptor (closed at teardown; -1 for none).
  P2PSession(const std::string& confUrl, const std::string& streamUrl, int pipeFd, Options options = {});
  ~P2PSession();
  P2PSession(const P2PSession&) = delete;
  P2PSession& operator=(const P2PSession&) = delete;

  // Sets the stop flag, ends the statistics, waits for the play-information thread, destroys the
  // sources and the play information, closes the pipe. Runs once; the destructor calls it.
  void teardown();

  // The play-information request URL.
  static std::string buildPlayInfoUrl(const std::string& base, const std::string& escapedStreamUrl, uint32_t expire);
  // The User-Agent header line from a system property file, or kDefaultUserAgent.
  static std::string buildUserAgent(const char* propPath);
  // Percentage of new pieces that go to the CDN rather than peers (5 at start).
  static std::atomic<int>& cdnShare();

  // Adds the current stream to the failure history (no-op without a current sid).
  static void recordCurrentStreamFailure();

  std::shared_ptr<ChannelPlayInfoManager> playInfo() const;
  int state() const { return state_.load(); }  // 2 once play information was accepted
  bool running() const { return running_.load() != 0; }
  int pipeFd() const { return pipeFd_; }
  const std::string& escapedStreamUrl() const { return escapedUrl_; }
  const std::string& confUrl() const { return confUrl_; }
  std::string requestUrl() const;
  std::string userAgent() const;
  // 0 none, else the type of the source that runs.
  int sourceType() const;
  // The FLV source's play times; 0.0 without one.
  double playTime() const;
  double currentPlayTime() const;
  int workersStarted() const { return workersStarted_.load(); }
  // The play-information thread has ended.
  bool requestPhaseDone() const { return threadDone_.load(); }

 private:
  void start(const std::string& streamUrl);
  void playInfoThread();
  int selectAndStart(const std::shared_ptr<ChannelPlayInfoManager>& info);

  Options options_;
  std::string confUrl_;
  std::string escapedUrl_;
  std::string pipePath_;
  int pipeFd_ = -1;
  std::atomic<int> state_{0};
  std::atomic<int> running_{0};
  std::atomic<int> pending_{0};
  WakeSignal workerDone_;  // a play-info worker finished
  std::atomic<int> workersStarted_{0};
  std::atomic<bool> threadDone_{false};
  std::atomic<bool> tornDown_{false};
  std::thread thread_;

  mutable std::mutex lock_;  // guards the members below
  std::string requestUrl_;
  std::string userAgent_;
  std::shared_ptr<ChannelPlayInfoManager> playInfo_;
  std::unique_ptr<StreamSource> flv_;
  std::unique_ptr<StreamSource> ts_;
  std::unique_ptr<StreamSource> external_;
};

}  // namespace front
