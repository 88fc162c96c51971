// korvel-frontnode: one front client in its own process, for the swarm tests and benchmark.
// It opens a stream through the front client's entry class as the app would, reads the named
// pipe as a player that plays in real time, and prints one JSON line a second on stdout:
//
//   {"t":3.0,"pipe":123456,"cdn":120000,"peers":80000,"pipeCdn":...,"pipePeers":...,"conn":2,"ready":true,
//    "udpPeers":2,"stalls":0}
//
//   t          seconds since the start          pipe       bytes read from the named pipe
//   cdn        bytes of CDN pieces received     peers      bytes of sub-pieces taken from peers
//   pipeCdn    bytes of the pieces handed to the pipe that came from the CDN
//   pipePeers  the same for pieces that came from peers
//   conn       peers connected right now        ready      the pipe has been handed out
//   udpPeers   the same (front peers talk over UDP only), named as korvel-engine's field
//   stalls     the client's own stall count of the session (its report's cardCounts)
//
// It ends after --seconds (0: never), when stdin ends, or on SIGTERM/SIGINT, closing the play.
//
//   korvel-frontnode --base http://IP:PORT --stun-port N --home DIR [--listen-ip IP]
//                    [--url URL] [--seconds S] [--dump FILE]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/ROZazeroD2U.h"
#include "p2p/front/jni/global/FifoWriter.h"
#include "p2p/front/jni/global/FrontServers.h"
#include "p2p/front/jni/stunclient/client/StunClient.h"
#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/sources/FlvLiveSource.h"
#include "p2p/front/jni/utils/base/P2PLog.h"
#include "p2p/front/jni/utils/stats/RealTimeStats.h"
#include "tools/engine/ReportLoop.h"

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: korvel-frontnode --base http://IP:PORT --stun-port N --home DIR [--listen-ip IP] [--url URL]\n"
               "                        [--seconds S] [--dump FILE]\n"
               "the tracker, CDN, relay and STUN hosts are the ones the base server's answers name;\n"
               "--listen-ip (default 127.0.0.1; 0.0.0.0: every interface) is the peer socket's address\n");
}

// Reads the pipe as a player would, from the moment the pipe is handed out; its position runs
// in real time from the first byte.
class Player {
 public:
  ~Player() { stop(); }
  void open(const std::string& path, const std::string& dump) {
    std::lock_guard<std::mutex> g(lock_);
    if (thread_.joinable()) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    ready_.store(true);
    if (!dump.empty()) dump_ = std::fopen(dump.c_str(), "wb");
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    stop_.store(true);
    std::lock_guard<std::mutex> g(lock_);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (dump_) std::fclose(dump_);
    dump_ = nullptr;
  }
  uint64_t bytes() const { return bytes_.load(); }
  bool ready() const { return ready_.load(); }
  // Seconds played; -1 before the first byte.
  double position() const {
    double first = firstByte_.load();
    return first < 0 ? -1.0 : front::monotonicNow() - first;
  }
  // The play time (piece ids count as seconds) when the first byte came; -1 before.
  double origin() const { return origin_.load(); }

 private:
  void run() {
    char buf[65536];
    while (!stop_.load()) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n > 0) {
        if (firstByte_.load() < 0) {
          origin_.store(std::floor(front::ROZazeroD2U::getPlaytime()));
          firstByte_.store(front::monotonicNow());
        }
        bytes_.fetch_add(uint64_t(n));
        if (dump_) {
          std::fwrite(buf, 1, size_t(n), dump_);
          std::fflush(dump_);
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  std::mutex lock_;
  int fd_ = -1;
  FILE* dump_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<double> firstByte_{-1.0};
  std::atomic<double> origin_{-1.0};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string base, home, dump, url = "rtmp://live.korvel.test/app/korvel", listenIp = "127.0.0.1";
  int stunPort = 0;
  double seconds = 0;
  reportloop::Args args(argc, argv, usage);
  for (std::string arg; args.Next(arg);) {
    if (arg == "--base") base = args.Value();
    else if (arg == "--home") home = args.Value();
    else if (arg == "--dump") dump = args.Value();
    else if (arg == "--url") url = args.Value();
    else if (arg == "--stun-port") stunPort = args.Int();
    else if (arg == "--listen-ip") listenIp = args.Value();
    else if (arg == "--seconds") seconds = args.Number();
    else {
      usage();
      return arg == "--help" || arg == "-h" ? 0 : 2;
    }
  }
  // Addresses are IPv4 literals, loopback unless a test gives others.
  uint32_t listenAddress = 0;
  if (!reportloop::IsIpv4HttpUrl(base) || base.find('/', 7) != std::string::npos || home.empty() || stunPort <= 0 ||
      stunPort > 65535 || !reportloop::ParseIpv4(listenIp, listenAddress)) {
    usage();
    return 2;
  }

  const int sigfd = reportloop::BlockStopSignals();

  using namespace front;
  setLogSink([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  ClientSettings::setPeerBindIp(listenAddress);
  FifoWriter::setDocumentsDir(home);
  FrontServers::setPlayInfoBase(base);
  FrontServers::setConfBase(base);
  StunClient::setServerPort(uint16_t(stunPort));
  StatSetReportUrl((base + "/ZivuvI2RUziroriRud/RealTimeReport").c_str());
  ROZazeroD2U::setClientInfo("linux", "frontnode", "", "", "");

  Player player;
  ROZazeroD2U::setPlayerCurrentPositionCB([&player] { return player.position(); });
  // What the player holds beyond its position: written seconds minus played seconds.
  ROZazeroD2U::setPlayerCacheDurationCB([&player] {
    double p = player.position();
    double o = player.origin();
    if (p < 0 || o < 0) return -1.0;
    double buffered = ROZazeroD2U::getPlaytime() - o - p;
    return buffered > 0 ? buffered : 0.0;
  });
  ROZazeroD2U::creatP2PWithContentPath(
      url,
      [&player, dump](const Json::Value& info) { player.open(info.get("RVP2PStreamPathKey", "").asString(), dump); },
      [](const Json::Value&) { std::fprintf(stderr, "korvel-frontnode: the stream is unavailable\n"); });

  reportloop::Run(sigfd, seconds, [&](double t) {
    StatSnapshot& s = StatCurrent();
    FlvLiveSource::PipeTally& tally = FlvLiveSource::pipeTally();
    reportloop::Line()
        .Num("t", t)
        .Count("pipe", player.bytes())
        .Num("cdn", s.cdb.load(), 0)
        .Num("peers", s.pdb.load(), 0)
        .Count("pipeCdn", tally.cdnBytes.load())
        .Count("pipePeers", tally.peerBytes.load())
        .Int("conn", int(s.conn.load()))
        .Bool("ready", player.ready())
        .Int("udpPeers", int(s.conn.load()))
        .Int("stalls", int(s.cardCounts.load()))
        .Print();
  });
  ROZazeroD2U::closeP2P();
  player.stop();
  return 0;
}
