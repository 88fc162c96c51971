#pragma once
// A world for the FLV source tests: the stand-in's FLV CDN, configuration server and STUN
// responder on loopback, a temporary documents folder with the named pipe, a reader thread that
// drains the pipe, the status events the front client sends, and the stream bytes the CDN's
// pieces must turn into.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/writer.h>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/global/ChannelPlayInfoManager.h"
#include "p2p/front/jni/utils/base/ClientHooks.h"
#include "p2p/front/jni/global/FifoWriter.h"
#include "p2p/front/jni/global/P2PSession.h"
#include "p2p/front/jni/stunclient/client/StunClient.h"
#include "p2p/front/jni/utils/sources/FlvLiveSource.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"
#include "support/StandinFixture.h"
#include "tests/p2p/front/jni/PeerTestSupport.h"
#include "support/TempDir.h"
#include "tools/standin/FrontCdn.h"
#include "tools/standin/FrontPlayInfo.h"
#include "tools/standin/FrontRelay.h"
#include "tools/standin/FrontTracker.h"
#include "tools/standin/StunServer.h"

namespace front::flvtest {

inline bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Play information naming the given CDN hosts, all of weight 1, parsed but no stream chosen yet.
inline std::shared_ptr<ChannelPlayInfoManager> playInfoNaming(const std::vector<std::string>& hostKeys,
                                                              const std::string& sid) {
  Json::Value reply = standin::FrontPlayInfo::samplePlayInfo(hostKeys.at(0), sid);
  for (size_t i = 1; i < hostKeys.size(); ++i) {
    Json::Value host(Json::objectValue);
    host["key"] = hostKeys[i];
    host["value"] = 1;
    reply["cdnList"].append(host);
  }
  std::string text = Json::FastWriter().write(reply);
  return std::make_shared<ChannelPlayInfoManager>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Status events as the entry class would get them.
class EventLog {
 public:
  int record(int code) {
    std::lock_guard<std::mutex> g(lock_);
    codes_.push_back(code);
    return 0;
  }
  std::vector<int> codes() const {
    std::lock_guard<std::mutex> g(lock_);
    return codes_;
  }
  bool has(int code) const {
    for (int c : codes())
      if (c == code) return true;
    return false;
  }
  bool waitFor(int code, int timeoutMs) const {
    return flvtest::waitFor([&] { return has(code); }, timeoutMs);
  }

 private:
  mutable std::mutex lock_;
  std::vector<int> codes_;
};

// Reads the named pipe from its own thread as the player would.
class PipeReader {
 public:
  explicit PipeReader(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd_ >= 0) thread_ = std::thread([this] { run(); });
  }
  ~PipeReader() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }
  std::string bytes() const {
    std::lock_guard<std::mutex> g(lock_);
    return bytes_;
  }
  size_t size() const {
    std::lock_guard<std::mutex> g(lock_);
    return bytes_.size();
  }
  bool waitForBytes(size_t n, int timeoutMs) const {
    return waitFor([&] { return size() >= n; }, timeoutMs);
  }

 private:
  void run() {
    char buf[65536];
    while (!stop_.load()) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        std::lock_guard<std::mutex> g(lock_);
        bytes_.append(buf, size_t(n));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  }
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex lock_;
  std::string bytes_;
};

// A stand-in with the given features, a fresh pipe in a temporary documents folder and the status
// events recorded: the world of the TS and external playlist sources.
class PipeWorld {
 public:
  explicit PipeWorld(std::vector<std::string> features) : standin(options(std::move(features))) {
    ChannelPlayInfoManager::resetForTesting();
    StatResetForTesting();
    FifoWriter::setDocumentsDir(home.path());
    ClientHooks::Sinks sinks;
    sinks.statusEvent = [this](int code) { return events.record(code); };
    ClientHooks::install(std::move(sinks));
    PipeWriter::installFactory([] { return std::make_unique<FifoWriter>(); });
    pipeFd = FifoWriter::createFifo(FifoWriter::playFilePath());
  }
  ~PipeWorld() {
    ClientHooks::reset();
    PipeWriter::installFactory(nullptr);
    if (pipeFd >= 0) ::close(pipeFd);
    FifoWriter::setDocumentsDir("");
    ChannelPlayInfoManager::resetForTesting();
  }
  static standin::Service::Options options(std::vector<std::string> features) {
    standin::Service::Options o;
    o.features = std::move(features);
    return o;
  }

