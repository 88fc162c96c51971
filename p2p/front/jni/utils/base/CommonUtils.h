#pragma once
// Small routines shared by the whole front client: its clock, allocation with retries, URL
// escaping, Base64, bounded string copies and relative-URL resolution for playlist lines.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace front {

// Wall-clock seconds (microsecond resolution), filtered so one clock step between two readings
// does not produce a huge or negative interval. Use for timestamps that go on the wire or in reports.
double now();
// Seconds on a clock that never steps; use it for every interval and time-out.
double monotonicNow();
// The wall clock in milliseconds, cut to 32 bits: the seed of a source's own generator.
uint32_t timeSeedMs();
// The calling thread sleeps this long.
void sleepMs(int ms);

// Frees *p and sets it to null; nothing for null.
template <class T>
void freeAndClear(T*& p) {
  std::free(p);
  p = nullptr;
}

// malloc/calloc with up to 3 attempts 10 ms apart; null when all fail.
void* mallocWithRetry(size_t size);
void* callocWithRetry(size_t count, size_t size);
// Room for `text` and its NUL, not filled; null for a null text.
char* mallocForCopy(const char* text);

// Copies 0-9 A-Z a-z . - _ and turns every other byte into %XX (upper-case hex). `out` needs
// 3 * len + 1 bytes and is NUL-terminated. Returns the end of the input.
const char* urlEscape(const char* text, size_t len, char* out);
std::string urlEscape(std::string_view text);

// RFC 4648 alphabet with "=" padding.
std::string base64Encode(const void* data, size_t len);
// Groups of four characters while at least four remain (a trailing partial group is ignored);
// characters outside the alphabet, "=" included, count as 0. With `trim`, trailing NUL bytes go.
std::vector<uint8_t> base64Decode(std::string_view text, bool trim);

// strlcpy / strlcat semantics: always NUL-terminated when size > 0; the length tried is returned.
size_t boundedCopy(char* out, const char* text, size_t size);
size_t boundedAppend(char* out, const char* text, size_t size);

// Resolves a playlist line against the playlist's URL; a null base gives the reference.
std::string resolveUrl(const char* base, std::string_view reference);
// The same into a bounded buffer (cut to size − 1 bytes).
void resolveUrl(char* out, size_t size, const char* base, const char* reference);

// This device's address as seen on the way to `server` (the source address the system picks for
// it), with the port `boundSocket` is bound to (0 without one). Never 0.0.0.0: without a route it
// is the first IPv4 interface that is up, else 127.0.0.1.
sockaddr_in localAddressToward(const sockaddr_in& server, int boundSocket);

}  // namespace front
