#include "p2p/front/jni/utils/peers/TrackerClient.h"

#include <arpa/inet.h>

#include <algorithm>

#include "p2p/front/jni/utils/peers/CdnShare.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/http/Http10Client.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"

namespace front {

using namespace tracker;

TrackerClient::TrackerClient(Timing timing) : timing_(std::move(timing)) {
  clock_ = timing_.clock ? timing_.clock : WaitClock::monotonic();
}

TrackerClient::~TrackerClient() {
  stop();
  std::thread heartbeat, peers, goodbye;
  {
    // Taken out first: the peer thread takes this lock to read its callback.
    std::lock_guard<std::mutex> g(threadLock_);
    heartbeat = std::move(heartbeatThread_);
    peers = std::move(peerThread_);
    goodbye = std::move(exitThread_);
  }
  if (heartbeat.joinable()) heartbeat.join();
  if (peers.joinable()) peers.join();
  if (goodbye.joinable()) {
    // The goodbye gets a moment to reach the tracker; a tracker that does not answer must not
    // hold up the teardown.
    WaitClock::monotonic()->waitFor(timing_.exitGraceSeconds, [this] { return exitDone_.load(); });
    exitKeepGoing_.store(0);
    goodbye.join();
  }
}

void TrackerClient::stop() {
  running_.store(0);
  heartbeat_.store(0);
}

std::string TrackerClient::plainId() const {
  std::lock_guard<std::mutex> g(lock_);
  return plainId_;
}

std::string TrackerClient::clientId() const {
  std::lock_guard<std::mutex> g(lock_);
  return clientId_;
}

Query TrackerClient::query() const {
  Query q;
  {
    std::lock_guard<std::mutex> g(lock_);
    q.trackerUrl = trackerUrl_;
    q.sourceKey = sourceKey_;
    q.station = station_;
    q.clientId = clientId_;
  }
  q.srcidx = srcidx_.load();
  q.uidx = uidx_.load();
  q.key = key_.load();
  return q;
}

bool TrackerClient::joined() const {
  std::lock_guard<std::mutex> g(lock_);
  return !station_.empty() && srcidx_.load() != -1 && uidx_.load() != -1;
}

int TrackerClient::fetch(const std::string& url, const std::atomic<int>* keepGoing, std::vector<uint8_t>& answer) const {
  if (url.empty()) return -1;
  answer.assign(kAnswerCapacity, 0);
  int length = -1;
  int rc = httpRequestUrl(keepGoing, url.c_str(), reinterpret_cast<char*>(answer.data()), kAnswerCapacity, &length,
                          false, nullptr, 0, timing_.requestTimeoutSeconds);
  if (rc < 0 || length < 0) return rc < 0 ? rc : -1;
  answer.resize(size_t(length));
  return length;
}

int TrackerClient::sendJoin(PeerAnswer* answer) {
  StatInc_join();
  Query q = query();
  {
    std::lock_guard<std::mutex> g(lock_);
    q.key = tracker::requestKey(clientId_, keyText_);
  }
  key_.store(q.key);
  std::vector<uint8_t> bytes;
  int rc = fetch(buildUrl(Message::kJoin, q), &running_, bytes);
  if (rc < 0 || running_.load() == 0) return -1;
  std::string ownIp;
  {
    std::lock_guard<std::mutex> g(lock_);
    ownIp = ownPublicIp_;
  }
  PeerAnswer parsed;
  // Indices of -1 are the tracker saying no: storing them would stop every later heartbeat.
  if (!parsePeerAnswer(bytes.data(), bytes.size(), true, ownIp, &parsed)) {
    P2PLOG("TrackerClient: join answer without usable indices (%d bytes)", int(bytes.size()));
    return -1;
  }
  srcidx_.store(parsed.srcidx);
  uidx_.store(parsed.uidx);
  StatInc_joinSuc();
  if (!parsed.peers.empty()) {
    StatInc_getPeer();
    StatAdd_peerNum(int32_t(parsed.peers.size()));
  }
  if (answer) *answer = std::move(parsed);
  return 0;
}

int TrackerClient::join(const std::string& trackerUrl, const std::string& station, const sockaddr_in& publicAddress,
                        const sockaddr_in& lanAddress, const std::string& keyText, const std::string& sourceKey,
                        const PeersFound& found) {
  if (station.empty() || trackerUrl.empty()) return -1;
  if (publicAddress.sin_addr.s_addr == 0 && lanAddress.sin_addr.s_addr == 0) return -1;
  if (running_.load() == 0) return -1;
  char ownIp[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &publicAddress.sin_addr, ownIp, sizeof ownIp);
  if (ntohs(lanAddress.sin_port) < 1024) StatInc_selfInvalid();
  std::string plain = plainClientId(publicAddress, lanAddress);
  {
    std::lock_guard<std::mutex> g(lock_);
    ownPublicIp_ = ownIp;
    trackerUrl_ = trackerUrl;
    station_ = station;
    keyText_ = keyText;
    sourceKey_ = sourceKey;
    plainId_ = plain;
    clientId_ = base64Encode(plain.data(), plain.size());
  }
  PeerAnswer answer;
  int rc = sendJoin(&answer);
  if (found) found(plain, rc == 0 ? &answer.peers : nullptr);
  return rc;
}

void TrackerClient::startHeartbeat() {
  std::lock_guard<std::mutex> g(threadLock_);
  if (stopped() || heartbeatThread_.joinable()) return;
  heartbeatThread_ = std::thread(&TrackerClient::heartbeatThread, this);
}

void TrackerClient::heartbeatThread() {
  while (running_.load() != 0) {
    heartbeatOnce();
    if (!clock_->waitFor(timing_.cycleSeconds, [this] { return stopped(); })) break;
  }
}

void TrackerClient::heartbeatOnce() {
  if (!joined()) return;
  std::vector<uint8_t> bytes;
  heartbeats_.fetch_add(1);
  int rc = fetch(buildUrl(Message::kHeartbeat, query()), &heartbeat_, bytes);
  if (running_.load() == 0) return;
  if (rc < 0) {
    sendJoin(nullptr);
    return;
  }
  HeartbeatAnswer h = parseHeartbeat(bytes.data(), bytes.size());
  if (h.cdnShare) cdnSharePercent().store(*h.cdnShare);
  if (h.rejoin) sendJoin(nullptr);
}

void TrackerClient::requestPeers(PeersFound found) {
  std::lock_guard<std::mutex> g(threadLock_);
  if (peerThread_.joinable()) {
    requestNow_.store(1);
    return;
  }
  if (stopped()) return;
  found_ = std::move(found);
  peerThread_ = std::thread(&TrackerClient::peerThread, this);
}

void TrackerClient::peerThread() {
  const double step = 0.1;
  while (running_.load() != 0) {
    double end = clock_->now() + timing_.cycleSeconds;
    while (!stopped() && clock_->now() < end) {
      if (requestNow_.exchange(0) != 0) {
        peerRequestOnce();
      } else {
        clock_->waitUntil(std::min(end, clock_->now() + step),
                          [this] { return stopped() || requestNow_.load() != 0; });
      }
    }
    if (stopped()) break;
    peerRequestOnce();
  }
}

void TrackerClient::peerRequestOnce() {
  if (!joined()) return;
  std::vector<uint8_t> bytes;
  peerRequests_.fetch_add(1);
  int rc = fetch(buildUrl(Message::kPeers, query()), &running_, bytes);
  if (rc < 0 || running_.load() == 0) return;
  std::string ownIp;
  {
    std::lock_guard<std::mutex> g(lock_);
    ownIp = ownPublicIp_;
  }
  PeerAnswer answer;
  if (!parsePeerAnswer(bytes.data(), bytes.size(), false, ownIp, &answer)) return;
  srcidx_.store(answer.srcidx);
  uidx_.store(answer.uidx);
  if (!answer.peers.empty()) {
    StatInc_getPeer();
    StatAdd_peerNum(int32_t(answer.peers.size()));
  }
  PeersFound found;
  {
    std::lock_guard<std::mutex> g(threadLock_);
    found = found_;
  }
  if (found) found(plainId(), &answer.peers);
}

int TrackerClient::sendExit() {
  if (!joined()) return -1;
  std::string url = buildUrl(Message::kExit, query());
  if (url.empty()) return -1;
  std::lock_guard<std::mutex> g(threadLock_);
  if (exitThread_.joinable()) return -1;
  exitDone_.store(false);
  exitKeepGoing_.store(1);
  exitThread_ = std::thread([this, url] {
    std::vector<uint8_t> bytes;
    fetch(url, &exitKeepGoing_, bytes);
    exitDone_.store(true);
  });
  return 0;
}

}  // namespace front
