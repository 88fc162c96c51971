/*
 * Helpers for time, memory, text and addresses that keep no state between calls. The variants
 * build on each other: both allocators go through withRetry(), the string urlEscape() sizes a
 * buffer for the raw one, and the bounded resolveUrl() cuts the result of the string one. Memory
 * from the allocators is released with free(), as freeAndClear() does.
 */
#include "p2p/front/jni/utils/base/CommonUtils.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace front {

namespace {
double wallSeconds() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

// Calls alloc up to three times and pauses only between attempts, so a lasting failure holds the
// caller for about 20 ms before null comes back.
template <class F>
void* withRetry(F alloc) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (void* p = alloc()) return p;
    if (attempt < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return 0;
}
}  // namespace

// Reads the wall clock in pairs and accepts the later reading when the two lie 0 to 1 s apart, so
// a clock step that falls between them only costs another round. After ten bad pairs the first
// reading of the last pair is returned.
double now() {
  double first = 0;
  for (int i = 0; i < 10; ++i) {
    first = wallSeconds();
    double second = wallSeconds();
    double d = second - first;
    if (d >= 0 && d <= 1.0) return second;
  }
  return first;
}

uint32_t timeSeedMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // The product is taken in 64 bits and only then cut, so the result wraps about every 49.7 days.
  return uint32_t(uint64_t(tv.tv_sec) * 1000 + uint64_t(tv.tv_usec) / 1000);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double monotonicNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void* mallocWithRetry(size_t size) {
  return withRetry([&] { return std::malloc(size); });
}

void* callocWithRetry(size_t count, size_t size) {
  return withRetry([&] { return std::calloc(count, size); });
}

char* mallocForCopy(const char* text) {
  if (!text) return nullptr;
  return static_cast<char*>(mallocWithRetry(std::strlen(text) + 1));
}

const char* urlEscape(const char* text, size_t len, char* out) {
  static const char hex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                 c == '-' || c == '_';
    if (plain) {
      *out++ = char(c);
    } else {
      *out++ = '%';
      *out++ = hex[c >> 4];
      *out++ = hex[c & 15];
    }
  }
  *out = '\0';
  return text + len;
}

std::string urlEscape(std::string_view text) {
  std::string out(text.size() * 3 + 1, '\0');
  urlEscape(text.data(), text.size(), out.data());
  // A NUL byte in the text was written as %00, so the first real NUL marks the end of the escaped
  // text.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string base64Encode(const void* data, size_t len) {
  const auto* b = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((len + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= len; i += 3) {
    uint32_t v = (uint32_t(b[i]) << 16) | (uint32_t(b[i + 1]) << 8) | b[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (len - i == 1) {
    // One byte left gives 8 bits, filled up with zeros to two characters: 'M' (0x4D) becomes
    // "TQ==".
    uint32_t v = uint32_t(b[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (len - i == 2) {
    uint32_t v = (uint32_t(b[i]) << 16) | (uint32_t(b[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::vector<uint8_t> base64Decode(std::string_view text, bool trim) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i + 4 <= text.size(); i += 4) {
    uint32_t v = 0;
    // Each character brings six bits: "TQ==" gives 0x4D0000, hence the bytes 4D 00 00, where the
    // padding shows up as zeros.
    for (size_t k = 0; k < 4; ++k) v = (v << 6) | uint32_t(base64Value(static_cast<unsigned char>(text[i + k])));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
  }
  // Removes the zeros that padding leaves, and with them any zero bytes the data itself ended in.
  if (trim)
    while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

size_t boundedCopy(char* out, const char* text, size_t size) {
  size_t len = std::strlen(text);
  if (size > 0) {
    size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
  }
  return len;
}

size_t boundedAppend(char* out, const char* text, size_t size) {
  size_t have = strnlen(out, size);
  if (have == size) return size + std::strlen(text);
  // With "abc" in a buffer of 5, appending "def" copies one character and returns 6; a result of
  // size or more tells the caller that text was cut.
  return have + boundedCopy(out + have, text, size - have);
}

std::string resolveUrl(const char* base, std::string_view ref) {
  if (!base) return std::string(ref);
  std::string_view b(base);
  size_t scheme = b.find("://");
  if (scheme != std::string_view::npos && !ref.empty() && ref[0] == '/') {
    if (ref.size() >= 2 && ref[1] == '/') return std::string(b.substr(0, scheme + 1)) + std::string(ref);
    size_t slash = b.find('/', scheme + 3);
    return std::string(b.substr(0, slash)) + std::string(ref);
  }
  if (ref.find("://") != std::string_view::npos || (!ref.empty() && ref[0] == '/')) return std::string(ref);

  // The query goes first, since a slash inside it would otherwise be taken for the end of the
  // directory.
  std::string r(b.substr(0, b.find('?')));
  if (!ref.empty() && ref[0] == '?') return r + std::string(ref);
  size_t last = r.rfind('/');
  r = last == std::string::npos ? std::string() : r.substr(0, last + 1);
  // Climbing stops at the root of the host, never eating into "scheme://host".
  size_t floor = 0;
  if (size_t s = r.find("://"); s != std::string::npos) {
    size_t p = r.find('/', s + 3);
    floor = p == std::string::npos ? r.size() : p + 1;
  }
  while (ref.substr(0, 3) == "../" && !r.empty() && r.back() == '/' && r.size() > floor) {
    size_t end = r.size() - 1;
    size_t prev = end == 0 ? std::string::npos : r.rfind('/', end - 1);
    size_t start = prev == std::string::npos ? 0 : prev + 1;
    // A ".." that is kept in the base cannot be cancelled by another one: base "../x" with "../y"
    // gives "../../y".
    if (start < floor || r.compare(start, end - start, "..") == 0) break;
    r.erase(start);
    ref.remove_prefix(3);
  }
  return r + std::string(ref);
}

void resolveUrl(char* out, size_t size, const char* base, const char* reference) {
  boundedCopy(out, resolveUrl(base, reference ? reference : "").c_str(), size);
}

sockaddr_in localAddressToward(const sockaddr_in& server, int boundSocket) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  if (boundSocket >= 0) {
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    // The port is in network byte order on both sides, so it is copied without a swap.
    if (getsockname(boundSocket, reinterpret_cast<sockaddr*>(&bound), &len) == 0 && bound.sin_family == AF_INET)
      out.sin_port = bound.sin_port;
  }
  // connect() on a datagram socket sends nothing; it only asks the routing table.
  int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe >= 0 && server.sin_addr.s_addr != 0) {
    sockaddr_in to = server;
    to.sin_family = AF_INET;
    if (to.sin_port == 0) to.sin_port = htons(9);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::connect(probe, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(probe, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_addr.s_addr != 0)
      out.sin_addr = local.sin_addr;
  }
  if (probe >= 0) ::close(probe);
  if (out.sin_addr.s_addr != 0) return out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK))
        continue;
      out.sin_addr = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
      break;
    }
    freeifaddrs(list);
  }
  if (out.sin_addr.s_addr == 0) out.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return out;
}

}  // namespace front
