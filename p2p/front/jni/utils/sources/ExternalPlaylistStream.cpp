#include "p2p/front/jni/utils/sources/ExternalPlaylistStream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/utils/sources/ExternalPlaylist.h"
#include "p2p/front/jni/utils/sources/OwnCdnPlaylist.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/sources/PlaylistLines.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"
#include "p2p/front/jni/utils/http/SyncFetcher.h"

namespace front {
namespace {

std::vector<std::string> ipv4Addresses(const std::string& host) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {0};
    auto* sin = reinterpret_cast<sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) out.emplace_back(text);
  }
  freeaddrinfo(list);
  return out;
}

bool usableUrl(const std::string& url) {
  return playlist::isHttpUrl(url) && url.size() <= ExternalPlaylistStream::kMaxTextWidth && !playlist::hasControl(url);
}

}  // namespace

ExternalPlaylistStream::ExternalPlaylistStream(const std::string& infoUrl, int pipeFd, const std::string& userAgent,
                                               Options options)
    : options_(std::move(options)), chain_(options_.maxChunks) {
  random_ = options_.randomSeed ? options_.randomSeed : timeSeedMs();
  resolve(infoUrl, userAgent);
  if (usable()) pipeFd_ = pipeFd;
  else state_.store(-1);
}

ExternalPlaylistStream::~ExternalPlaylistStream() { teardown(); }

std::unique_ptr<ExternalPlaylistStream> ExternalPlaylistStream::open(const std::string& infoUrl, int pipeFd,
                                                                     const std::string& userAgent, Options options) {
  auto stream = std::make_unique<ExternalPlaylistStream>(infoUrl, pipeFd, userAgent, std::move(options));
  if (stream->start() != 0) return nullptr;
  ExternalPlaylistStream* s = stream.get();
  if (stream->startPump(pipeFd, [s](uint8_t* out, size_t n) { return s->read(out, n); }) != 0) return nullptr;
  return stream;
}

std::string ExternalPlaylistStream::pickVariant(const std::vector<std::string>& urls) {
  random_ = random_ * 1103515245u + 12345u;
  return urls[(random_ >> 8) % urls.size()];
}

void ExternalPlaylistStream::resolve(const std::string& infoUrl, const std::string& userAgent) {
  const std::string first = playlist::startsWith(infoUrl, "m3u8://") ? userAgent : std::string(kDefaultUserAgent);
  streamUrl_ = front::streaminfo::rewriteUrl(infoUrl).substr(0, kMaxTextWidth);
  streamInfo_ = kUnusable;
  // Only web URLs are fetched: the play information must not make the client read a file or
  // speak another protocol.
  if (!usableUrl(streamUrl_)) {
    P2PLOG("ExternalPlaylistStream: not a web URL");
    headerLines_.push_back(userAgent);
    return;
  }

  SyncFetcher fetcher;
  std::string effective;
  FetchBody body(kMaxInfoBody);
  if (!fetcher.fetch(streamUrl_, nullptr, {first}, effective, &body) || body.data.size() <= 3) {
    headerLines_.push_back(userAgent);
    return;
  }
  const std::string text = playlistText(body.data.data(), body.data.size());

  headerLines_ = front::streaminfo::headerLines(text, &refusedHeaders_);
  if (refusedHeaders_) P2PLOG("ExternalPlaylistStream: %zu header lines refused", refusedHeaders_);
  // The server's lines may carry their own User-Agent; only an accepted one counts.
  if (headerLines_.empty() || !front::streaminfo::hasHeader(headerLines_, "User-Agent")) headerLines_.push_back(userAgent);

  std::string info;
  if (effective != streamUrl_) {
    info = effective;
  } else if (text.find("#EXT-X-STREAM-INF") != std::string::npos) {
    std::vector<std::string> variants = front::streaminfo::httpLines(text);
    if (variants.empty()) return;
    info = pickVariant(variants);
    front::streaminfo::HttpUrlParts parts;
    if (front::streaminfo::splitHttpUrl(info, parts) && !front::streaminfo::isDottedIPv4(parts.host)) {
      std::vector<std::string> addresses =
          options_.resolveHost ? options_.resolveHost(parts.host) : ipv4Addresses(parts.host);
      if (!addresses.empty()) {
        info = "http://" + pickVariant(addresses) + parts.rest;
        headerLines_.push_back("Host: " + parts.authority);
      }
    }
  } else if (text.find("#EXT-X-STREAM-REDIRECT") != std::string::npos) {
    std::vector<std::string> targets = front::streaminfo::httpLines(text);
    if (targets.empty()) return;
    std::string target = pickVariant(targets);
    std::string landed;
    if (!fetcher.fetch(target, nullptr, {first}, landed, nullptr)) return;
    info = landed;
  } else {
    info = streamUrl_;
  }
  if (usableUrl(info)) streamInfo_ = info;
}

