#pragma once
// The front client's small-request client: one blocking HTTP/1.0 GET or POST per call on the
// caller's thread (play information, configuration, FLV head, tracker, report), with a total
// time-out, a 5-s stall limit, an optional keep-going flag another thread may clear, and gzip bodies.
// Result codes are the Http10Result values.

#include <atomic>
#include <cstddef>
#include <string>

#include "p2p/front/jni/utils/http/Http10Reply.h"

namespace front {

struct ParsedUrl {
  std::string host;
  int port = 80;
  std::string dirPath;   // from the first "/" after the host up to and including the last "/"
  std::string fileName;  // after the last "/"; a single blank when the URL has no path
  std::string ip;        // dotted IPv4 once resolved
};

// Splits a URL ("http://" optional) into host, port, directory and file name.
bool parseUrl(const char* url, ParsedUrl& out);

// Fills `url.ip` from the DNS cache or the system resolver: 0, or kHttpResolveFailed. `at` is the
// monotonic time used for the cache's age (tests pass their own).
int resolveHost(ParsedUrl& url);
int resolveHost(ParsedUrl& url, double at);

// The request head for the four templates (GET or POST, with or without gzip).
std::string buildRequestHead(const std::string& host, const std::string& dirPath, const std::string& fileName,
                             bool acceptGzip, const char* body, int bodyLen);

// Request by URL. `out`/`outCapacity` receive the (inflated) body and `*outLen` its length; a
// body that would not fit is kHttpBodyTooLarge. `keepGoing` may be null. POST when bodyLen > 0.
int httpRequestUrl(const std::atomic<int>* keepGoing, const char* url, char* out, size_t outCapacity, int* outLen,
                   bool acceptGzip, const char* body, int bodyLen, double timeoutSeconds);

// The transfer itself, to an already resolved address.
int http10Request(const std::atomic<int>* keepGoing, const char* ip, const std::string& host, int port,
                  const std::string& dirPath, const std::string& fileName, char* out, size_t outCapacity,
                  int* outLen, double timeoutSeconds, bool acceptGzip, const char* body, int bodyLen);

}  // namespace front
