/*
 * Sends one HTTP/1.0 GET or POST over a non-blocking IPv4 socket and collects the reply.
 * httpRequestUrl() splits the URL, gets the address from DnsCache or getaddrinfo, and passes the
 * parts to http10Request(), which connects, sends the head and then the body, and feeds what it
 * receives to an Http10Reply. The keepGoing flag and one start time bound both the send and the
 * receive loop, which wait in steps of about 50 ms. Failures of a request leave through fail(),
 * which sets the length to -1.
 */
#include "p2p/front/jni/utils/http/Http10Client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "p2p/front/jni/utils/base/ClientSettings.h"
#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/http/DnsCache.h"

namespace front {

namespace {
constexpr double kPollStep = 0.05;
constexpr double kStallLimit = 5.0;
constexpr double kQuietLimit = 1.0;
constexpr size_t kReadChunk = 1024;

// Bytes that would let a URL add lines to the request head.
bool hasControlBytes(const std::string& s) {
  // The cast keeps bytes from 0x80 up out of the test; as signed chars they would be negative and
  // count as control bytes.
  return std::any_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
}

void waitFor(int fd, short events, double seconds) {
  // At least 1 ms, since a value rounded down to 0 would make poll() return at once and the
  // calling loops spin.
  int ms = std::max(1, int(seconds * 1000));
  pollfd p{fd, events, 0};
  int n = poll(&p, 1, ms);
  // An error state answers at once; keep the 50-ms pace instead of spinning.
  if (n > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & events))
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) close(fd);
  }
};

int fail(int code, int* outLen) {
  if (outLen) *outLen = -1;
  return code;
}
}  // namespace

bool parseUrl(const char* url, ParsedUrl& out) {
  if (!url) return false;
  std::string rest(url);
  if (rest.compare(0, 7, "http://") == 0) rest.erase(0, 7);
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    size_t last = rest.rfind('/');
    out.host = rest.substr(0, slash);
    out.dirPath = rest.substr(slash, last - slash + 1);
    out.fileName = rest.substr(last + 1);
  } else {
    out.host = rest;
    out.dirPath = "/";
    out.fileName = " ";
  }
  out.port = 80;
  size_t colon = out.host.find(':');
  if (colon != std::string::npos) {
    std::string port = out.host.substr(colon + 1);
    out.host.erase(colon);
    char* end = nullptr;
    long p = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end || p <= 0 || p > 65535) return false;
    out.port = int(p);
  }
  return !out.host.empty();
}

int resolveHost(ParsedUrl& url) { return resolveHost(url, monotonicNow()); }

