#include "p2p/front/jni/utils/UdpPeerTransport.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "p2p/front/jni/utils/CommonUtils.h"
#include "p2p/front/jni/utils/Md5.h"
#include "p2p/front/jni/utils/P2PLog.h"
#include "p2p/front/jni/utils/PieceBuffer.h"
#include "p2p/front/jni/utils/RealTimeStats.h"

namespace front {

using namespace peerwire;

namespace {

// Countdown, in ticks, for a sub-piece asked from a peer with this time-out.
uint8_t countdownFor(double rtoUs) {
  if (rtoUs < 1000000) return 20;
  double ticks = rtoUs / 50000;
  return uint8_t(std::min(ticks, 250.0));
}

bool digestMatches(const uint8_t* datagram) {
  Md5::Digest d = Md5::of(datagram, DataPacket::kImageSize);
  return std::memcmp(d.data(), datagram + DataPacket::kImageSize, kDigestSize) == 0;
}

}  // namespace

uint64_t UdpPeerTransport::monotonicMs() {
  static const double offset = [] {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    double wall = double(tv.tv_sec) * 1000.0 + double(tv.tv_usec) / 1000.0;
    return wall - monotonicNow() * 1000.0;
  }();
  return uint64_t(offset + monotonicNow() * 1000.0);
}

UdpPeerTransport::AddressKey UdpPeerTransport::keyOf(const sockaddr_in& a) {
  return uint64_t(a.sin_addr.s_addr) << 16 | a.sin_port;
}

UdpPeerTransport::UdpPeerTransport(Parts parts, Timing timing)
    : parts_(std::move(parts)), timing_(timing), clock_(parts_.clockMs ? parts_.clockMs : &monotonicMs) {
  tick();
}

UdpPeerTransport::~UdpPeerTransport() {
  stop();
  // The loop has ended or this is its thread: the tokens are not being re-armed meanwhile.
  if (TaskScheduler* s = parts_.scheduler) {
    for (TaskToken* t : {&tickToken_, &statusToken_, &keepAliveToken_, &candidateToken_, &activityToken_,
                         &inFlightToken_, &ageToken_})
      s->unscheduleDelayedTask(*t);
    if (readHandler_) s->turnOffBackgroundReadHandling(parts_.udpSocket);
  }
  std::lock_guard<std::mutex> g(lockA_);
  for (PacketPiece* p : waiting_) releaseWaitingLocked(p);
  waiting_.clear();
  for (RequestRecord* r : requests_) {
    r->clear();
    if (parts_.requestRecords) parts_.requestRecords->giveBack(r);
  }
  requests_.clear();
  peers_.clear();
}

void UdpPeerTransport::stop() {
  // Any thread: every timer and the read handler look at the flag first and neither act nor re-arm.
  stopped_.store(true);
}

void UdpPeerTransport::arm(TaskToken& token, int ms, TaskFunc* proc) {
  if (stopped_.load() || !parts_.scheduler) return;
  token = parts_.scheduler->scheduleDelayedTask(int64_t(ms) * 1000, proc, this);
}

void UdpPeerTransport::start(const sockaddr_in& publicAddress, const sockaddr_in& relay) {
  if (stopped_.load() || started_.load()) return;
  public_ = ipv4(publicAddress.sin_addr.s_addr, publicAddress.sin_port);
  relay_ = ipv4(relay.sin_addr.s_addr, relay.sin_port);
  peers_.setOwnAddress(public_);
  started_.store(true);
  if (parts_.scheduler && parts_.udpSocket >= 0) {
    parts_.scheduler->turnOnBackgroundReadHandling(parts_.udpSocket, &onReadable, this);
    readHandler_ = true;
  }
  arm(activityToken_, timing_.activityMs, &onActivityTimer);
  arm(inFlightToken_, timing_.inFlightMs, &onInFlightTimer);
  arm(ageToken_, timing_.ageMs, &onAgeTimer);
  {
    std::lock_guard<std::mutex> g(candidateLock_);
    int64_t now = nowSeconds();
    for (Candidate& c : candidates_) invite(c, now);
  }
  arm(candidateToken_, timing_.candidateMs, &onCandidateTimer);
  sendStatus();
  arm(statusToken_, timing_.statusMs, &onStatusTimer);
  sendKeepAlive();
  arm(keepAliveToken_, timing_.keepAliveMs, &onKeepAliveTimer);
}

// --- timers ---

void UdpPeerTransport::onTick(void* self) {
  auto* t = static_cast<UdpPeerTransport*>(self);
  t->tick();
}

void UdpPeerTransport::onStatusTimer(void* self) {
  auto* t = static_cast<UdpPeerTransport*>(self);
  t->sendStatus();
  t->arm(t->statusToken_, t->timing_.statusMs, &onStatusTimer);
}

void UdpPeerTransport::onKeepAliveTimer(void* self) {
  auto* t = static_cast<UdpPeerTransport*>(self);
  t->sendKeepAlive();
  t->arm(t->keepAliveToken_, t->timing_.keepAliveMs, &onKeepAliveTimer);
}

void UdpPeerTransport::onCandidateTimer(void* self) {
  auto* t = static_cast<UdpPeerTransport*>(self);
  t->candidatePass();
  t->arm(t->candidateToken_, t->timing_.candidateMs, &onCandidateTimer);
}

void UdpPeerTransport::onActivityTimer(void* self) {
  auto* t = static_cast<UdpPeerTransport*>(self);
  if (t->stopped_.load()) return;
  // The least active peer is only a candidate for dropping; with 40 places nobody needs to go.
  (void)t->peers_.resetActivity(t->nowSeconds());
  t->arm(t->activityToken_, t->timing_.activityMs, &onActivityTimer);
}

void UdpPeerTransport::onInFlightTimer(void* self) {
  auto* t = static_cast<UdpPeerTransport*>(self);
  if (t->stopped_.load()) return;
  t->peers_.resetInFlight();
  t->arm(t->inFlightToken_, t->timing_.inFlightMs, &onInFlightTimer);
}

void UdpPeerTransport::onAgeTimer(void* self) {
  auto* t = static_cast<UdpPeerTransport*>(self);
  if (t->stopped_.load()) return;
  t->forgetRequestsTo(t->peers_.ageOut(t->nowSeconds()));
  t->arm(t->ageToken_, t->timing_.ageMs, &onAgeTimer);
}

void UdpPeerTransport::send(const uint8_t* bytes, size_t length, const sockaddr_in& to) {
  if (stopped_.load()) return;
  if (parts_.send) {
    parts_.send(bytes, length, to);
    return;
  }
  if (parts_.udpSocket < 0) return;
  ::sendto(parts_.udpSocket, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
}

void UdpPeerTransport::sendStatus() {
  if (stopped_.load()) return;
  uint8_t packet[kStatusSize];
  {
    std::unique_lock<std::mutex> g;
    if (parts_.windowLock) g = std::unique_lock<std::mutex>(*parts_.windowLock);
    uint32_t base = (parts_.window && !parts_.window->empty()) ? parts_.window->front()->id : 0;
    buildStatus(packet, base, parts_.haveMap);
  }
  for (const sockaddr_in& a : peers_.addresses(true)) send(packet, sizeof packet, a);
}

void UdpPeerTransport::sendKeepAlive() {
  if (!started_.load() || relay_.sin_port == 0) return;
  uint8_t packet[kKeepAliveSize];
  buildKeepAlive(packet);
  send(packet, sizeof packet, relay_);
}

// --- candidates ---

void UdpPeerTransport::addCandidates(const std::vector<sockaddr_in>& addresses) {
  std::lock_guard<std::mutex> g(candidateLock_);
  int64_t now = nowSeconds();
  sockaddr_in own = peers_.ownAddress();
  for (const sockaddr_in& raw : addresses) {
    if (candidates_.size() >= kMaxCandidates) break;
    sockaddr_in a = ipv4(raw.sin_addr.s_addr, raw.sin_port);
    if (a.sin_addr.s_addr == 0 || a.sin_port == 0 || sameAddress(a, own)) continue;
    auto ban = banned_.find(keyOf(a));
    if (ban != banned_.end() && ban->second > now) continue;
    bool listed = std::any_of(candidates_.begin(), candidates_.end(),
                              [&](const Candidate& c) { return sameAddress(c.address, a); });
    if (listed || peers_.contains(a)) continue;
    candidates_.push_back({a, 0});
  }
}

size_t UdpPeerTransport::candidateCount() const {
  std::lock_guard<std::mutex> g(candidateLock_);
  return candidates_.size();
}

void UdpPeerTransport::invite(Candidate& c, int64_t now) {
  uint8_t hello[kHelloSize];
  buildHello(hello, 0);
  send(hello, sizeof hello, c.address);
  Introduction intro;
  intro.requester = public_;
  intro.target = c.address;
  uint8_t packet[kIntroductionSize];
  buildIntroduction(packet, kIntroduction, intro);
  if (relay_.sin_port != 0) {
    send(packet, sizeof packet, relay_);
    send(packet, sizeof packet, relay_);
  }
  c.attempts += 1;
  invited_[keyOf(c.address)] = now;
}

void UdpPeerTransport::candidatePass() {
  if (stopped_.load() || !started_.load()) return;
  long free = long(UdpPeerList::kCapacity) - long(peers_.count());
  if (free <= 0) return;
  bool ask = false;
  {
    std::lock_guard<std::mutex> g(candidateLock_);
    int64_t now = nowSeconds();
    for (size_t i = 0; long(i) < free && i < candidates_.size();) {
      Candidate& c = candidates_[i];
      if (peers_.contains(c.address) || c.attempts >= kMaxAttempts) {
        candidates_.erase(candidates_.begin() + long(i));
        --free;
        continue;
      }
      invite(c, now);
      ++i;
    }
    // Forget old invitations and introductions, so the maps stay small.
    for (auto* m : {&invited_, &introduced_}) {
      for (auto it = m->begin(); it != m->end();) it = now - it->second > kExpectSeconds ? m->erase(it) : std::next(it);
    }
    for (auto it = banned_.begin(); it != banned_.end();) it = it->second <= now ? banned_.erase(it) : std::next(it);
    if (long(candidates_.size()) < free) {
      if (asking_) {
        ++asks_;
        if (asks_ < kMaxAsks) ask = true;
        else asking_ = false;
      }
    } else {
      asks_ = 0;
    }
  }
  if (ask && parts_.candidatesWanted) parts_.candidatesWanted();
}

bool UdpPeerTransport::invited(const sockaddr_in& from, int64_t now) {
  auto it = invited_.find(keyOf(from));
  return it != invited_.end() && now - it->second <= kExpectSeconds;
}

bool UdpPeerTransport::expected(const sockaddr_in& from, int64_t now) {
  if (invited(from, now)) return true;
  auto it = introduced_.find(keyOf(from));
  if (it != introduced_.end() && now - it->second <= kExpectSeconds) return true;
  return std::any_of(candidates_.begin(), candidates_.end(),
                     [&](const Candidate& c) { return sameAddress(c.address, from); });
}

bool UdpPeerTransport::isBanned(const sockaddr_in& address) const {
  std::lock_guard<std::mutex> g(candidateLock_);
  auto it = banned_.find(keyOf(address));
  return it != banned_.end() && it->second > int64_t(clock_() / 1000);
}

void UdpPeerTransport::badPacket(const sockaddr_in& from) {
  if (!peers_.onBadPacket(from)) return;
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  P2PLOG("UdpPeerTransport: dropping %s:%d after repeated bad packets", text, int(ntohs(from.sin_port)));
  peers_.remove(from);
  forgetRequestsTo({from});
  std::lock_guard<std::mutex> g(candidateLock_);
  // Addresses are cheap to cycle through the list with forged introductions: the bans kept are
  // bounded, and past the bound the peer is only dropped.
  const int64_t now = nowSeconds();
  if (banned_.size() >= kMaxBans)
    for (auto it = banned_.begin(); it != banned_.end();) it = it->second <= now ? banned_.erase(it) : std::next(it);
  if (banned_.size() < kMaxBans) banned_[keyOf(from)] = now + kBanSeconds;
  candidates_.erase(std::remove_if(candidates_.begin(), candidates_.end(),
                                   [&](const Candidate& c) { return sameAddress(c.address, from); }),
                    candidates_.end());
}

void UdpPeerTransport::forgetRequestsTo(const std::vector<sockaddr_in>& gone) {
  if (gone.empty()) return;
  std::lock_guard<std::mutex> g(lockA_);
  for (RequestRecord* r : requests_) {
    const size_t limit = std::min<size_t>(r->count(), RequestRecord::kMaxSubPieces);
    for (size_t j = 0; j < limit; ++j) {
      uint8_t s = r->state(j);
      if (s == RequestRecord::kWanted || s == RequestRecord::kReceived) continue;
      sockaddr_in asked = r->askedFrom(j);
      for (const sockaddr_in& a : gone)
        if (sameAddress(asked, a)) r->setState(j, RequestRecord::kWanted);
    }
  }
}

// --- receiving ---

void UdpPeerTransport::onReadable(void* self, int) {
  auto* t = static_cast<UdpPeerTransport*>(self);
  if (t->stopped_.load()) return;
  uint8_t buffer[2048];
  // A handful per readiness, so a burst does not wait for one loop pass each.
  for (int i = 0; i < 32 && !t->stopped_.load(); ++i) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(t->parts_.udpSocket, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                           &len);
    if (n < 0) return;
    if (len != sizeof from || from.sin_family != AF_INET) continue;
    t->handleDatagram(buffer, size_t(n), from);
  }
}

void UdpPeerTransport::handleDatagram(const uint8_t* bytes, size_t length, const sockaddr_in& rawFrom) {
  if (stopped_.load() || !bytes || length <= 4) return;
  sockaddr_in from = ipv4(rawFrom.sin_addr.s_addr, rawFrom.sin_port);
  uint16_t type = classify(bytes, length);
  if (type == 0) {
    // The wrong size for its type, or no type at all.
    if (peers_.contains(from)) badPacket(from);
    return;
  }
  if (isBanned(from)) return;
  // What an unverified peer sends pays for what it may be sent.
  peers_.countFrom(from, length);
  switch (type) {
    case kStatus: onStatusPacket(bytes, length, from); break;
    case kHello: onHello(bytes, length, from); break;
    case kAccept: onAccept(bytes, length, from); break;
    case kIntroduction: onIntroduction(bytes, length, from); break;
    case kRequest: serveRequest(bytes, length, from); break;
    case kData: takeData(bytes, length, from); break;
    default: break;  // keep-alives are for the relay
  }
}

void UdpPeerTransport::onStatusPacket(const uint8_t* bytes, size_t length, const sockaddr_in& from) {
  Status status;
  if (!readStatus(bytes, length, &status)) return;
  if (!peers_.onStatus(status, from, nowSeconds())) return;
  if (!peers_.verified(from)) {
    helloUnverified(from);
    return;
  }
  if (firstStatus_.exchange(false)) StatInc_recvAnnoun();
}

void UdpPeerTransport::onHello(const uint8_t* bytes, size_t length, const sockaddr_in& from) {
  int flag = readHello(bytes, length);
  if (flag < 0) return;
  int64_t now = nowSeconds();
  bool known = peers_.contains(from);
  bool asked = false;
  {
    std::lock_guard<std::mutex> g(candidateLock_);
    asked = invited(from, now);
    // An invitation is answered only for addresses this client is opening a path to; an echo
    // only from addresses it invited.
    if (!known && !(flag == 0 ? expected(from, now) : asked)) return;
  }
  if (flag != 0) {
    // The answer to this client's own hello: the address is really there and wants this client.
    if (asked && peers_.addFromHello(from, 1, now) == 0) peers_.verify(from);
    return;
  }
  if (peers_.addFromHello(from, 0, now) == 1) peers_.countFrom(from, length);
  uint8_t echo[kHelloSize];
  buildHello(echo, 1);
  send(echo, sizeof echo, from);
  peers_.countTo(from, sizeof echo);
  helloUnverified(from);
}

void UdpPeerTransport::helloUnverified(const sockaddr_in& to) {
  if (!peers_.takeHelloTurn(to, kHelloSize, int64_t(clock_()))) return;
  {
    std::lock_guard<std::mutex> g(candidateLock_);
    invited_[keyOf(to)] = nowSeconds();
  }
  uint8_t hello[kHelloSize];
  buildHello(hello, 0);
  send(hello, sizeof hello, to);
}

void UdpPeerTransport::onAccept(const uint8_t* bytes, size_t length, const sockaddr_in& from) {
  Introduction intro;
  if (!readIntroduction(bytes, length, &intro)) return;
  int64_t now = nowSeconds();
  {
    std::lock_guard<std::mutex> g(candidateLock_);
    // The accept must come from the candidate it names, and only after this client asked.
    if (!sameAddress(intro.target, from) || !invited(from, now)) return;
  }
  if (peers_.addFromAccept(intro, now) == 1) peers_.countFrom(from, length);
  // The accept answers the introduction, not the hello, and is as easy to forge: ask again.
  helloUnverified(from);
}

void UdpPeerTransport::onIntroduction(const uint8_t* bytes, size_t length, const sockaddr_in& from) {
  if (!started_.load() || !sameAddress(from, relay_)) return;
  Introduction intro;
  if (!readIntroduction(bytes, length, &intro)) return;
  if (intro.requester.sin_addr.s_addr == 0 || intro.requester.sin_port == 0) return;
  int64_t now = nowSeconds();
  {
    std::lock_guard<std::mutex> g(candidateLock_);
    auto ban = banned_.find(keyOf(intro.requester));
    if (ban != banned_.end() && ban->second > now) return;
  }
  if (peers_.addFromIntroduction(intro, now) != 1) return;
  {
    // Only requesters the list took are remembered: a flood of introductions the list refuses
    // would otherwise fill the map for 20 s each.
    std::lock_guard<std::mutex> g(candidateLock_);
    introduced_[keyOf(intro.requester)] = now;
  }
  // The relay's address is easy to forge: the introduction pays for the accept and one hello to
  // the requester, and the requester is served only once it answers that hello.
  peers_.countFrom(intro.requester, length);
  uint8_t accept[kIntroductionSize];
  std::memcpy(accept, bytes, kIntroductionSize);
  putLe16(accept, kAccept);
  send(accept, sizeof accept, intro.requester);
  peers_.countTo(intro.requester, sizeof accept);
  helloUnverified(intro.requester);
}

void UdpPeerTransport::serveRequest(const uint8_t* bytes, size_t length, const sockaddr_in& from) {
  if (!peers_.contains(from)) return;
  Request request;
  int rc = readRequest(bytes, length, &request);
  if (rc != 0) {
    badPacket(from);
    return;
  }
  if (!peers_.verified(from)) {
    helloUnverified(from);
    return;
  }
  if (!parts_.pieces || !parts_.dataPackets) return;
  int size = parts_.pieces->lengthById(request.pieceId);
  if (size <= 0) return;  // outside the window, or not held
  const uint32_t count = uint32_t(DataPacket::subPieceCount(uint32_t(size)));
  const uint32_t rest = uint32_t(size) % DataPacket::kSubPieceSize;
  uint32_t allowed = peers_.serve(from, request.count, int64_t(clock_()));
  if (allowed == 0) return;
  DataPacket* record = parts_.dataPackets->take();
  if (!record) return;
  char idText[16];
  std::snprintf(idText, sizeof idText, "%u", request.pieceId);
  uint8_t payload[DataPacket::kSubPieceSize];
  uint8_t packet[kDataSize];
  for (uint32_t i = 0; i < allowed; ++i) {
    uint32_t k = request.indices[i];
    if (k >= count) continue;
    size_t len = (k + 1 == count && rest != 0) ? rest : DataPacket::kSubPieceSize;
    if (parts_.pieces->copySubPiece(request.pieceId, k, payload, len) != 0) break;
    if (record->fill(payload, len, idText, uint32_t(size), uint16_t(k), request.sendTime, request.deadline) != 0) break;
    if (record->image(packet) != int(DataPacket::kImageSize)) break;
    Md5::Digest d = Md5::of(packet, DataPacket::kImageSize);
    std::memcpy(packet + DataPacket::kImageSize, d.data(), kDigestSize);
    StatAdd_ub(int32_t(len));
    send(packet, sizeof packet, from);
  }
  peers_.onServed(from);
  record->clear();
  parts_.dataPackets->giveBack(record);
}

void UdpPeerTransport::takeData(const uint8_t* bytes, size_t length, const sockaddr_in& from) {
  if (!peers_.contains(from)) return;
  if (length != kDataSize || !digestMatches(bytes)) {
    badPacket(from);
    return;
  }
  if (!parts_.dataPackets) return;
  DataPacket* record = parts_.dataPackets->take();
  if (!record) return;
  auto giveBack = [&] {
    record->clear();
    parts_.dataPackets->giveBack(record);
  };
  int parsed = record->parse(bytes, DataPacket::kImageSize, &from);
  uint32_t id = 0;
  if (parsed != 0 || !parseIdText(record->idText(), kIdTextSize, &id)) {
    giveBack();
    if (parsed != -2) badPacket(from);
    return;
  }
  uint64_t now = clock_();
  std::optional<double> sample;
  // No sample for a late packet, nor for times this client cannot have sent.
  if (record->deadline() >= now && record->sendTime() <= now) sample = double(now - record->sendTime());
  peers_.onData(from, sample, int64_t(now / 1000));

  bool kept = false;
  bool bad = false;
  {
    std::lock_guard<std::mutex> g(lockA_);
    size_t minSlots = 0;
    if (RequestRecord* r = findRequestLocked(id)) {
      if (record->pieceSize() != 0 && r->pieceSize() != 0 && r->pieceSize() != record->pieceSize()) {
        bad = true;  // a size other than the one this piece already showed
      } else {
        int rc = r->apply(record->pieceSize(), record->index());
        if (rc == -101) {
          giveBack();
          return;
        }
        minSlots = r->countValid() ? r->count() : 0;
      }
    }
    if (!bad) {
      PacketPiece* piece = findWaitingLocked(id);
      kept = piece && piece->addSubPiece(record, minSlots) == 0;
    }
  }
  if (kept) {
    StatAdd_pdb(record->payloadLength());
    return;
  }
  giveBack();
  if (bad) badPacket(from);
}

// --- pieces ---

RequestRecord* UdpPeerTransport::findRequestLocked(uint32_t id) {
  for (RequestRecord* r : requests_)
    if (r->isId(id)) return r;
  return nullptr;
}

PacketPiece* UdpPeerTransport::findWaitingLocked(uint32_t id) {
  for (PacketPiece* p : waiting_)
    if (p->idEquals(id)) return p;
  return nullptr;
}

void UdpPeerTransport::releaseWaitingLocked(PacketPiece* piece) {
  if (parts_.dataPackets) piece->releaseAll(*parts_.dataPackets);
  if (parts_.packetPieces) parts_.packetPieces->giveBack(piece);
}

int UdpPeerTransport::requestPiece(uint32_t id) {
  if (!parts_.packetPieces || !parts_.requestRecords) return -3;
  std::lock_guard<std::mutex> g(lockA_);
  if (findWaitingLocked(id)) return -2;
  PacketPiece* piece = parts_.packetPieces->take();
  if (!piece) return -3;
  RequestRecord* record = parts_.requestRecords->take();
  if (!record) {
    parts_.packetPieces->giveBack(piece);
    return -5;
  }
  piece->setId(id);
  record->reset(id);
  record->setCount(kFirstAskCount);
  waiting_.push_back(piece);
  requests_.push_back(record);
  return 0;
}

bool UdpPeerTransport::hasPendingPiece(uint32_t id) const {
  std::lock_guard<std::mutex> g(lockA_);
  return std::any_of(waiting_.begin(), waiting_.end(), [id](const PacketPiece* p) { return p->idEquals(id); });
}

size_t UdpPeerTransport::waitingCount() const {
  std::lock_guard<std::mutex> g(lockA_);
  return waiting_.size();
}

void UdpPeerTransport::cancelPiece(uint32_t id) {
  std::lock_guard<std::mutex> g(lockA_);
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if ((*it)->idEquals(id)) {
      releaseWaitingLocked(*it);
      waiting_.erase(it);
      break;
    }
  }
  for (auto it = requests_.begin(); it != requests_.end(); ++it) {
    if ((*it)->isId(id)) {
      (*it)->clear();
      parts_.requestRecords->giveBack(*it);
      requests_.erase(it);
      break;
    }
  }
}