int ExternalPlaylistStream::start() {
  if (state_.load() != 0 || !usable()) return -1;
  try {
    loop_ = std::thread(&ExternalPlaylistStream::loop, this);
  } catch (const std::system_error&) {
    teardown();
    return -1;
  }
  return 0;
}

void ExternalPlaylistStream::loop() {
  {
    std::lock_guard<std::mutex> g(buildLock_);
    if (state_.load() != 0) return;
    auto sourceSwitch = [](int reason) { ClientHooks::reportSourceSwitch(reason); };
    scheduler_ = std::make_unique<LibEventTaskScheduler>(&state_);
    engine_ = std::make_unique<TransferEngine>(*scheduler_, headerLines_, true);
    protocol_ = ThirdM3U8Protocol::create(*scheduler_, *engine_, streamInfo_, sourceSwitch, options_.timing);
    if (protocol_)
      source_ = M3u8TSSource::create(*scheduler_, *engine_, *protocol_, chain_,
                                     [this, sourceSwitch](int reason) {
                                       gaveUp_.store(true);
                                       sourceSwitch(reason);
                                     },
                                     options_.timing);
    if (!protocol_ || !source_) {
      P2PLOG("ExternalPlaylistStream: the loop's parts could not be made");
      state_.store(-1);
      return;
    }
    built_.store(true);
  }
  scheduler_->doEventLoop(&state_);
}

int ExternalPlaylistStream::startPump(int pipeFd, ReadFn read) {
  if (pipeFd < 0) return kNoPipe;
  if (!read) return kNoReader;
  if (pump_.joinable()) return 0;
  pipeFd_ = pipeFd;
  while (!pump_.joinable()) {
    try {
      pump_ = std::thread(&ExternalPlaylistStream::pump, this, std::move(read));
    } catch (const std::system_error&) {
      if (pumpStop_.load()) return -1;
      sleepMs(10);
    }
  }
  return 0;
}

void ExternalPlaylistStream::pump(ReadFn read) {
  // A player that closes the pipe must not end the process.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  std::vector<uint8_t> block(kBlockBytes);
  size_t have = 0, written = 0;
  while (!pumpStop_.load()) {
    if (written == have) {
      have = read(block.data(), kBlockBytes);
      written = 0;
      if (have == 0) {
        sleepMs(10);
        continue;
      }
    }
    ssize_t n = ::write(pipeFd_, block.data() + written, have - written);
    if (n >= 1) {
      written += size_t(n);
      pumped_.fetch_add(uint64_t(n));
      StatAdd_xfifo(int32_t(n));
      continue;
    }
    if (n < 0 && errno == EPIPE) {
      timespec zero{0, 0};
      while (sigtimedwait(&set, nullptr, &zero) == SIGPIPE) {
      }
    }
    sleepMs(10);
  }
}

void ExternalPlaylistStream::teardown() {
  state_.store(-1);
  {
    std::lock_guard<std::mutex> g(buildLock_);
    if (scheduler_) scheduler_->wakeUp();
  }
  if (loop_.joinable()) loop_.join();
  source_.reset();
  protocol_.reset();
  engine_.reset();
  scheduler_.reset();
  pumpStop_.store(true);
  if (pump_.joinable()) pump_.join();
}

}  // namespace front