// Asks the cache first and stores a fresh answer under the same time, so its validity counts from
// the caller's clock. Only the first IPv4 address of the answer is used.
int resolveHost(ParsedUrl& url, double at) {
  if (auto cached = DnsCache::instance().lookup(url.host, at)) {
    url.ip = *cached;
    return 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = getaddrinfo(url.host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    std::fprintf(stderr, "getaddrinfo: %s\n", gai_strerror(rc));
    return kHttpResolveFailed;
  }
  char text[INET_ADDRSTRLEN] = {0};
  inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(res);
  url.ip = text;
  DnsCache::instance().store(url.host, url.ip, at);
  return 0;
}

std::string buildRequestHead(const std::string& host, const std::string& dirPath, const std::string& fileName,
                             bool acceptGzip, const char* body, int bodyLen) {
  // This test must match the one in http10Request() that sends the body, or Content-Length would
  // announce bytes that never follow.
  bool post = body && bodyLen > 0;
  std::string h = post ? "POST " : "GET ";
  h += dirPath + fileName + " HTTP/1.0\r\n";
  h += "Host: " + host + "\r\n";
  if (acceptGzip) h += "Accept-Encoding: gzip\r\n";
  h += "User-agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:6.0.2) Gecko/20100101 Firefox/6.0.2 ";
  h += ClientSettings::kProductName;
  h += "\r\n";
  if (post) h += "Content-Type: application/binary\r\nContent-Length: " + std::to_string(bodyLen) + "\r\n";
  // The Cookie text has no line end of its own in normal mode, so this line follows on the same line.
  h += ClientSettings::cookieHeader() + "Conection: close\r\n\r\n";
  return h;
}

int httpRequestUrl(const std::atomic<int>* keepGoing, const char* url, char* out, size_t outCapacity, int* outLen,
                   bool acceptGzip, const char* body, int bodyLen, double timeoutSeconds) {
  ParsedUrl parsed;
  // The time-out does not cover this step: http10Request() starts its own clock only after the
  // name is resolved.
  if (!parseUrl(url, parsed) || resolveHost(parsed) != 0) return fail(kHttpResolveFailed, outLen);
  return http10Request(keepGoing, parsed.ip.c_str(), parsed.host, parsed.port, parsed.dirPath, parsed.fileName, out,
                       outCapacity, outLen, timeoutSeconds, acceptGzip, body, bodyLen);
}

int http10Request(const std::atomic<int>* keepGoing, const char* ip, const std::string& host, int port,
                  const std::string& dirPath, const std::string& fileName, char* out, size_t outCapacity,
                  int* outLen, double timeoutSeconds, bool acceptGzip, const char* body, int bodyLen) {
  const double start = monotonicNow();
  auto keep = [&] { return !keepGoing || keepGoing->load() != 0; };
  auto timedOut = [&] { return monotonicNow() - start > timeoutSeconds; };
  auto left = [&] { return std::clamp(timeoutSeconds - (monotonicNow() - start), 0.001, kPollStep); };

  if (!ip || hasControlBytes(host) || hasControlBytes(dirPath) || hasControlBytes(fileName) || bodyLen < 0)
    return fail(kHttpBadRequest, outLen);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  if (inet_pton(AF_INET, ip, &addr.sin_addr) != 1) return fail(kHttpResolveFailed, outLen);

  Socket sock;
  sock.fd = socket(AF_INET, SOCK_STREAM, 0);
  if (sock.fd < 0) return fail(kHttpNoSocket, outLen);
  int flags = fcntl(sock.fd, F_GETFL, 0);
  // Set before connect(), so that neither the handshake nor a later send or receive can hold the
  // thread past the flag or the time-out.
  if (flags < 0 || fcntl(sock.fd, F_SETFL, flags | O_NONBLOCK) < 0) return fail(kHttpNonBlockFailed, outLen);
  (void)connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);

  const std::string head = buildRequestHead(host, dirPath, fileName, acceptGzip, body, bodyLen);
  bool lastWriteFailed = false;
  // Writes fail while the connection is still being set up; the loop waits that out too.
  auto sendAll = [&](const char* data, size_t len) -> int {
    size_t sent = 0;
    while (sent < len && keep()) {
      if (timedOut()) return kHttpSendTimeout;
      // MSG_NOSIGNAL turns a write to a connection the server has closed into an error instead of
      // a SIGPIPE, which by default ends the process.
      ssize_t n = send(sock.fd, data + sent, len - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += size_t(n);
        lastWriteFailed = false;
        continue;
      }
      lastWriteFailed = true;
      waitFor(sock.fd, POLLOUT, left());
    }
    // A dropped flag counts as an abort only when the last write failed; otherwise 0 is returned,
    // and the read loop begins by checking the flag.
    if (sent < len && lastWriteFailed) return kHttpSendAborted;
    return 0;
  };
  if (int rc = sendAll(head.data(), head.size())) return fail(rc, outLen);
  if (body && bodyLen > 0)
    if (int rc = sendAll(body, size_t(bodyLen))) return fail(rc, outLen);

  Http10Reply reply(out ? std::min<size_t>(outCapacity, INT32_MAX) : 0, out && outLen);
  bool lastReadFailed = false;
  double lastByte = monotonicNow(), headAt = 0;
  uint8_t chunk[kReadChunk];
  while (true) {
    if (!keep()) {
      reply.finishOnFlagDropped(lastReadFailed);
      break;
    }
    double t = monotonicNow();
    // The 5-s stall limit applies once a byte has been received; a server that has sent nothing
    // yet has the whole time-out.
    if (t - start > timeoutSeconds || (reply.received() > 0 && t - lastByte >= kStallLimit)) {
      reply.finishOnTimeout();
      break;
    }
    if (reply.headComplete() && !reply.lengthKnown() && reply.bodyBytes() == reply.bodyWithHead() &&
        t - headAt >= kQuietLimit && reply.finishOnQuiet())
      break;
    ssize_t n = recv(sock.fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      lastByte = monotonicNow();
      lastReadFailed = false;
      bool hadHead = reply.headComplete();
      if (reply.feed(chunk, size_t(n))) break;
      // Stamped once, on the read that completes the head, so the 1-s quiet wait above is measured
      // from there.
      if (!hadHead && reply.headComplete()) headAt = lastByte;
      continue;
    }
    if (n == 0) {
      reply.finishOnClose();
      break;
    }
    // Any receive error lands here, not just an empty socket; a lasting one is ended by the checks
    // at the top of the loop.
    lastReadFailed = true;
    waitFor(sock.fd, POLLIN, left());
  }

  if (reply.result() != kHttpOk) return fail(reply.result(), outLen);
  if (out && outLen) {
    const auto& b = reply.body();
    if (!b.empty()) std::memcpy(out, b.data(), b.size());
    *outLen = int(b.size());
  } else if (outLen) {
    *outLen = 0;
  }
  return kHttpOk;
}

}  // namespace front
