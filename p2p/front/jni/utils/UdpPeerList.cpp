#include "p2p/front/jni/utils/UdpPeerList.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "p2p/front/jni/utils/RealTimeStats.h"

namespace front {

using peerwire::sameAddress;

UdpPeerList::UdpPeerList(size_t capacity) : capacity_(capacity) {}

void UdpPeerList::setOwnAddress(const sockaddr_in& own) {
  std::lock_guard<std::mutex> g(lock_);
  own_ = own;
}

sockaddr_in UdpPeerList::ownAddress() const {
  std::lock_guard<std::mutex> g(lock_);
  return own_;
}

UdpPeer* UdpPeerList::findLocked(const sockaddr_in& address) {
  for (UdpPeer& p : peers_)
    if (sameAddress(p.address, address)) return &p;
  return nullptr;
}

const UdpPeer* UdpPeerList::findLocked(const sockaddr_in& address) const {
  for (const UdpPeer& p : peers_)
    if (sameAddress(p.address, address)) return &p;
  return nullptr;
}

int UdpPeerList::addLocked(const sockaddr_in& address, int direction, int64_t now, bool verified) {
  // "More than the capacity" as the other side counts it: the 41st still comes in.
  if (peers_.size() > capacity_) return 0;
  if (findLocked(address) || sameAddress(address, own_)) return 0;
  if (address.sin_addr.s_addr == 0 || address.sin_port == 0) return 0;
  UdpPeer p;
  p.address = peerwire::ipv4(address.sin_addr.s_addr, address.sin_port);
  p.sameHost = address.sin_addr.s_addr == own_.sin_addr.s_addr;
  p.window = p.sameHost ? UdpPeer::kSameHostWindow : UdpPeer::kInitialWindow;
  p.direction = direction;
  p.addedAt = now;
  p.heardAt = now;
  p.serveBudget = kServeBurst;
  p.budgetAtMs = now * 1000;
  p.verified = verified;
  peers_.push_back(p);
  (direction == 0 ? outgoing_ : incoming_) += 1;
  StatInc_conn();
  return 1;
}

int UdpPeerList::addFromHello(const sockaddr_in& address, uint16_t flag, int64_t now) {
  std::lock_guard<std::mutex> g(lock_);
  return addLocked(address, flag == 1 ? 0 : 1, now, flag == 1);
}

int UdpPeerList::addFromIntroduction(const peerwire::Introduction& intro, int64_t now) {
  std::lock_guard<std::mutex> g(lock_);
  if (peers_.size() > capacity_) return 0;
  if (findLocked(intro.requester)) return 1;
  if (sameAddress(intro.requester, own_)) return 0;
  return addLocked(intro.requester, 1, now);
}

int UdpPeerList::addFromAccept(const peerwire::Introduction& intro, int64_t now) {
  std::lock_guard<std::mutex> g(lock_);
  return addLocked(intro.target, 0, now);
}

bool UdpPeerList::contains(const sockaddr_in& address) const {
  std::lock_guard<std::mutex> g(lock_);
  return findLocked(address) != nullptr;
}

bool UdpPeerList::verified(const sockaddr_in& address) const {
  std::lock_guard<std::mutex> g(lock_);
  const UdpPeer* p = findLocked(address);
  return p && p->verified;
}

bool UdpPeerList::verify(const sockaddr_in& address) {
  std::lock_guard<std::mutex> g(lock_);
  UdpPeer* p = findLocked(address);
  if (!p) return false;
  p->verified = true;
  return true;
}

void UdpPeerList::countFrom(const sockaddr_in& address, size_t bytes) {
  std::lock_guard<std::mutex> g(lock_);
  UdpPeer* p = findLocked(address);
  if (p && !p->verified) p->bytesFrom += bytes;
}

void UdpPeerList::countTo(const sockaddr_in& address, size_t bytes) {
  std::lock_guard<std::mutex> g(lock_);
  UdpPeer* p = findLocked(address);
  if (p && !p->verified) p->bytesTo += bytes;
}

bool UdpPeerList::takeHelloTurn(const sockaddr_in& address, size_t bytes, int64_t nowMs) {
  std::lock_guard<std::mutex> g(lock_);
  UdpPeer* p = findLocked(address);
  if (!p || p->verified) return false;
  if (p->helloAtMs != 0 && nowMs - p->helloAtMs < 1000) return false;
  if (p->bytesTo + bytes > 2 * p->bytesFrom) return false;
  p->bytesTo += bytes;
  p->helloAtMs = nowMs;
  return true;
}

size_t UdpPeerList::count() const {
  std::lock_guard<std::mutex> g(lock_);
  return peers_.size();
}

uint32_t UdpPeerList::outgoing() const {
  std::lock_guard<std::mutex> g(lock_);
  return outgoing_;
}

uint32_t UdpPeerList::incoming() const {
  std::lock_guard<std::mutex> g(lock_);
  return incoming_;
}

bool UdpPeerList::onStatus(const peerwire::Status& status, const sockaddr_in& sender, int64_t now) {
  std::lock_guard<std::mutex> g(lock_);
  UdpPeer* p = findLocked(sender);
  if (!p) return false;
  p->statusBase = status.base;
  std::memcpy(p->statusMap, status.have, sizeof p->statusMap);
  p->heardAt = now;
  return true;
}

void UdpPeerList::applyData(UdpPeer& p, std::optional<double> sampleMs) {
  p.window = std::min(p.window + 1, UdpPeer::kMaxWindow);
  p.packetsReceived += 1;
  p.inFlight = std::max(p.inFlight - 1, 0);
  // A sample outside 0..6 s cannot come from a request of ours; it would only skew the estimate.
  if (sampleMs && std::isfinite(*sampleMs) && *sampleMs >= 0 && *sampleMs <= UdpPeer::kMaxRtoUs / 1000) {
    double x = *sampleMs;
    if (p.srttMs == 0) {
      p.srttMs = x;
      p.rttVar = x / 2;
    } else {
      p.rttVar = p.rttVar + (std::fabs(x - p.srttMs) - p.rttVar) / 4;
      p.srttMs = p.srttMs + (x - p.srttMs) / 8;
    }
    double rto = std::trunc((p.srttMs + 4 * p.rttVar) * 1000);
    p.rtoUs = std::min(rto, UdpPeer::kMaxRtoUs);
  }
}

void UdpPeerList::applyTimeout(UdpPeer& p) {
  p.window = std::max(UdpPeer::kMinWindow, p.window / 2);
  p.inFlight = std::max(p.inFlight - 1, 0);
}

bool UdpPeerList::onData(const sockaddr_in& sender, std::optional<double> sampleMs, int64_t now) {
  std::lock_guard<std::mutex> g(lock_);
  UdpPeer* p = findLocked(sender);
  if (!p) return false;
  applyData(*p, sampleMs);
  p->heardAt = now;
  return true;
}

void UdpPeerList::onTimeout(const sockaddr_in& peer) {
  std::lock_guard<std::mutex> g(lock_);
  if (UdpPeer* p = findLocked(peer)) applyTimeout(*p);
}

void UdpPeerList::onServed(const sockaddr_in& sender) {
  std::lock_guard<std::mutex> g(lock_);
  if (UdpPeer* p = findLocked(sender)) p->requestsServed += 1;
}

bool UdpPeerList::onBadPacket(const sockaddr_in& sender) {
  std::lock_guard<std::mutex> g(lock_);
  UdpPeer* p = findLocked(sender);
  return p && ++p->badPackets >= kMaxBadPackets;
}

uint32_t UdpPeerList::serve(const sockaddr_in& sender, uint32_t wanted, int64_t nowMs) {
  std::lock_guard<std::mutex> g(lock_);
  UdpPeer* p = findLocked(sender);
  if (!p || !p->verified) return 0;
  if (nowMs > p->budgetAtMs) {
    p->serveBudget = std::min(kServeBurst, p->serveBudget + kServeRate * double(nowMs - p->budgetAtMs) / 1000.0);
    p->budgetAtMs = nowMs;
  }
  uint32_t n = std::min<uint32_t>(wanted, uint32_t(std::max(0.0, p->serveBudget)));
  p->serveBudget -= n;
  return n;
}

std::optional<UdpPeerList::Choice> UdpPeerList::findForPiece(uint32_t pieceId) const {
  std::lock_guard<std::mutex> g(lock_);
  for (const UdpPeer& p : peers_) {
    if (p.statusBase == 0 || !p.verified) continue;
    uint32_t at = pieceId - p.statusBase;
    if (at >= peerwire::kHaveMapSize || p.statusMap[at] != 1) continue;
    if (double(p.inFlight) >= p.window) continue;
    return Choice{p.address, p.window, p.inFlight, p.rtoUs};
  }
  return std::nullopt;
}

void UdpPeerList::addInFlight(const sockaddr_in& peer, int32_t n, bool toWindow) {
  std::lock_guard<std::mutex> g(lock_);
  UdpPeer* p = findLocked(peer);
  if (!p) return;
  p->inFlight = toWindow ? int32_t(p->window) : std::max(0, p->inFlight + n);
}

std::vector<sockaddr_in> UdpPeerList::addresses(bool verifiedOnly) const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<sockaddr_in> out;
  out.reserve(peers_.size());
  for (const UdpPeer& p : peers_)
    if (p.verified || !verifiedOnly) out.push_back(p.address);
  return out;
}