void UdpPeerTransport::expireUpTo(uint32_t id) {
  std::lock_guard<std::mutex> g(lockA_);
  for (RequestRecord* r : requests_)
    if (int32_t(r->id() - id) <= 0) r->setFinished();
}

void UdpPeerTransport::giveUpLocked(uint32_t id, std::vector<PacketPiece*>& out) {
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (!(*it)->idEquals(id)) continue;
    PacketPiece* piece = *it;
    waiting_.erase(it);
    StatAdd_incompleteP2P(piece->total());
    if (parts_.dataPackets) piece->cutToContiguous(*parts_.dataPackets);
    StatAdd_incompleteP2PBeginContinuous(piece->total());
    out.push_back(piece);
    return;
  }
}

void UdpPeerTransport::tick() {
  if (stopped_.load()) return;
  std::vector<PacketPiece*> finished;
  bool completed = false;
  jobs_.clear();
  {
    std::lock_guard<std::mutex> g(lockA_);
    for (auto it = requests_.begin(); it != requests_.end();) {
      RequestRecord* r = *it;
      const uint32_t id = r->id();
      SendJob job;
      job.pieceId = id;
      bool marked = false;
      uint16_t n = r->count();
      if (n == 0) {
        for (uint16_t j = 0; j < kFirstAskCount; ++j) {
          r->setState(j, RequestRecord::kAsking);
          job.indices.push_back(j);
        }
        r->setCount(kFirstAskCount);
        r->stampMs = clock_();
        marked = true;
      } else {
        // An invalid count (401) still walks only the 400 states there are.
        const size_t limit = std::min<size_t>(n, RequestRecord::kMaxSubPieces);
        size_t received = 0;
        for (size_t j = 0; j < limit; ++j) {
          uint8_t s = r->state(j);
          if (s == RequestRecord::kWanted) {
            r->setState(j, RequestRecord::kAsking);
            job.indices.push_back(uint16_t(j));
          } else if (s == RequestRecord::kReceived) {
            ++received;
          } else if (--s == 0) {
            peers_.onTimeout(r->askedFrom(j));
            r->setState(j, RequestRecord::kAsking);
            job.indices.push_back(uint16_t(j));
          } else {
            r->setState(j, s);
          }
        }
        marked = !job.indices.empty();
        if (r->countValid() && received == n) {
          if (PacketPiece* p = findWaitingLocked(id)) p->markComplete();
          r->clear();
          parts_.requestRecords->giveBack(r);
          it = requests_.erase(it);
          completed = true;
          continue;
        }
      }
      if (marked && (r->finished() || !r->countValid())) {
        giveUpLocked(id, finished);
        r->clear();
        parts_.requestRecords->giveBack(r);
        it = requests_.erase(it);
        continue;
      }
      if (marked) jobs_.push_back(std::move(job));
      ++it;
    }
  }
  for (const SendJob& job : jobs_) sendJob(job);
  if (completed) {
    std::lock_guard<std::mutex> g(lockA_);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if ((*it)->complete()) {
        finished.push_back(*it);
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
  }
  deliver(finished);
  arm(tickToken_, timing_.tickMs, &onTick);
}

void UdpPeerTransport::deliver(std::vector<PacketPiece*>& pieces) {
  for (PacketPiece* p : pieces) {
    if (parts_.pieceHandler && !stopped_.load()) {
      parts_.pieceHandler(p);
    } else {
      std::lock_guard<std::mutex> g(lockA_);
      releaseWaitingLocked(p);
    }
  }
  pieces.clear();
}

void UdpPeerTransport::sendJob(const SendJob& job) {
  std::lock_guard<std::mutex> g(lockA_);
  RequestRecord* r = findRequestLocked(job.pieceId);
  if (!r) return;  // left the list since the tick marked it
  const bool canSend = parts_.send || parts_.udpSocket >= 0;
  size_t next = 0;
  while (next < job.indices.size()) {
    std::optional<UdpPeerList::Choice> peer = canSend ? peers_.findForPiece(job.pieceId) : std::nullopt;
    long free = peer ? long(peer->window - double(peer->inFlight)) : 0;
    if (!peer || free < 1) {
      for (; next < job.indices.size(); ++next) r->setState(job.indices[next], RequestRecord::kWanted);
      return;
    }
    Request request;
    request.pieceId = job.pieceId;
    request.sendTime = clock_();
    request.deadline = request.sendTime + uint64_t(peer->rtoUs / 1000);
    const uint8_t countdown = countdownFor(peer->rtoUs);
    size_t take = std::min<size_t>({size_t(free), job.indices.size() - next, kMaxRequestIndices});
    for (size_t i = 0; i < take; ++i) {
      uint16_t k = job.indices[next + i];
      request.indices[i] = k;
      r->setState(k, countdown);
      r->setAskedFrom(k, peer->address);
    }
    request.count = uint32_t(take);
    uint8_t packet[kRequestSize];
    if (buildRequest(packet, request) == 0) send(packet, sizeof packet, peer->address);
    next += take;
    bool allFitted = next >= job.indices.size();
    peers_.addInFlight(peer->address, int32_t(take), !allFitted);
  }
}

}  // namespace front
