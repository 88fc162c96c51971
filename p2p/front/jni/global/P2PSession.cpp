#include "p2p/front/jni/global/P2PSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/global/FrontServers.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/http/Http10Client.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"

namespace front {
namespace {

constexpr size_t kUserAgentWidth = 1024;
constexpr size_t kBuildPropLimit = 30720;

bool stopping() { return ClientSettings::stopFlag().load() != 0; }

void sendEvent(int code) {
  if (!stopping()) ClientHooks::dispatchStatusEvent(code);
}

struct Worker {
  std::string url;
  std::vector<char> reply = std::vector<char>(P2PSession::kWorkerReplyCapacity);
  int length = -1;
  bool gzip = false;
  std::atomic<bool> finished{false};
  std::thread thread;
};

void runWorker(Worker& w, std::atomic<int>& pending, WakeSignal& done, double timeout) {
  int len = -1;
  int rc = httpRequestUrl(&pending, w.url.c_str(), w.reply.data(), w.reply.size(), &len, w.gzip, nullptr, 0, timeout);
  w.length = rc == 0 ? len : -1;
  w.finished.store(true, std::memory_order_release);
  if (rc == 0 && len > P2PSession::kMinReplyLength) {
    int expected = 1;
    pending.compare_exchange_strong(expected, 0);
  }
  done.notify();
}

}  // namespace

P2PSession::P2PSession(const std::string& confUrl, const std::string& streamUrl, const std::string& pipePath,
                       Options options)
    : options_(std::move(options)), confUrl_(confUrl), pipePath_(pipePath) {
  start(streamUrl);
}

P2PSession::P2PSession(const std::string& confUrl, const std::string& streamUrl, int pipeFd, Options options)
    : options_(std::move(options)), confUrl_(confUrl), pipeFd_(pipeFd) {
  start(streamUrl);
}

P2PSession::~P2PSession() { teardown(); }

void P2PSession::start(const std::string& streamUrl) {
  ClientSettings::stopFlag().store(0);
  running_ = 1;
  escapedUrl_ = urlEscape(streamUrl);
  ChannelPlayInfoManager::setStreamIdentity(escapedUrl_);
  StatSetSessionMode(0);
  StatStart();
  StatInc_fifo_cr();
  if (!pipePath_.empty()) {
    unlink(pipePath_.c_str());
    if (mkfifo(pipePath_.c_str(), 0644) != 0) {
      P2PLOG("mkfifo: %s", std::strerror(errno));
    } else {
      pipeFd_ = open(pipePath_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
  }
  ChannelPlayInfoManager::setCurrentStreamType(0);
  ChannelPlayInfoManager::setKnownTypeCount(0);
  thread_ = std::thread(&P2PSession::playInfoThread, this);
}

void P2PSession::teardown() {
  if (tornDown_.exchange(true)) return;
  ClientSettings::stopFlag().store(1);
  if (running_.load()) StatMark_clt();
  StatStop();
  StatSetSessionMode(2);
  running_ = 0;
  pending_ = 0;  // workers stop at their next poll
  if (thread_.joinable()) thread_.join();
  std::unique_ptr<StreamSource> flv, ts, external;
  std::shared_ptr<ChannelPlayInfoManager> info;
  {
    std::lock_guard<std::mutex> g(lock_);
    flv = std::move(flv_);
    ts = std::move(ts_);
    external = std::move(external_);
    info = std::move(playInfo_);
  }
  flv.reset();
  ts.reset();
  external.reset();
  info.reset();
  if (pipeFd_ >= 0) close(pipeFd_);
  pipeFd_ = -1;
}

std::string P2PSession::buildPlayInfoUrl(const std::string& base, const std::string& escapedStreamUrl,
                                         uint32_t expire) {
  return base + "/p2pcoop/playinfo?rtmp=" + escapedStreamUrl + "&partnerId=" + ClientSettings::kPartnerId +
         "&expire=" + std::to_string(expire) + "&sign=" + kSign;
}

std::string P2PSession::buildUserAgent(const char* propPath) {
  FILE* f = propPath ? std::fopen(propPath, "rb") : nullptr;
  if (!f) return kDefaultUserAgent;
  std::string text(kBuildPropLimit, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);
  const char* keys[4] = {"ro.product.locale.language", "ro.build.version.release", "ro.product.model", "ro.build.id"};
  std::string values[4];
  bool found[4] = {false, false, false, false};
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    for (int k = 0; k < 4; ++k)
      if (line.compare(0, eq, keys[k]) == 0) {
        values[k] = line.substr(eq + 1);
        found[k] = true;
      }
  }
  if (!(found[0] && found[1] && found[2] && found[3])) return kDefaultUserAgent;
  std::string h = "User-Agent: Mozilla/5.0(Linux; U; " + values[0] + "; Android " + values[1] + "; " + values[2] +
                  "/" + values[3] + ")";
  if (h.size() >= kUserAgentWidth) h.resize(kUserAgentWidth - 1);
  return h;
}

std::atomic<int>& P2PSession::cdnShare() { return cdnSharePercent(); }

void P2PSession::recordCurrentStreamFailure() { ChannelPlayInfoManager::recordCurrentStreamFailure(now()); }

std::shared_ptr<ChannelPlayInfoManager> P2PSession::playInfo() const {
  std::lock_guard<std::mutex> g(lock_);
  return playInfo_;
}

std::string P2PSession::requestUrl() const {
  std::lock_guard<std::mutex> g(lock_);
  return requestUrl_;
}

std::string P2PSession::userAgent() const {
  std::lock_guard<std::mutex> g(lock_);
  return userAgent_;
}

int P2PSession::sourceType() const {
  std::lock_guard<std::mutex> g(lock_);
  return flv_ ? 1 : ts_ ? 2 : external_ ? 3 : 0;
}

double P2PSession::playTime() const {
  std::lock_guard<std::mutex> g(lock_);
  return flv_ ? flv_->playTime() : 0.0;
}

double P2PSession::currentPlayTime() const {
  std::lock_guard<std::mutex> g(lock_);
  return flv_ ? flv_->currentPlayTime() : 0.0;
}

void P2PSession::playInfoThread() {
  const Timing& t = options_.timing;
  const auto poll = std::chrono::milliseconds(t.pollMs > 0 ? t.pollMs : 10);
  const double t0 = monotonicNow();
  pending_ = 1;
  const uint32_t expire = uint32_t(now() + 120);
  const std::string base = options_.playInfoBase.empty() ? FrontServers::playInfoBase() : options_.playInfoBase;
  const std::string url = buildPlayInfoUrl(base, escapedUrl_, expire);
  {
    std::lock_guard<std::mutex> g(lock_);
    requestUrl_ = url;
  }

  std::vector<std::unique_ptr<Worker>> workers;
  bool answered = false;
  bool stopped = false;
  for (int i = 0; i < kWorkers && !answered && !stopped; ++i) {
    auto w = std::make_unique<Worker>();
    w->url = url;
    w->gzip = i < 3;
    Worker& ref = *w;
    w->thread = std::thread(runWorker, std::ref(ref), std::ref(pending_), std::ref(workerDone_), t.workerTimeout);
    workers.push_back(std::move(w));
    ++workersStarted_;
    while (true) {
      if (pending_.load() == 0 && !stopping()) {
        answered = true;
        break;
      }
      if (stopping()) {
        pending_ = 0;
        stopped = true;
        break;
      }
      const double left = (i + 1) * t.stagger - (monotonicNow() - t0);
      if (left <= 0) break;
      // A finished worker wakes this at once; the poll interval still bounds the wait (stop).
      workerDone_.wait(left, int(poll.count()), [&] { return pending_.load() == 0; });
    }
  }
  if (!answered && !stopped) {
    const double tailStart = monotonicNow();
    while (monotonicNow() - tailStart < t.tail) {
      if (stopping()) break;
      if (pending_.load() == 0) {
        answered = true;
        break;
      }
      workerDone_.wait(t.tail - (monotonicNow() - tailStart), int(poll.count()), [&] { return pending_.load() == 0; });
    }
  }

  if (answered && !stopping()) {
    // The first finished worker in index order with a usable reply.
    const Worker* chosen = nullptr;
    for (const auto& w : workers)
      if (w->finished.load(std::memory_order_acquire) && w->length > kMinReplyLength) {
        chosen = w.get();
        break;
      }
    if (chosen) {
      std::vector<uint8_t> reply(chosen->reply.begin(), chosen->reply.begin() + chosen->length);
      state_ = 2;
      StatMark_play_cp();
      cdnShare() = 5;
      auto info = std::make_shared<ChannelPlayInfoManager>(reply.data(), reply.size());
      {
        std::lock_guard<std::mutex> g(lock_);
        playInfo_ = info;
      }
      if (!stopping()) {
        int answer = selectAndStart(info);
        for (int retries = 0; answer == 1 && !stopping() && retries < kMaxRetries; ++retries) {
          recordCurrentStreamFailure();
          answer = selectAndStart(info);
        }
        if (answer == 0) {
          sendEvent(0);
        } else if (info->parseResult() == ChannelPlayInfoManager::kParsed) {
          // No stream of a known type, or none could be started: without an event the app would
          // wait for this play for ever.
          sendEvent(106);
        }
        if (ChannelPlayInfoManager::knownTypeCount() == 0 && running_.load()) StatInc_play_cpnull();
      }
    }
  }

  if (!stopping() && state_.load() != 2) sendEvent(100);
  pending_ = 0;
  for (auto& w : workers)
    if (w->thread.joinable()) w->thread.join();
  threadDone_ = true;
}

int P2PSession::selectAndStart(const std::shared_ptr<ChannelPlayInfoManager>& info) {
  const int type = info->chooseStream();
  const std::string ssrc = info->currentSsrc();
  StreamSourceFactory* factory = options_.sources.get();
  std::unique_ptr<StreamSource> source;
  switch (type) {
    case 1:
      StatInc_flv();
      if (factory) source = factory->createFlv(confUrl_, info, pipeFd_);
      if (!source) return 1;
      {
        std::lock_guard<std::mutex> g(lock_);
        flv_ = std::move(source);
      }
      return 0;
    case 2: {
      StatInc_m3u8();
      std::string ua = buildUserAgent(options_.buildPropPath.c_str());
      {
        std::lock_guard<std::mutex> g(lock_);
        userAgent_ = ua;
      }
      if (factory) source = factory->createTs(info, pipeFd_, ua);
      if (!source) return 1;
      std::lock_guard<std::mutex> g(lock_);
      ts_ = std::move(source);
      return 0;
    }
    case 3: {
      StatInc_direct();
      std::string ua = buildUserAgent(options_.buildPropPath.c_str());
      {
        std::lock_guard<std::mutex> g(lock_);
        userAgent_ = ua;
      }
      if (factory) source = factory->createExternal(ssrc, pipeFd_, ua);
      if (stopping() || !source) return 1;  // a failed stream is destroyed here, not leaked
      std::lock_guard<std::mutex> g(lock_);
      external_ = std::move(source);
      return 0;
    }
    case 4:
      return 1;
    default:
      return -1;
  }
}

}  // namespace front
