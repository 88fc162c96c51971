#pragma once
// Fetches one URL synchronously (3-s limit, redirects followed) on the caller's thread; the
// external playlist stream resolves its stream information with it before its loop exists.

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace front {

// A bounded body: the fetch appends up to `capacity` bytes (1 MiB by default); more fails it.
struct FetchBody {
  explicit FetchBody(size_t capacity = 1 << 20) : capacity(capacity) {}
  std::vector<uint8_t> data;
  size_t capacity;
};

class SyncFetcher {
 public:
  static constexpr long kTimeoutSeconds = 3;

  SyncFetcher();
  ~SyncFetcher();
  SyncFetcher(const SyncFetcher&) = delete;
  SyncFetcher& operator=(const SyncFetcher&) = delete;

  // 1 when the reply code is 200..307 and an effective URL is known (copied to `effectiveUrl`),
  // else 0; also 0 once the front client's stop flag is set. `easy` may be null (a handle of its own).
  int fetch(const std::string& url, CURL* easy, const std::vector<std::string>& headerLines, std::string& effectiveUrl,
            FetchBody* body);

 private:
  CURLM* m_multi = nullptr;
  int m_running = 0;
};

}  // namespace front
