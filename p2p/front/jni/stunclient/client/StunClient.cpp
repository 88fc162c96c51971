/*
 * Finds the public address of a caller's UDP socket by driving a CStunTestRunner over it.
 * runTest() resolves the host, then loops: it asks the runner what is due, sends it, waits briefly
 * for a datagram and hands the server's answers back, until the runner has nothing left or stop()
 * clears the flag. The runner holds the protocol state and decides on retries, so the loop here
 * only does the I/O. The last address learned is kept under lock_ and survives failed runs.
 */
#include "p2p/front/jni/stunclient/client/StunClient.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "p2p/front/jni/stunclient/stuncore/CStunTestRunner.h"
#include "p2p/front/jni/stunclient/stuncore/StunConstants.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/base/P2PLog.h"

namespace front {
namespace {

// The host string may only be touched under the lock; the port is atomic and is read and written
// without it.
struct ServerSetting {
  std::mutex lock;
  std::string host = "127.0.0.1";
  std::atomic<uint16_t> port{20000};
};

ServerSetting& serverSetting() {
  static ServerSetting s;
  return s;
}

// Going through 64 bits makes the value wrap modulo 2^32, whereas converting a double too large
// for uint32_t directly is undefined. The runner's unsigned subtraction copes with the wrap.
uint32_t nowMs() { return uint32_t(uint64_t(monotonicNow() * 1000.0)); }

bool resolveIpv4(const std::string& host, sockaddr_in* out) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
  std::memcpy(out, res->ai_addr, sizeof(sockaddr_in));
  freeaddrinfo(res);
  return true;
}

}  // namespace

uint16_t StunClient::serverPort() { return serverSetting().port.load(); }
void StunClient::setServerPort(uint16_t port) { serverSetting().port.store(port); }

std::string StunClient::defaultHost() {
  std::lock_guard<std::mutex> g(serverSetting().lock);
  return serverSetting().host;
}

void StunClient::setDefaultHost(const std::string& host) {
  std::lock_guard<std::mutex> g(serverSetting().lock);
  serverSetting().host = host.empty() ? "127.0.0.1" : host;
}

// The family is set at once so that an address copied out before the first success is already
// marked as IPv4.
StunClient::StunClient() { mapped_.sin_family = AF_INET; }

sockaddr_in StunClient::mappedAddress() const {
  std::lock_guard<std::mutex> g(lock_);
  return mapped_;
}

int StunClient::runTest(const std::string& host, sockaddr_in* out, int udpSocket) {
  if (!running_.load()) {
    std::lock_guard<std::mutex> g(lock_);
    if (out) *out = mapped_;
    return kStopped;
  }
  const std::string name = host.empty() ? defaultHost() : host;
  sockaddr_in server{};
  if (!resolveIpv4(name, &server)) {
    P2PLOG("stun: cannot resolve %s", name.c_str());
    return kUnresolved;
  }
  server.sin_port = htons(serverPort());

  stun::StunClientConfig config;
  config.server = stun::CSocketAddress(reinterpret_cast<const sockaddr*>(&server));
  config.timeoutSeconds = timing_.timeoutSeconds;
  config.maxAttempts = timing_.maxAttempts;
  stun::CStunTestRunner runner;
  runner.initialize(config);

  uint8_t datagram[stun::kMaxMessageSize];
  bool stopped = false;
  for (;;) {
    // Tested at the top of each turn, so a stop() during the poll below is noticed after at most
    // about one waitMs.
    if (!running_.load()) {
      stopped = true;
      break;
    }
    std::shared_ptr<stun::CBuffer> message;
    stun::CSocketAddress destination;
    auto next = runner.nextRequest(nowMs(), &message, &destination);
    if (next == stun::CStunTestRunner::Next::AllDone) break;
    if (next == stun::CStunTestRunner::Next::Send) {
      ssize_t n = ::sendto(udpSocket, message->data(), message->size(), MSG_NOSIGNAL, destination.sockAddr(),
                           destination.sockAddrLength());
      // The runner has already counted this attempt, so a failed send is not repeated until the
      // timeout has passed.
      if (n < 0) P2PLOG("stun: sendto failed (%s)", std::strerror(errno));
    }
    pollfd pfd{udpSocket, POLLIN, 0};
    if (::poll(&pfd, 1, timing_.waitMs) <= 0) continue;
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    ssize_t got = ::recvfrom(udpSocket, datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                             &fromLen);
    if (got <= 0) continue;
    // Only the server we asked may answer; anyone else could plant a false public address.
    if (!stun::CSocketAddress(reinterpret_cast<const sockaddr*>(&from)).sameIpAndPort(config.server)) continue;
    runner.handleResponse(datagram, size_t(got));
  }

  stun::StunClientResults results;
  runner.results(&results);
  sockaddr_in mapped{};
  // A stop seen just after a valid answer still stores the new address, although the code returned
  // is then kStopped.
  bool kept = results.bindingTestSucceeded && results.mappedAddress.toSockaddrIn(&mapped);
  std::lock_guard<std::mutex> g(lock_);
  if (kept) mapped_ = mapped;
  if (out) *out = mapped_;
  if (stopped) return kStopped;
  return kept ? kOk : kFailed;
}

}  // namespace front