void UdpPeerList::removeAt(size_t i) {
  uint32_t& count = peers_[i].direction == 0 ? outgoing_ : incoming_;
  if (count > 0) --count;
  StatDec_conn();
  peers_.erase(peers_.begin() + long(i));
}

bool UdpPeerList::remove(const sockaddr_in& address) {
  std::lock_guard<std::mutex> g(lock_);
  for (size_t i = 0; i < peers_.size(); ++i) {
    if (sameAddress(peers_[i].address, address)) {
      removeAt(i);
      return true;
    }
  }
  return false;
}

void UdpPeerList::clear() {
  std::lock_guard<std::mutex> g(lock_);
  while (!peers_.empty()) removeAt(peers_.size() - 1);
}

std::optional<sockaddr_in> UdpPeerList::resetActivity(int64_t now) {
  std::lock_guard<std::mutex> g(lock_);
  std::optional<sockaddr_in> least;
  if (peers_.size() > 20) {
    uint64_t best = 0;
    for (const UdpPeer& p : peers_) {
      if (now - p.addedAt <= 30) continue;
      uint64_t sum = uint64_t(p.packetsReceived) + p.requestsServed;
      if (!least || sum < best) {
        least = p.address;
        best = sum;
      }
    }
  }
  for (UdpPeer& p : peers_) {
    p.packetsReceived = 0;
    p.requestsServed = 0;
  }
  return least;
}

void UdpPeerList::resetInFlight() {
  std::lock_guard<std::mutex> g(lock_);
  for (UdpPeer& p : peers_) p.inFlight = 0;
}

std::vector<sockaddr_in> UdpPeerList::ageOut(int64_t now) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<sockaddr_in> removed;
  for (size_t i = peers_.size(); i-- > 0;) {
    if (now - peers_[i].heardAt > kSilentSeconds) {
      removed.push_back(peers_[i].address);
      removeAt(i);
    }
  }
  return removed;
}

std::optional<UdpPeer> UdpPeerList::peer(const sockaddr_in& address) const {
  std::lock_guard<std::mutex> g(lock_);
  const UdpPeer* p = findLocked(address);
  if (!p) return std::nullopt;
  return *p;
}

}  // namespace front
