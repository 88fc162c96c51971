/*
 * Plays one live stream by keeping a sliding window of pieces filled from the CDN downloader and,
 * once peers are ready, from the peer side, while the pipe writer copies pieces out through
 * readPiece. The scheduler thread opens the UDP socket, starts two helper threads and then runs
 * the event loop. One helper waits for the head race, begins the window at the start id and starts
 * the writer; the other fetches the configuration and brings up STUN, tracker and peers. Window
 * extension, play point reports and CDN arrivals run on the loop. textLock_ covers config_ and
 * trackerUrl_, the window's lock covers early_, and a nonzero stop_ ends the loops.
 */
#include "p2p/front/jni/utils/sources/FlvLiveSource.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/sources/StreamCdns.h"
#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/utils/peers/CdnShare.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/http/Http10Client.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"

namespace front {
namespace {

constexpr int kFailureCountCap = 99999;

// Returns the new count so that callers can act on exactly the third failure with == 3. Load and
// store are two steps, so a counter needs a single writing thread; both calls are in startThread.
// At 99999 the next value would be 100000 and becomes 4 instead.
int bumpFailures(std::atomic<int>& count) {
  int n = count.load() + 1;
  // Past the cap the count restarts above 3, so the switch to the backup happens only once.
  if (n > kFailureCountCap) n = 4;
  count.store(n);
  return n;
}

}  // namespace

// One value for the whole process: a configuration answer read by one source changes the lead of
// the others too. It is 16 pieces until then.
std::atomic<int>& FlvLiveSource::protectWindow() {
  static std::atomic<int> window{16};
  return window;
}

// The window's callback dereferences cdn_, which is set only in the body, so the window must stay
// unbegun until then; fifoStarterThread begins it. A seed of 0 in the options means a time-based
// seed.
FlvLiveSource::FlvLiveSource(const std::string& confUrl, std::shared_ptr<StreamCdns> playInfo, int pipeFd,
                             Options options)
    : confUrl_(confUrl),
      playInfo_(std::move(playInfo)),
      pipeFd_(pipeFd),
      options_(std::move(options)),
      window_("FlvLiveSource", [this](uint32_t id) { cdn_->requestPiece(id); }),
      random_(options_.randomSeed ? options_.randomSeed : timeSeedMs()) {
  // The interval is the delay with which the extension and report tasks repost themselves; 0 would
  // make them spin on the loop.
  if (options_.extendIntervalMs < 1) options_.extendIntervalMs = 1;
  writer_ = PipeWriter::create();
  if (options_.playerPosition) writer_->setPositionSource(options_.playerPosition);
  scheduler_ = std::make_unique<LibEventTaskScheduler>(&stop_);
  engine_ = std::make_unique<TransferEngine>(
      *scheduler_, std::vector<std::string>{std::string(kUserAgent) + " " + ClientSettings::kProductName}, true);
  // The downloader borrows the engine and the writer, so both are made before it and destroyed
  // after it. Its head thread starts here, but pieces are delivered on the loop, which does not
  // run yet.
  cdn_ = std::make_unique<FlvCdnDownloader>(
      *engine_, playInfo_, [this](const PieceNode& piece) { cdnPieceArrived(piece); }, kInitialPieces, writer_.get(),
      options_.cdnTiming);
  // Made here, not on the scheduler thread, so a teardown that comes early can still stop it.
  stun_ = std::make_unique<StunClient>();
  stun_->setTiming(options_.stunTiming);
  // Holds schedulerThread at its first statement until the thread handle is stored and the
  // constructor is done.
  std::lock_guard<std::mutex> g(startLock_);
  schedulerThread_ = std::thread(&FlvLiveSource::schedulerThread, this);
}

// Teardown goes in three stages: tell the parts to stop, join the threads, then free objects so
// that users go before what they use. Changing the order can leave a thread or a posted task
// working on freed memory.
FlvLiveSource::~FlvLiveSource() {
  stun_->stop();
  cdn_->stop();
  writer_->stop();
  if (options_.peers) options_.peers->stop();
  if (stop_.load() == 0) {
    // confKeepGoing_ ends a configuration request under way, the wake-up makes the loop look at
    // stop_, and the signal frees a startThread waiting in waitForFifoStart.
    stop_.store(-1);
    confKeepGoing_.store(0);
    scheduler_->wakeUp();
    fifoStartSignal_.notify();
  }
  // Must be joined first: this thread assigns the other two handles, so they can be read only
  // after it has ended.
  if (schedulerThread_.joinable()) schedulerThread_.join();
  if (fifoStarterThread_.joinable()) fifoStarterThread_.join();
  if (startThread_.joinable()) startThread_.join();

  cdn_.reset();     // joins the head thread; pending transfers are withdrawn
  writer_.reset();  // joins the writer, which reads the piece buffer
  if (options_.peers) {
    options_.peers->sendExit();
    options_.peers->detach();  // before the buffer, the pools and the loop it works on
  }
  {
    std::lock_guard<std::mutex> g(window_.lock());
    // Nodes in early_ are copies owned by this list, made in cdnPieceArrived.
    for (PieceNode* n : early_) PieceNode::destroyWithData(n);
    early_.clear();
  }
  engine_.reset();
  scheduler_.reset();  // runs what the peer side still posted, while the buffer exists
  stun_.reset();
  if (udpSocket_ >= 0) ::close(udpSocket_);
}

double FlvLiveSource::playTime() const { return writer_ ? writer_->playTime() : 0.0; }
double FlvLiveSource::currentPlayTime() const { return writer_ ? writer_->currentPlayTime() : 0.0; }

std::string FlvLiveSource::stunHost() const {
  std::lock_guard<std::mutex> g(textLock_);
  return config_.stunHost.value_or("");
}

// --- threads ---

void FlvLiveSource::makeUdpSocket() {
  if (udpSocket_ >= 0) ::close(udpSocket_);
  udpSocket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (udpSocket_ < 0) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port.
  local.sin_port = 0;
  local.sin_addr.s_addr = ClientSettings::peerBindIp();
  if (::bind(udpSocket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(udpSocket_);
    // Below zero means no socket, which the destructor and a repeated call test before closing.
    udpSocket_ = -1;
  }
}

void FlvLiveSource::schedulerThread() {
  {
    // Waits for the constructor, then keeps startLock_ while the socket, the peer attachment and
    // the helper threads are set up. startThread uses the socket and the peers, so it is started
    // after them.
    std::lock_guard<std::mutex> g(startLock_);
    makeUdpSocket();
    if (options_.peers) {
      FlvPeerSide::Parts parts;
      parts.scheduler = scheduler_.get();
      // The peer side gets pointers into window_ rather than copies, which is why the destructor
      // detaches it while the window still exists.
      parts.pieces = &window_.pieces();
      parts.packetPieces = &window_.packetPieces();
      parts.dataPackets = &window_.dataPackets();
      parts.window = &window_.slots();
      parts.haveMap = window_.haveMapSlots();
      parts.windowLock = &window_.lock();
      parts.udpSocket = udpSocket_;
      parts.pieceFinished = [this](PacketPiece* piece) { peerPieceFinished(piece); };
      options_.peers->attach(parts);
    }
    fifoStarterThread_ = std::thread(&FlvLiveSource::fifoStarterThread, this);
    startThread_ = std::thread(&FlvLiveSource::startThread, this);
  }
  // The loop runs from here on, so the first pieces' transfers start as soon as the head thread
  // queues them; the FIFO starter posts the first extension once the window has begun.
  scheduler_->doEventLoop(&stop_);
}

// Starts two independent chains on the loop: extendTask reposts itself, and reportPlayPoint
// reposts itself through reportTask. Delays are in microseconds, and widening to 64 bits before
// the multiplication keeps long intervals from overflowing.
void FlvLiveSource::firstExtensionTask(void* self) {
  auto* s = static_cast<FlvLiveSource*>(self);
  if (s->stop_.load() != 0) return;
  s->extendWindow();
  s->scheduler_->scheduleDelayedTask(int64_t(s->options_.extendIntervalMs) * 1000, &extendTask, s);
  s->reportPlayPoint();
}

void FlvLiveSource::fifoStarterThread() {
  while (stop_.load() == 0) {
    int state = cdn_->state();
    // Without a head there is no start id, so the window never begins and fifoStarted_ stays
    // false; startThread then waits until the source is stopped and peersReady_ is not set.
    if (state == FlvCdnDownloader::kStateNoHead) return;
    if (state == FlvCdnDownloader::kStateStreaming) break;
    cdn_->waitForHeadEnd(10);
  }
  if (stop_.load() != 0) return;
  uint32_t start = cdn_->startId();
  // The window must begin before the writer starts, because the writer reads from it through
  // readPiece, and before fifoStarted_ lets startThread mark the peers ready.
  window_.begin(start, kInitialPieces);
  fifoStarted_.store(true);
  fifoStartSignal_.notify();
  writer_->setHeader(cdn_->flvHeader(), FlvCdnDownloader::kFlvHeaderSize);
  int rc = writer_->start(pipeFd_, [this](uint32_t id) { return readPiece(id); }, int(start), PipeWriter::kModeFlv);
  if (rc != 0) P2PLOG("FlvLiveSource: the pipe writer did not start (%d)", rc);
  // On the loop, from the writer's play time: the first extension, which also places the
  // pieces that came before the window.
  scheduler_->scheduleDelayedTask(0, &firstExtensionTask, this);
}

void FlvLiveSource::waitForFifoStart() {
  // The starter announces the start; the 10 ms bound sees a stop nobody announced.
  while (!fifoStarted_.load() && stop_.load() == 0)
    fifoStartSignal_.wait(0.01, 10, [this] { return fifoStarted_.load() || stop_.load() != 0; });
}

// Sleeps in 10 ms slices so a stop is noticed quickly; 25 ms gives three slices, about 30 ms.
// False means stopped, and the caller must return rather than retry.
bool FlvLiveSource::backoff() {
  for (int waited = 0; waited < options_.retryBackoffMs && stop_.load() == 0; waited += 10) sleepMs(10);
  return stop_.load() == 0;
}

bool FlvLiveSource::runConfiguration() {
  std::string url = confUrl_ + "?key=-net-nativelive-" + keyText_;
  // The extra zeroed byte leaves a terminator behind an answer that fills the whole capacity.
  std::vector<char> answer(kConfCapacity + 1, 0);
  int length = -1;
  StatMark_conf();
  int rc = httpRequestUrl(&confKeepGoing_, url.c_str(), answer.data(), kConfCapacity, &length, false, nullptr, 0,
                          options_.confTimeoutSeconds);
  StatInc_confSuc();
  if (rc < 0) {
    StatInc_confFail();
    P2PLOG("FlvLiveSource: configuration request failed (%d)", rc);
    return false;
  }
  // Parsing starts from a copy of the current settings, so keys missing from the answer keep their
  // values, and a rejected answer changes nothing in config_.
  FlvConfig parsed;
  {
    std::lock_guard<std::mutex> g(textLock_);
    parsed = config_;
  }
  if (length < 0 || !FlvConfig::parse(answer.data(), size_t(length), parsed)) {
    StatInc_confErr();
    P2PLOG("FlvLiveSource: configuration answer is not a JSON object");
    return false;
  }
  // The share and the protect window are shared by the process and take effect at the next window
  // extension.
  if (parsed.cdnShare) cdnSharePercent().store(*parsed.cdnShare);
  if (parsed.protectWindow) protectWindow().store(*parsed.protectWindow);
  if (parsed.statusServer && !StatSetReportUrl(parsed.statusServer->c_str()))
    P2PLOG("FlvLiveSource: report URL from the configuration refused");
  std::lock_guard<std::mutex> g(textLock_);
  config_ = parsed;
  // Kept apart from config_.tracker because the switch to the backup tracker overwrites only this
  // copy.
  trackerUrl_ = parsed.tracker.value_or("");
  return true;
}

void FlvLiveSource::startThread() {
  // Set before runConfiguration, which puts it in the request URL; the tracker join sends the same
  // text.
  keyText_ = (playInfo_ ? playInfo_->currentSid() : std::string()) + "_default_34567";
  if (!runConfiguration()) {
    configState_.store(-1);
    // A request cut short by teardown is not reported as a failure. Playback from the CDN does not
    // depend on this thread and goes on.
    if (stop_.load() == 0) ClientHooks::dispatchStatusEvent(104);
    return;
  }
  configState_.store(1);
  FlvPeerSide* peers = options_.peers.get();
  // Peers need a public address: without a peer side or a STUN server the CDN plays alone.
  if (!peers) return;
  // Each failed round, at STUN or at the tracker, waits and starts again from the STUN test. Hosts
  // are read afresh each time because a failure may have switched them to the backup.
  for (;;) {
    std::string host, port;
    {
      std::lock_guard<std::mutex> g(textLock_);
      host = config_.stunHost.value_or("");
      port = config_.stunPort.value_or("");
    }
    if (host.empty() || port.empty()) {
      P2PLOG("FlvLiveSource: no STUN server configured, no peers");
      return;
    }
    relay_ = sockaddr_in{};
    relay_.sin_family = AF_INET;
    relay_.sin_port = htons(uint16_t(std::atoi(port.c_str())));
    inet_pton(AF_INET, host.c_str(), &relay_.sin_addr);
    if (stop_.load() != 0) return;
    StatInc_stun();
    // Cleared so that an address still zero after the test means no mapping was obtained. The test
    // uses the socket given to the peer side, so the mapping found belongs to the peer traffic.
    mapped_ = sockaddr_in{};
    stun_->runTest(host, &mapped_, udpSocket_);
    if (stop_.load() != 0) return;
    if (mapped_.sin_addr.s_addr == 0) {
      // The third failure in total, not in a row, since success does not reset the count. The
      // backup is taken only with both host and port, and there is no way back to the first
      // server.
      if (bumpFailures(stunFailures_) == 3) {
        std::lock_guard<std::mutex> g(textLock_);
        if (config_.backStunHost && config_.backStunPort) {
          config_.stunHost = config_.backStunHost;
          config_.stunPort = config_.backStunPort;
        }
      }
      if (!backoff()) return;
      continue;
    }
    StatInc_stunConn();
    int network = ClientSettings::networkState();
    if (network == 0) StatInc_wifi();
    else if (network == 1) StatInc_3g();
    else StatInc_uncertain();

    std::string tracker;
    {
      std::lock_guard<std::mutex> g(textLock_);
      tracker = trackerUrl_;
    }
    // State 1 skips the tracker and the heartbeat but still goes on to start the peer side below.
    if (!tracker.empty() && (network == 0 || network == 2)) {
      FlvPeerSide::JoinRequest join;
      join.trackerUrl = tracker;
      for (char c : host + port)
        if (c != '.') join.station += c;
      join.mapped = mapped_;
      // Peers behind the same NAT reach this client at its own address and socket port; 0.0.0.0
      // would tell them nothing.
      join.local = localAddressToward(relay_, udpSocket_);
      if (join.local.sin_port == 0) join.local.sin_port = mapped_.sin_port;
      join.keyText = keyText_;
      if (peers->join(join) != 0) {
        if (stop_.load() != 0) return;
        if (bumpFailures(trackerFailures_) == 3) {
          std::lock_guard<std::mutex> g(textLock_);
          if (config_.backTracker) trackerUrl_ = *config_.backTracker;
        }
        if (!backoff()) return;
        continue;
      }
      if (stop_.load() != 0) return;
      peers->startHeartbeat();
    }
    break;
  }
  StatMark_rock();
  peers->start(mapped_, relay_);
  // peersReady_ lets extendWindow hand pieces to peers, so it is set only after the peer side has
  // started and the window has begun.
  waitForFifoStart();
  if (stop_.load() == 0) peersReady_.store(true);
}

// --- the window ---

void FlvLiveSource::extendTask(void* self) {
  auto* s = static_cast<FlvLiveSource*>(self);
  if (s->stop_.load() != 0) return;
  s->extendWindow();
  s->scheduler_->scheduleDelayedTask(int64_t(s->options_.extendIntervalMs) * 1000, &extendTask, s);
}

void FlvLiveSource::reportTask(void* self) { static_cast<FlvLiveSource*>(self)->reportPlayPoint(); }

// The position actually shown, used as a piece id: the writer's time less what the player still
// buffers. With 40 written and 12 buffered it is 28. A missing or negative duration counts as 0.
double FlvLiveSource::playPoint() const {
  double buffered = options_.cacheDuration ? options_.cacheDuration() : -1.0;
  if (buffered == -1.0 || buffered < 0) buffered = 0;
  return writer_->playTime() - buffered;
}

void FlvLiveSource::extendWindow() {
  // The window has not begun, so there is no id to extend from.
  if (window_.size() == 0) return;
  bool ready = peersReady_.load();
  int32_t lead = ready ? kPeerLead : protectWindow().load();
  double point = playPoint();
  // Converting a negative double to unsigned is undefined, so it is held at 0 first. With a lead
  // of 16 and a point of 28.7 the window is extended to 44.
  uint32_t playPoint = point > 0 ? uint32_t(point) : 0;
  window_.extendTo(
      uint32_t(lead) + playPoint,
      [this, ready](uint32_t id) {
        // The draw is 0..99. With a CDN share of 30, draws 30 to 99 try the peers, about 70
        // percent; a share of 100 sends everything to the CDN.
        int r = int(random_() % 100);
        bool toPeers = ready && r >= cdnSharePercent().load();
        // A piece the peers refuse would be fetched by nobody and stop the pipe for good.
        if (toPeers && options_.peers->requestPiece(id) == 0) {
          toPeers_.fetch_add(1);
        } else {
          toCdn_.fetch_add(1);
          cdn_->requestPiece(id);
        }
      },
      stop_);
  // The extension may have made slots for pieces that arrived too soon.
  retryEarlyPieces();
}

void FlvLiveSource::reportPlayPoint() {
  if (stop_.load() != 0) return;
  int32_t point = int32_t(playPoint());
  // With a point of 28 and a protect window of 16 the peers are told 44.
  if (point >= 1 && peersReady_.load()) options_.peers->expireUpTo(uint32_t(point + protectWindow().load()));
  scheduler_->scheduleDelayedTask(int64_t(options_.extendIntervalMs) * 1000, &reportTask, this);
}

// --- pieces ---

void FlvLiveSource::cdnPieceArrived(const PieceNode& piece) {
  StatAdd_cdb(piece.length);
  // Only -1, no slot for this id, goes on to the early list.
  if (window_.pieces().storeCdnPiece(&piece, WindowSlot::kHeldCdn) != -1) return;
  std::lock_guard<std::mutex> g(window_.lock());
  // Behind the window: nobody wants it any more. Ahead of it, or before the window has begun:
  // kept until its slot exists, never by waiting on the loop thread.
  const PieceWindow& slots = window_.slots();
  // The signed difference keeps the order right when ids wrap: id 2 against a front of 4294967290
  // gives 8, which is ahead. The size limit bounds the memory held before the window moves.
  if ((!slots.empty() && int32_t(piece.id - slots.front()->id) < 0) || early_.size() >= kWindowSlots) return;
  if (PieceNode* copy = PieceNode::copy(piece)) early_.push_back(copy);
}

void FlvLiveSource::retryEarlyPieces() {
  std::list<PieceNode*> waiting;
  {
    std::lock_guard<std::mutex> g(window_.lock());
    // Taking the whole list lets the pieces be stored without holding the window lock.
    waiting.swap(early_);
  }
  bool placed = false;
  for (PieceNode* n : waiting) {
    int rc = window_.pieces().storeCdnPiece(n, WindowSlot::kHeldCdn);
    placed = placed || rc == 0;
    std::lock_guard<std::mutex> g(window_.lock());
    const PieceWindow& slots = window_.slots();
    if (rc == -1 && !slots.empty() && int32_t(n->id - slots.front()->id) >= 0) {
      // Needs no size check: no more go back than were taken, and cdnPieceArrived cannot add any
      // meanwhile because it runs on the same loop thread.
      early_.push_back(n);
    } else {
      PieceNode::destroyWithData(n);
    }
  }
  // The writer may be waiting for one of these; it looks now rather than at its next poll.
  if (placed && writer_) writer_->notifyPiece();
}

FlvLiveSource::PipeTally& FlvLiveSource::pipeTally() {
  static PipeTally tally;
  return tally;
}

// Gives the writer a copy of its own, or null when the piece is absent or empty.
PieceNode* FlvLiveSource::readPiece(uint32_t id) {
  PieceNode* node = window_.pieces().copyNodeById(id);
  if (node && node->length < 1) {
    PieceNode::destroyWithData(node);
    return nullptr;
  }
  if (node) {
    // The writer takes every node it is given for the id it asked, once.
    uint8_t state = window_.slotState(id);
    // Any state other than held from peers is counted as CDN bytes.
    std::atomic<uint64_t>& bytes = state == WindowSlot::kHeldPeers ? pipeTally().peerBytes : pipeTally().cdnBytes;
    bytes.fetch_add(uint64_t(node->length));
  }
  return node;
}

// Takes over the piece: every path below stores, keeps or releases it, so the caller must not use
// it afterwards.
void FlvLiveSource::peerPieceFinished(PacketPiece* piece) {
  if (!piece) return;
  PieceBuffer& pieces = window_.pieces();
  if (stop_.load() != 0 || !cdn_) {
    pieces.releasePacketPiece(piece);
    return;
  }
  if (!piece->complete()) {
    // Counts bytes only up to the first gap, since the CDN can supply just one tail. With
    // 1000-byte parts 0, 1 and 3 of a 5000-byte piece, contiguous is 2000 and the request is for
    // 3000 bytes from offset 2000.
    int contiguous = 0;
    for (size_t k = 0; k < piece->slotCount(); ++k) {
      const uint8_t* data = nullptr;
      int len = 0;
      if (piece->subPieceData(k, &data, &len) != 0) break;
      contiguous += len;
    }
    int total = piece->pieceLength();
    StatAdd_pvb(contiguous);
    if (contiguous > 0 && total > contiguous) cdn_->requestRest(piece->id(), contiguous, total - contiguous);
    else cdn_->requestPiece(piece->id());
    // Kept rather than released, because the rest was requested on the basis that the first bytes
    // are held.
    pieces.keepPacketPiece(piece);
    return;
  }
  StatAdd_pvb(piece->length());
  StatInc_FlvP2pReceiveCount();
  std::vector<uint8_t> scratch;
  scratch.reserve(size_t(piece->length()));
  for (size_t k = 0; k < piece->slotCount(); ++k) {
    const uint8_t* data = nullptr;
    int len = 0;
    if (piece->subPieceData(k, &data, &len) == 0) scratch.insert(scratch.end(), data, data + len);
  }
  // checkPiece needs contiguous bytes and may change the length, so it works on this copy; what
  // gets stored is the piece itself.
  int32_t length = int32_t(scratch.size());
  int check = FlvCdnDownloader::checkPiece(scratch.data(), &length);
  if (check == FlvCdnDownloader::kPiecePlain || check == FlvCdnDownloader::kPieceEmpty ||
      check == FlvCdnDownloader::kPieceEnd) {
    pieces.storePeerPiece(piece);
    return;
  }
  if (check == FlvCdnDownloader::kPieceBadLength) StatInc_FlvP2pLenVerifyFailCount();
  else StatInc_FlvP2pDataVerifyFailCount();
  // A piece that failed the check is fetched whole, with none of its bytes reused. Its id is read
  // before the release.
  cdn_->requestPiece(piece->id());
  pieces.releasePacketPiece(piece);
}

}  // namespace front
