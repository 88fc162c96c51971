#include "p2p/front/jni/utils/peers/FlvPeers.h"

#include "p2p/front/jni/utils/sched/LibEventTaskScheduler.h"

namespace front {

FlvPeers::FlvPeers(FlvPeersOptions options)
    : options_(std::move(options)), tracker_(std::make_unique<TrackerClient>(options_.tracker)) {}

FlvPeers::~FlvPeers() { detach(); }

void FlvPeers::attach(const Parts& parts) {
  if (stopped_.load()) return;
  scheduler_ = parts.scheduler;
  UdpPeerTransport::Parts t;
  t.scheduler = parts.scheduler;
  t.requestRecords = &requestRecords_;
  t.packetPieces = parts.packetPieces;
  t.dataPackets = parts.dataPackets;
  t.pieceHandler = parts.pieceFinished;
  t.pieces = parts.pieces;
  t.haveMap = parts.haveMap;
  t.window = parts.window;
  t.windowLock = parts.windowLock;
  t.udpSocket = parts.udpSocket;
  // Runs on the loop thread; the tracker answers on its own thread.
  t.candidatesWanted = [this] {
    if (stopped_.load() || !tracker_) return;
    tracker_->requestPeers([this](const std::string&, const std::vector<sockaddr_in>* p) { peersFound(p); });
  };
  auto transport = std::make_shared<UdpPeerTransport>(std::move(t), options_.transport);
  std::lock_guard<std::mutex> g(lock_);
  transport_ = std::move(transport);
}

std::shared_ptr<UdpPeerTransport> FlvPeers::transport() const {
  std::lock_guard<std::mutex> g(lock_);
  return transport_;
}

void FlvPeers::peersFound(const std::vector<sockaddr_in>* peers) {
  if (!peers || peers->empty()) return;
  if (auto t = transport()) t->addCandidates(*peers);
}

int FlvPeers::join(const JoinRequest& request) {
  if (stopped_.load() || !tracker_) return -1;
  return tracker_->join(request.trackerUrl, request.station, request.mapped, request.local, "", request.keyText,
                        [this](const std::string&, const std::vector<sockaddr_in>* p) { peersFound(p); });
}

void FlvPeers::startHeartbeat() {
  if (!stopped_.load() && tracker_) tracker_->startHeartbeat();
}

void FlvPeers::start(const sockaddr_in& mapped, const sockaddr_in& relay) {
  LibEventTaskScheduler* scheduler = scheduler_;
  std::weak_ptr<UdpPeerTransport> weak = transport();
  if (!scheduler || weak.expired()) return;
  // The transport belongs to the loop; a start posted after detach finds nothing.
  scheduler->post([weak, mapped, relay] {
    if (auto t = weak.lock()) t->start(mapped, relay);
  });
}

int FlvPeers::requestPiece(uint32_t id) {
  auto t = transport();
  if (!t || stopped_.load()) return -1;
  return t->requestPiece(id);
}

void FlvPeers::expireUpTo(uint32_t id) {
  if (auto t = transport()) t->expireUpTo(id);
}

size_t FlvPeers::peerCount() const {
  auto t = transport();
  return t ? t->peers().count() : 0;
}

void FlvPeers::stop() {
  stopped_.store(true);
  if (tracker_) tracker_->stop();
  if (auto t = transport()) t->stop();
}

void FlvPeers::sendExit() {
  if (tracker_) tracker_->sendExit();
}

void FlvPeers::detach() {
  stop();
  // The tracker's threads feed the transport: they end first.
  tracker_.reset();
  std::shared_ptr<UdpPeerTransport> t;
  {
    std::lock_guard<std::mutex> g(lock_);
    t.swap(transport_);
  }
  t.reset();
}

}  // namespace front
