#pragma once
// The front client's link to its HTTP tracker for one stream source: the join that announces
// this client (and brings back the first peers), a heartbeat every 16 s whose answer carries the
// CDN share, peer requests every 16 s or when the owner asks, and the goodbye. Every exchange is
// one blocking GET on the caller's or one of the client's own threads; answers are parsed by
// TrackerAnswer. Once stop() has been called the client stays stopped; the destructor joins
// every thread it started (the goodbye after a short grace).

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "p2p/front/jni/utils/peers/TrackerAnswer.h"
#include "p2p/front/jni/utils/base/WaitClock.h"

namespace front {

struct TrackerTiming {
  double requestTimeoutSeconds = 16.0;
  double cycleSeconds = 16.0;     // heartbeat and peer-request period
  double exitGraceSeconds = 1.0;  // how long teardown lets the goodbye finish
  std::shared_ptr<WaitClock> clock;  // null: the monotonic clock
};

class TrackerClient {
 public:
  // (plain client id, peers or null after a failed request). The list is valid for the call.
  using PeersFound = std::function<void(const std::string& plainId, const std::vector<sockaddr_in>* peers)>;
  using Timing = TrackerTiming;

  explicit TrackerClient(Timing timing = {});
  ~TrackerClient();
  TrackerClient(const TrackerClient&) = delete;
  TrackerClient& operator=(const TrackerClient&) = delete;

  // 0 when the tracker answered with usable indices, else -1 (nothing sent when the station is
  // missing or both addresses are 0.0.0.0). `found` gets the peers, or null on failure.
  int join(const std::string& trackerUrl, const std::string& station, const sockaddr_in& publicAddress,
           const sockaddr_in& lanAddress, const std::string& keyText, const std::string& sourceKey,
           const PeersFound& found);
  // Starts the heartbeat thread (once; never after stop()).
  void startHeartbeat();
  // The first call keeps `found` and starts the peer-request thread; later calls ask for a
  // request within 100 ms.
  void requestPeers(PeersFound found);
  // -1 when not joined (or a goodbye is still out), else 0 and the goodbye goes out on its own thread.
  int sendExit();
  // Clears the running and heartbeat flags: every wait and request ends at once.
  void stop();

  int32_t srcidx() const { return srcidx_.load(); }
  int32_t uidx() const { return uidx_.load(); }
  int64_t requestKey() const { return key_.load(); }
  std::string plainId() const;
  std::string clientId() const;  // Base64
  int heartbeatsSent() const { return heartbeats_.load(); }
  int peerRequestsSent() const { return peerRequests_.load(); }

 private:
  // Sends one query; the answer's length, or a negative result.
  int fetch(const std::string& url, const std::atomic<int>* keepGoing, std::vector<uint8_t>& answer) const;
  tracker::Query query() const;
  bool joined() const;
  // Join steps 5-7: a new key and join query; the indices when the answer is usable.
  int sendJoin(tracker::PeerAnswer* answer);
  void heartbeatThread();
  void heartbeatOnce();
  void peerThread();
  void peerRequestOnce();
  bool stopped() const { return running_.load() == 0 || heartbeat_.load() == 0; }

  Timing timing_;
  std::shared_ptr<WaitClock> clock_;

  mutable std::mutex lock_;  // the texts below
  std::string trackerUrl_;
  std::string plainId_;
  std::string keyText_;
  std::string sourceKey_;
  std::string clientId_;
  std::string station_;
  std::string ownPublicIp_;

  std::atomic<int32_t> srcidx_{-1};
  std::atomic<int32_t> uidx_{-1};
  std::atomic<int64_t> key_{0};
  std::atomic<int> running_{1};
  std::atomic<int> heartbeat_{1};
  std::atomic<int> requestNow_{0};
  std::atomic<int> heartbeats_{0};
  std::atomic<int> peerRequests_{0};

  std::mutex threadLock_;  // the threads and the stored callback
  PeersFound found_;
  std::thread heartbeatThread_;
  std::thread peerThread_;
  std::thread exitThread_;
  std::atomic<int> exitKeepGoing_{1};
  std::atomic<bool> exitDone_{true};
};

}  // namespace front
