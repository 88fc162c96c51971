#pragma once
// The FLV live source's peers as the product has them: the tracker client (join, heartbeat,
// peer requests, goodbye) and the UDP peer transport over the source's socket and loop. The
// tracker's peers become the transport's candidates, and the transport asks the tracker for
// more when it runs short. One per source; the entry class makes a new one for every play.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "p2p/front/jni/utils/peers/FlvPeerSide.h"
#include "p2p/front/jni/utils/base/ObjectPool.h"
#include "p2p/front/jni/utils/peers/RequestRecord.h"
#include "p2p/front/jni/utils/peers/TrackerClient.h"
#include "p2p/front/jni/utils/peers/UdpPeerTransport.h"

namespace front {

struct FlvPeersOptions {
  TrackerTiming tracker;
  UdpPeerTiming transport;
};

class FlvPeers : public FlvPeerSide {
 public:
  explicit FlvPeers(FlvPeersOptions options = {});
  ~FlvPeers() override;

  void attach(const Parts& parts) override;
  int join(const JoinRequest& request) override;
  void startHeartbeat() override;
  void start(const sockaddr_in& mapped, const sockaddr_in& relay) override;
  int requestPiece(uint32_t id) override;
  void expireUpTo(uint32_t id) override;
  void stop() override;
  void sendExit() override;
  void detach() override;

  // Peers listed right now (0 before the transport exists).
  size_t peerCount() const;
  // Null once detached.
  std::shared_ptr<UdpPeerTransport> transport() const;
  TrackerClient* tracker() const { return tracker_.get(); }

 private:
  void peersFound(const std::vector<sockaddr_in>* peers);

  FlvPeersOptions options_;
  std::atomic<bool> stopped_{false};
  LibEventTaskScheduler* scheduler_ = nullptr;
  // The pool before the transport that takes from it, so it goes last.
  ObjectPool<RequestRecord> requestRecords_{200, true, 400};
  mutable std::mutex lock_;  // transport_
  std::shared_ptr<UdpPeerTransport> transport_;
  std::unique_ptr<TrackerClient> tracker_;
};

}  // namespace front
