#pragma once
// A swarm of front clients on loopback: the stand-in's play information, front configuration,
// FLV CDN, STUN responder, tracker and relay in this process, and korvel-frontnode processes
// (one front client each, since the client is a process-wide singleton) that read their pipes
// as players and report once a second. Also a rogue peer that answers every request with data
// whose digest is wrong. Used by the swarm test and the swarm benchmark.

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "PeerTestSupport.h"
#include "support/JsonLineProcess.h"
#include "support/StandinFixture.h"
#include "support/TempDir.h"
#include "tools/standin/FrontCdn.h"
#include "tools/standin/FrontPlayInfo.h"
#include "tools/standin/FrontRelay.h"
#include "tools/standin/FrontTracker.h"
#include "tools/standin/StunServer.h"

namespace front::swarm {

inline int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  int64_t deadline = steadyMs() + timeoutMs;
  while (!done()) {
    if (steadyMs() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// One line of korvel-frontnode's report.
struct Sample {
  double t = 0;
  double pipe = 0, cdn = 0, peers = 0, pipeCdn = 0, pipePeers = 0;
  int conn = 0;
  bool ready = false;
};

inline Sample FrontSampleOf(const Json::Value& v) {
  Sample s;
  s.t = v["t"].asDouble();
  s.pipe = v["pipe"].asDouble();
  s.cdn = v["cdn"].asDouble();
  s.peers = v["peers"].asDouble();
  s.pipeCdn = v["pipeCdn"].asDouble();
  s.pipePeers = v["pipePeers"].asDouble();
  s.conn = v["conn"].asInt();
  s.ready = v["ready"].asBool();
  return s;
}

// korvel-frontnode as a child process, its lines as samples. The clients' log lines go to
// KORVEL_FRONTNODE_LOG/<n>.log when that folder is given.
class FrontNode : public testsupport::JsonSampleNode<Sample, &FrontSampleOf> {
 public:
  FrontNode() : JsonSampleNode("korvel-frontnode", "KORVEL_FRONTNODE_LOG", 10000) {}
};

// A peer that lists itself at the tracker, answers invitations, claims every piece it hears
// about and answers every request with data whose MD5 does not match.
class RoguePeer {
 public:
  explicit RoguePeer(int relayPort) : relayPort_(relayPort) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~RoguePeer() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  std::string plainId() const {
    return "127.0.0.1:" + std::to_string(port_) + ":127.0.0.1:" + std::to_string(port_);
  }
  int badDataSent() const { return badData_.load(); }
  // Ports of the clients that asked it for data, with the time of their last datagram.
  std::map<int, int64_t> lastHeard() const {
    std::lock_guard<std::mutex> g(lock_);
    return lastHeard_;
  }
  std::map<int, int> requestsFrom() const {
    std::lock_guard<std::mutex> g(lock_);
    return requests_;
  }

 private:
  static uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
  void sendTo(const uint8_t* b, size_t n, const sockaddr_in& to) {
    ::sendto(fd_, b, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  void run() {
    int64_t nextKeepAlive = 0;
    while (!stop_.load()) {
      if (steadyMs() >= nextKeepAlive) {
        uint8_t ka[20] = {0x02, 0xFF};
        sockaddr_in relay{};
        relay.sin_family = AF_INET;
        relay.sin_port = htons(uint16_t(relayPort_));
        relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendTo(ka, sizeof ka, relay);
        nextKeepAlive = steadyMs() + 5000;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 20) continue;
      int port = ntohs(from.sin_port);
      {
        std::lock_guard<std::mutex> g(lock_);
        if (port != relayPort_) lastHeard_[port] = steadyMs();
      }
      uint16_t type = le16(buf);
      if (type == 0x03FF && n == 20 && le16(buf + 2) == 0) {  // invitation: echo it
        buf[2] = 1;
        sendTo(buf, 20, from);
      } else if (type == 0xFF04 && n == 20) {  // introduced by the relay: accept
        buf[0] = 0xFF;
        buf[1] = 0x05;
        sockaddr_in requester{};
        requester.sin_family = AF_INET;
        std::memcpy(&requester.sin_addr.s_addr, buf + 4, 4);
        requester.sin_port = htons(le16(buf + 14));
        sendTo(buf, 20, requester);
      } else if (type == 0x01FF && n == 168) {  // its status: claim the same window, every piece held
        std::memset(buf + 8, 1, 160);
        sendTo(buf, 168, from);
      } else if (type == 0x07FF && n == 872) {
        {
          std::lock_guard<std::mutex> g(lock_);
          ++requests_[port];
        }
        uint32_t count = uint32_t(buf[4] | buf[5] << 8 | buf[6] << 16 | uint32_t(buf[7]) << 24);
        for (uint32_t i = 0; i < count && i < 400; ++i) {
          uint8_t data[1248] = {};
          data[0] = 0xFF;
          data[1] = 0x08;
          std::memcpy(data + 2, buf + 24 + 2 * i, 2);      // the index asked
          uint32_t size = 50000;
          std::memcpy(data + 4, &size, 4);
          std::memcpy(data + 8, buf + 8, 16);              // the two times
          std::memcpy(data + 24, buf + 824, 48);           // the id text
          data[72] = uint8_t(1158 & 0xFF);
          data[73] = uint8_t(1158 >> 8);
          std::memset(data + 74, 0x5A, 1158);
          std::memset(data + 1232, 0xEE, 16);              // not the MD5 of anything
          sendTo(data, sizeof data, from);
          ++badData_;
        }
      }
    }
  }

  int relayPort_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> badData_{0};
  mutable std::mutex lock_;
  std::map<int, int64_t> lastHeard_;
  std::map<int, int> requests_;
  std::thread thread_;
};

class SwarmWorld {
 public:
  static constexpr const char* kSid = "korvel-swarm";
  static constexpr uint32_t kFirstId = 0x2000;

  SwarmWorld() : standin(options()) {
    auto& s = standin.service();
    cdn = s.feature<standin::FrontCdn>("frontcdn");
    playInfo = s.feature<standin::FrontPlayInfo>("frontplayinfo");
    tracker = s.feature<standin::FrontTracker>("fronttracker");
    relay = s.feature<standin::FrontRelay>("frontrelay");
    stun = s.feature<standin::StunServer>("stun");
    cdn->prepare();
    cdn->setLive({kFirstId, 40, 1000});
    playInfo->setPlayInfo(standin::FrontPlayInfo::samplePlayInfo(cdn->hostKey(), kSid));
    configure("0.05");
  }

  static standin::Service::Options options() {
    standin::Service::Options o;
    o.features = {"frontcdn", "stun", "frontplayinfo", "fronttracker", "frontrelay"};
    return o;
  }

  // The front configuration: this stand-in's relay and tracker, and the CDN share.
  void configure(const std::string& share) {
    Json::Value conf(Json::objectValue);
    conf["cdn_ration"] = share;
    conf["httpxstun"] = "127.0.0.1:" + std::to_string(relay->port());
    conf["tracker"] = tracker->url();
    conf["protect_w"] = "16";
    playInfo->setConf(conf);
  }

  std::string src() const {
    return std::string(kSid) + "_default_34567_127001" + std::to_string(relay->port());
  }

  // Arguments for node `name`: its own documents folder and, when asked, its pipe dump.
  std::vector<std::string> nodeArgs(const std::string& name, bool dump, double seconds = 0) {
    std::string folder = home.path() + "/" + name;
    ::mkdir(folder.c_str(), 0700);
    std::vector<std::string> a = {"--base", "http://127.0.0.1:" + std::to_string(standin.service().httpPort()),
                                  "--stun-port", std::to_string(stun->port()), "--home", folder};
    if (dump) a.insert(a.end(), {"--dump", dumpPath(name)});
    if (seconds > 0) a.insert(a.end(), {"--seconds", std::to_string(seconds)});
    return a;
  }
  std::string dumpPath(const std::string& name) const { return home.path() + "/" + name + ".flv"; }
  std::string dump(const std::string& name) const {
    std::ifstream in(dumpPath(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The pipe's bytes for pieces kFirstId .. kFirstId + count - 1, as the pipe writer makes them.
  std::string expectedStream(uint32_t count) const { return peertest::expectedFlvStream(*cdn, kFirstId, count); }

  // Lists the rogue at the tracker for this source (the key as a client would compute it).
  bool listRogue(const RoguePeer& rogue) {
    std::string plain = rogue.plainId();
    std::string id = standin::FrontTracker::entryFor(plain);
    std::string url = tracker->url() + "?src=" + src() + "&msg=join&id=" + id + "&srcidx=-1&uidx=-1&key=" +
                      std::to_string(standin::FrontTracker::requestKey(id, ""));
    std::string path = url.substr(url.find("/fronttracker"));
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(standin.service().httpPort()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return false;
    }
    std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    char buf[4096];
    std::string reply;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 3000) > 0) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, size_t(n));
    }
    ::close(fd);
    return reply.rfind("HTTP/1.1 200", 0) == 0 || reply.rfind("HTTP/1.0 200", 0) == 0;
  }

  testsupport::TempDir home;
  testsupport::StandinFixture standin;
  std::shared_ptr<standin::FrontCdn> cdn;
  std::shared_ptr<standin::FrontPlayInfo> playInfo;
  std::shared_ptr<standin::FrontTracker> tracker;
  std::shared_ptr<standin::FrontRelay> relay;
  std::shared_ptr<standin::StunServer> stun;
};

}  // namespace front::swarm