  testsupport::TempDir home;
  testsupport::StandinFixture standin;
  EventLog events;
  int pipeFd = -1;
};

class FlvWorld {
 public:
  static constexpr const char* kSid = "korvel-live";

  FlvWorld() : standin(options()) {
    ClientSettings::resetForTesting();
    ChannelPlayInfoManager::resetForTesting();
    StatResetForTesting();
    FlvLiveSource::protectWindow().store(16);
    P2PSession::cdnShare().store(5);
    FifoWriter::setDocumentsDir(home.path());
    cdn = standin.service().feature<standin::FrontCdn>("frontcdn");
    stun = standin.service().feature<standin::StunServer>("stun");
    tracker = standin.service().feature<standin::FrontTracker>("fronttracker");
    relay = standin.service().feature<standin::FrontRelay>("frontrelay");
    StunClient::setServerPort(uint16_t(stun->port()));
    ClientHooks::Sinks sinks;
    sinks.statusEvent = [this](int code) { return events.record(code); };
    sinks.statAdd = &StatAddByKey;
    ClientHooks::install(std::move(sinks));
    PipeWriter::installFactory([] { return std::make_unique<FifoWriter>(); });
    pipeFd = FifoWriter::createFifo(FifoWriter::playFilePath());
  }
  ~FlvWorld() {
    ClientHooks::reset();
    PipeWriter::installFactory(nullptr);
    if (pipeFd >= 0) ::close(pipeFd);
    StunClient::setServerPort(20000);
    FifoWriter::setDocumentsDir("");
    ChannelPlayInfoManager::resetForTesting();
  }

  static standin::Service::Options options() {
    standin::Service::Options o;
    o.features = {"frontcdn", "stun", "frontplayinfo", "fronttracker", "frontrelay"};
    return o;
  }

  // Play information naming the given CDN hosts (tags), all of weight 1.
  std::shared_ptr<ChannelPlayInfoManager> playInfo(const std::vector<std::string>& tags = {""}) {
    std::vector<std::string> hosts;
    for (const auto& tag : tags) hosts.push_back(cdn->hostKey(tag));
    auto info = playInfoNaming(hosts, kSid);
    info->chooseStream();
    return info;
  }

  // Short timings for everything the source waits on.
  static FlvLiveSource::Options fastOptions() {
    FlvLiveSource::Options o;
    o.extendIntervalMs = 100;
    o.confTimeoutSeconds = 2.0;
    o.retryBackoffMs = 100;
    o.cdnTiming.headStagger = 0.1;
    o.cdnTiming.headTimeout = 0.6;
    o.cdnTiming.headTail = 0.4;
    o.cdnTiming.failureHoldUs = 100000;
    o.stunTiming.timeoutSeconds = 1;
    o.stunTiming.maxAttempts = 2;
    o.stunTiming.waitMs = 50;
    return o;
  }

  // What the pipe must carry for pieces first .. first + count - 1 with `first` the start piece:
  // the FLV header, the start piece whole, later pieces without their repeated sequence headers.
  std::string expectedStream(uint32_t first, uint32_t count) const {
    return peertest::expectedFlvStream(*cdn, first, count);
  }

  std::string pipePath() const { return FifoWriter::playFilePath(); }

  testsupport::TempDir home;
  testsupport::StandinFixture standin;
  std::shared_ptr<standin::FrontCdn> cdn;
  std::shared_ptr<standin::StunServer> stun;
  std::shared_ptr<standin::FrontTracker> tracker;
  std::shared_ptr<standin::FrontRelay> relay;
  EventLog events;
  int pipeFd = -1;
};

}  // namespace front::flvtest
