#include "p2p/front/jni/utils/sources/FlvCdnDownloader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/sources/StreamCdns.h"
#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/utils/sources/PipeWriter.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/http/Http10Client.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"
#include "p2p/front/jni/utils/base/WakeSignal.h"

namespace front {
namespace {

constexpr int kPollMs = 10;
constexpr size_t kPoolInitial = 4;
constexpr size_t kPoolMax = 8;

uint32_t readBe32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

double nowMs() { return monotonicNow() * 1000.0; }

}  // namespace

FlvCdnDownloader::FlvCdnDownloader(TransferEngine& engine, std::shared_ptr<StreamCdns> playInfo,
                                   PieceArrived arrived, int initialPieces, const PipeWriter* writer, Timing timing)
    : engine_(engine),
      playInfo_(std::move(playInfo)),
      arrived_(std::move(arrived)),
      initialPieces_(initialPieces),
      writer_(writer),
      timing_(timing),
      buffers_(kPoolInitial, true, kPoolMax),
      records_(kPoolInitial, true, kPoolMax) {
  headThread_ = std::thread(&FlvCdnDownloader::headThread, this);
}

FlvCdnDownloader::~FlvCdnDownloader() {
  stop();
  if (headThread_.joinable()) headThread_.join();
  // Transfers still out go back to their pools, whose records withdraw them from the engine.
  for (auto& [record, buffer] : active_) {
    record->owner = nullptr;
    records_.giveBack(record);
    buffers_.giveBack(buffer);
  }
  active_.clear();
  std::lock_guard<std::mutex> g(queue_.mutex());
  while (PieceNode* n = queue_.first()) {
    queue_.unlink(n);
    PieceNode::destroy(n);
  }
}

void FlvCdnDownloader::sendEvent(int code) {
  std::lock_guard<std::mutex> g(eventLock_);
  if (!stop_.load()) ClientHooks::dispatchStatusEvent(code);
}

void FlvCdnDownloader::stop() {
  {
    // A head thread that saw no stop a moment ago may be sending its event: wait for it.
    std::lock_guard<std::mutex> g(eventLock_);
    stop_.store(true);
  }
  running_.store(0);
  // Ends the head requests now rather than at their time-out, so a teardown is prompt.
  headKeepGoing_.store(0);
  stateSignal_.notify();
}

size_t FlvCdnDownloader::queuedCount() {
  std::lock_guard<std::mutex> g(queue_.mutex());
  return queue_.count();
}

// --- head ---

void FlvCdnDownloader::setState(int state) {
  state_.store(state);
  stateSignal_.notify();
}

void FlvCdnDownloader::waitForHeadEnd(int maxMs) {
  stateSignal_.wait(double(maxMs) / 1000.0, maxMs, [this] {
    int s = state_.load();
    return s == kStateStreaming || s == kStateNoHead || stop_.load();
  });
}

void FlvCdnDownloader::headThread() {
  state_.store(kStateHead);
  int n = playInfo_ ? playInfo_->cdnCount() : 0;
  struct HeadRequest {
    std::string url;
    int cdn = 0;
    std::vector<char> reply;
    int length = -1;
    std::atomic<bool> done{false};
    std::atomic<bool> good{false};
    std::thread thread;
  };
  std::vector<std::unique_ptr<HeadRequest>> requests;
  long long timeParam = playInfo_ ? (long long)(playInfo_->serverTime() / 5000) : 0;
  std::string platform = ClientSettings::platform();
  for (int i = 0; i < 3 * n; ++i) {
    std::string base;
    if (playInfo_->cdnUrl(i % n, base) != 0) continue;
    auto r = std::make_unique<HeadRequest>();
    char tail[256];
    std::snprintf(tail, sizeof tail, "/flv.head?time=%lld&platform=%s&device=%s", timeParam, platform.c_str(),
                  "unKnowIOS");
    r->url = base + tail;
    r->cdn = i % n;
    requests.push_back(std::move(r));
  }

  std::atomic<bool> anyGood{false};
  WakeSignal finished;  // a head request ended
  auto run = [this, &anyGood, &finished](HeadRequest* r) {
    r->reply.assign(kHeadReplyCapacity, 0);
    int len = -1;
    int rc = httpRequestUrl(&headKeepGoing_, r->url.c_str(), r->reply.data(), r->reply.size(), &len, false, nullptr,
                            0, timing_.headTimeout);
    r->length = len;
    if (rc >= 0 && len > kMinHeadReply && !stop_.load()) {
      int expected = 1;
      // The first good reply ends the others; a second one that slipped through is still usable.
      headKeepGoing_.compare_exchange_strong(expected, 0);
      r->good.store(true);
      anyGood.store(true);
    }
    r->done.store(true);
    finished.notify();
  };
  // Waits for the next head request's end, `seconds` at most and the poll interval at most.
  auto waitEnd = [&](double seconds) {
    finished.wait(seconds, kPollMs, [&] { return anyGood.load() || stop_.load(); });
  };

  double t0 = monotonicNow();
  size_t started = 0;
  while (started < requests.size() && !stop_.load() && !anyGood.load()) {
    if (monotonicNow() - t0 >= double(started) * timing_.headStagger) {
      HeadRequest* r = requests[started].get();
      try {
        r->thread = std::thread(run, r);
      } catch (const std::system_error&) {
        P2PLOG("FlvCdnDownloader: no thread for head request %zu", started);
      }
      ++started;
      continue;
    }
    waitEnd(double(started) * timing_.headStagger - (monotonicNow() - t0));
  }
  double raceEnd = double(requests.size()) * timing_.headStagger;
  while (!stop_.load() && !anyGood.load() && monotonicNow() - t0 < raceEnd)
    waitEnd(raceEnd - (monotonicNow() - t0));
  double tailStart = monotonicNow();
  while (!stop_.load() && !anyGood.load() && monotonicNow() - tailStart < timing_.headTail) {
    bool allDone = true;
    for (size_t i = 0; i < started; ++i) allDone = allDone && requests[i]->done.load();
    if (allDone && started == requests.size()) break;
    waitEnd(timing_.headTail - (monotonicNow() - tailStart));
  }
  // Nobody waits for a head any more: the requests still out end at their next poll.
  headKeepGoing_.store(0);
  for (auto& r : requests)
    if (r->thread.joinable()) r->thread.join();

  const HeadRequest* chosen = nullptr;
  for (auto& r : requests) {
    if (r->good.load()) {
      chosen = r.get();
      break;
    }
  }
  Head head;
  bool parsed = chosen && parseHead(reinterpret_cast<const uint8_t*>(chosen->reply.data()), size_t(chosen->length), head);
  if (stop_.load()) {
    setState(kStateNoHead);
    return;
  }
  if (!parsed) {
    if (chosen) P2PLOG("FlvCdnDownloader: head of %d bytes is not usable", chosen->length);
    // Event first, as for a good head: whoever sees the end state sees its event sent.
    sendEvent(103);
    setState(kStateNoHead);
    return;
  }
  playInfo_->setCurrentCdnIndex(chosen->cdn);
  if (chosen->cdn != 0) StatInc_fhchcdn();
  head_ = head;
  startId_.store(head.startId);
  StatMark_play_fh();
  P2PLOG("FlvCdnDownloader: head from CDN %d, newest %u, start %u", chosen->cdn, head.newest, head.startId);
  // The first pieces are queued before the state says streaming: the owner extends its window
  // once it sees that state, and those later ids must not reach the queue (and the free
  // transfers) before the start piece. The start piece goes out alone (see launch).
  startAlone_.store(true);
  for (int i = 0; i < initialPieces_; ++i) requestPiece(head.startId + uint32_t(i));
  engine_.scheduler().scheduleDelayedTask(kStartAloneUs, &endStartAloneTask, this);
  sendEvent(1);
  setState(kStateStreaming);
}

bool FlvCdnDownloader::parseHead(const uint8_t* reply, size_t length, Head& out) {
  if (!reply || length < 8) return false;
  uint32_t newest = readBe32(reply);
  uint32_t count = readBe32(reply + 4);
  // The ids and the FLV header must lie inside the reply; no ids means no start.
  if (count < 1 || count > (length - 8 - kFlvHeaderSize) / 4 || length < 8 + kFlvHeaderSize) return false;
  uint32_t start = readBe32(reply + 8);
  if (count >= 3) {
    for (uint32_t k = 1; k + 1 < count && start < newest - kLiveMargin; ++k) start = readBe32(reply + 8 + 4 * size_t(k));
  }
  out.newest = newest;
  out.startId = start;
  std::memcpy(out.flvHeader, reply + 8 + 4 * size_t(count), kFlvHeaderSize);
  return true;
}

// --- queue and launch ---

void FlvCdnDownloader::requestPiece(uint32_t id) { queue(id, 0, 0); }

void FlvCdnDownloader::requestRest(uint32_t id, int32_t offset, int32_t expected) {
  if (offset < 0 || expected < 0) return;
  queue(id, offset, expected);
}

void FlvCdnDownloader::queue(uint32_t id, int32_t offset, int32_t length) {
  if (id < startId_.load()) return;
  {
    std::lock_guard<std::mutex> g(queue_.mutex());
    PieceNode* prev = queue_.head();
    for (PieceNode* n = queue_.first(); n; prev = n, n = n->next) {
      if (n->id == id) return;
      if (n->id > id) break;
    }
    PieceNode* node = PieceNode::create();
    if (!node) return;
    node->id = id;
    node->offset = offset;
    node->length = length;
    queue_.insertAfter(prev, node);
  }
  scheduleLaunch(0);
}

void FlvCdnDownloader::scheduleLaunch(int64_t delayUs) { engine_.scheduler().scheduleDelayedTask(delayUs, &launchTask, this); }

void FlvCdnDownloader::launchTask(void* self) { static_cast<FlvCdnDownloader*>(self)->launch(); }

void FlvCdnDownloader::releaseSlotTask(void* self) {
  auto* d = static_cast<FlvCdnDownloader*>(self);
  d->inFlight_.fetch_sub(1);
  d->launch();
}

void FlvCdnDownloader::endStartAloneTask(void* self) {
  auto* d = static_cast<FlvCdnDownloader*>(self);
  d->startAlone_.store(false);
  d->launch();
}

void FlvCdnDownloader::launch() {
  while (inFlight_.load() < kMaxTransfers && !stop_.load()) {
    // The first picture waits for the start piece only: until it has come (or failed, or
    // kStartAloneUs passed) it has the link and both ends' loops to itself.
    if (startAlone_.load() && inFlight_.load() > 0) return;
    PieceNode* request = nullptr;
    // Pieces the pipe writer has passed are never fetched again.
    uint32_t played = 0;
    bool dropPlayed = false;
    if (writer_ && state_.load() == kStateStreaming) {
      double t = writer_->playTime();
      if (t >= 1.0) {
        played = uint32_t(std::floor(t));
        dropPlayed = true;
      }
    }
    {
      std::lock_guard<std::mutex> g(queue_.mutex());
      while ((request = queue_.first()) != nullptr) {
        queue_.unlink(request);
        if (dropPlayed && int32_t(request->id - played) < 0) {
          PieceNode::destroy(request);
          continue;
        }
        break;
      }
    }
    if (!request) return;

    std::string base;
    TransferRecord* record = nullptr;
    BodyBuffer* buffer = nullptr;
    if (!playInfo_ || playInfo_->currentUrl(&base) != 0 || !(record = records_.take()) ||
        !(buffer = buffers_.take())) {
      records_.giveBack(record);
      std::lock_guard<std::mutex> g(queue_.mutex());
      PieceNode* prev = queue_.head();
      for (PieceNode* n = queue_.first(); n && n->id < request->id; n = n->next) prev = n;
      queue_.insertAfter(prev, request);
      return;
    }
    inFlight_.fetch_add(1);
    active_.emplace_back(record, buffer);

    char tail[32];
    std::snprintf(tail, sizeof tail, "/%x.data", request->id);
    char range[32];
    std::snprintf(range, sizeof range, "%d-", request->offset);
    record->owner = buffer;
    record->sendRange = true;
    record->range = range;
    buffer->owner = this;
    buffer->received = 0;
    buffer->node = PieceNode{};
    buffer->node.id = request->id;
    buffer->node.offset = request->offset;
    buffer->node.length = request->length;

    InFlight* entry = nullptr;
    for (InFlight& e : inFlightList_)
      if (e.id == 0) {
        entry = &e;
        break;
      }
    if (!entry) entry = &inFlightList_.emplace_back();
    entry->id = request->id;
    entry->offset = request->offset;
    entry->length = request->length;
    entry->startedMs = nowMs();
    StatInc_FlvCDNRequestCount();
    if (request->offset >= 1) StatInc_FlvP2pCDNCount();
    PieceNode::destroy(request);

    int rc = engine_.startTransfer(
        base + tail, *record, &writeBody, [this](TransferRecord* r) { transferDone(r); },
        [this](TransferRecord* r) { transferFailed(r); });
    if (rc != 0) {
      P2PLOG("FlvCdnDownloader: transfer could not start");
      transferFailed(record);
    }
  }
}

size_t FlvCdnDownloader::writeBody(char* data, size_t size, size_t nmemb, void* userdata) {
  auto* record = static_cast<TransferRecord*>(userdata);
  auto* buffer = static_cast<BodyBuffer*>(record->owner);
  size_t n = size * nmemb;
  // A body past the buffer fails the transfer (it is fetched again) instead of overrunning it.
  if (!buffer || n > kBodyCapacity - buffer->received) return 0;
  std::memcpy(buffer->bytes + buffer->received, data, n);
  buffer->received += n;
  return n;
}

FlvCdnDownloader::InFlight* FlvCdnDownloader::findInFlight(uint32_t id) {
  for (InFlight& e : inFlightList_)
    if (e.id == id && id != 0) return &e;
  return nullptr;
}

// --- completion ---

void FlvCdnDownloader::transferDone(TransferRecord* record) {
  auto* buffer = static_cast<BodyBuffer*>(record->owner);
  PieceNode piece = buffer->node;
  int32_t expected = piece.length;
  piece.data = buffer->bytes;
  piece.length = int32_t(buffer->received);
  StatInc_FlvCDNReceiveCount();

  if (piece.id == startId_.load()) startAlone_.store(false);
  bool accept = false;
  InFlight* entry = findInFlight(piece.id);
  if (entry) {
    StatAdd_flvCDNRecveiveTime(int32_t(nowMs() - entry->startedMs));
    entry->id = 0;
    if (piece.offset != 0) {
      accept = piece.length == expected;
      if (accept) StatInc_FlvP2pCDNLenVerifySucCount();
      else StatInc_FlvP2pCDNLenVerifyFailCount();
    } else {
      switch (checkPiece(piece.data, &piece.length)) {
        case kPiecePlain:
          accept = true;
          StatInc_FlvCDNDataVerifySucCount();
          break;
        case kPieceBadLength:
          StatInc_FlvCDNLenVerifyFailCount();
          break;
        case kPieceEmpty:
          accept = true;
          StatInc_FlvCDNEmptyDataCount();
          break;
        case kPieceEnd:
          accept = true;
          StatInc_FlvCDNEndDataCount();
          break;
        default:
          StatInc_FlvCDNDataVerifyFailCount();
          break;
      }
    }
  }

  if (accept) {
    std::string name = cdnName(record->url);
    if (!name.empty()) StatSetCdnName(name.c_str());
    if (running_.load() == 1 && arrived_) {
      uint32_t start = startId_.load();
      if (piece.id == start) {
        StatMark_play_fd();
        StatDataOrderArrived();
        sendEvent(2);
      } else if (piece.id == start + 1) {
        StatMark_play_sd();
        StatDataOrderArrived();
        sendEvent(3);
      }
      arrived_(piece);
      if (writer_) writer_->notifyPiece();
    }
  } else {
    P2PLOG("FlvCdnDownloader: piece %x refused (%d bytes)", piece.id, piece.length);
    requestPiece(piece.id);
  }
  finishTransfer(record, buffer);
  inFlight_.fetch_sub(1);
  scheduleLaunch(0);
}

void FlvCdnDownloader::transferFailed(TransferRecord* record) {
  auto* buffer = static_cast<BodyBuffer*>(record->owner);
  uint32_t id = buffer->node.id;
  int32_t offset = buffer->node.offset;
  if (id == startId_.load()) startAlone_.store(false);
  StatInc_FlvCDNErrorCount();
  long status = std::strtol(record->responseCode.c_str(), nullptr, 10);
  if (status == 0) StatInc_FlvCDNError0Count();
  else if (status >= 100 && status <= 199) StatInc_FlvCDNError1Count();
  else if (status == 206) StatInc_FlvCDNTimeoutCount();
  else if (status >= 200 && status <= 299) StatInc_FlvCDNError2Count();
  else if (status >= 300 && status <= 399) StatInc_FlvCDNError3Count();
  else if (status >= 400 && status <= 499) StatInc_FlvCDNError4Count();
  else if (status >= 500 && status <= 599) StatInc_FlvCDNError5Count();
  else if (status >= 600 && status <= 699) StatInc_FlvCDNError6Count();
  else StatInc_FlvCDNErrorxCount();
  if (offset >= 1) StatInc_FlvP2pToRangeCDNToCDNCount();

  rotate(id);
  requestPiece(id);
  if (InFlight* entry = findInFlight(id)) entry->id = 0;
  finishTransfer(record, buffer);
  // The slot stays taken for a while, which spaces the retries.
  engine_.scheduler().scheduleDelayedTask(timing_.failureHoldUs, &releaseSlotTask, this);
}

void FlvCdnDownloader::finishTransfer(TransferRecord* record, BodyBuffer* buffer) {
  for (auto it = active_.begin(); it != active_.end(); ++it)
    if (it->first == record) {
      active_.erase(it);
      break;
    }
  record->owner = nullptr;
  buffer->received = 0;
  buffers_.giveBack(buffer);
  records_.giveBack(record);
}

void FlvCdnDownloader::rotate(uint32_t id) {
  std::lock_guard<std::mutex> g(rotationLock_);
  if (!writer_ || !playInfo_) return;
  // Until the writer has its first slots it plays nothing yet: the play point is the start piece,
  // so a failure of the first pieces right after the head still counts as near it.
  const double played = writer_->playTime();
  double ahead = double(id) - (played >= 1.0 ? played : double(startId_.load()));
  if (ahead > kRotationAhead) {
    if (ahead > 75.0) StatInc_chcdnlast();
    else StatInc_chcdnmid();
    return;
  }
  int before = playInfo_->currentCdnIndex();
  std::string unused;
  playInfo_->nextUrl(1, unused);
  if (playInfo_->currentCdnIndex() != before) {
    StatInc_chcdn();
    if (!changedCdnOnce_) {
      changedCdnOnce_ = true;
      StatInc_chcdnonce();
    }
    P2PLOG("FlvCdnDownloader: moved to CDN %d", playInfo_->currentCdnIndex());
  }
}

// --- pure rules ---

int FlvCdnDownloader::checkPiece(const uint8_t* data, int32_t* length) {
  if (!data || !length || *length < 4) return kPieceBadLength;
  int64_t L = *length;
  int32_t p = int32_t(readBe32(data));
  if (p > 0) return L == int64_t(p) + 4 ? kPiecePlain : kPieceBadLength;
  if (p == 0) return kPieceEmpty;
  if (p == -1) {
    *length = 4;
    return kPieceEnd;
  }
  // Scrambled: after P a 4-byte head (A, B, lead, tail), the lead bytes, the masked length M.
  if (L < 8) return kPieceBadScrambled;
  uint8_t a = data[4], b = data[5];
  int64_t lead = data[6], tail = data[7];
  if (L < 12 + lead) return kPieceBadScrambled;
  const uint8_t* m = data + 8 + lead;
  uint8_t plain[4] = {uint8_t(m[0] ^ a), uint8_t(m[1] ^ b), uint8_t(m[2] ^ a), uint8_t(m[3] ^ b)};
  int64_t masked = readBe32(plain);
  return L - 12 - lead - tail == masked ? kPiecePlain : kPieceBadScrambled;
}

std::string FlvCdnDownloader::cdnName(const std::string& url) {
  size_t at = url.find("cdn.");
  if (at == std::string::npos || at == 0) return {};
  size_t i = at;
  while (i > 0) {
    char c = url[i - 1];
    if (c == '.') return {};
    if (c >= '0' && c <= '9') return url.substr(i, at - i) + "cdb";
    --i;
  }
  return {};
}

}  // namespace front
