#pragma once
// The CDN side of the chosen stream, as a source uses it: the stream's sid, the server time and
// the CDN URLs with their rotation by purpose (1 FLV pieces, 2 TS segments and own-CDN playlists,
// 3 own-CDN playlist refreshes). The play information (ChannelPlayInfoManager) implements it.
// Every call is safe from any thread.

#include <cstdint>
#include <string>

namespace front {

class StreamCdns {
 public:
  virtual ~StreamCdns() = default;

  virtual uint32_t serverTime() const = 0;
  virtual std::string currentSid() const = 0;
  virtual int cdnCount() const = 0;
  // Counts one use for the purpose and writes the current CDN's URL, after moving to the next CDN
  // when the purpose's limit was reached. -2 without a CDN, -1 for an unknown purpose, else 0.
  virtual int nextUrl(int purpose, std::string& out) = 0;
  virtual void resetUseCount(int purpose) = 0;
  // No use is counted. -1 without an output (or without a CDN), 0 otherwise.
  virtual int currentUrl(std::string* out) const = 0;
  // -1 when i is outside 0 .. cdnCount() - 1.
  virtual int cdnUrl(int i, std::string& out) const = 0;
  // Ignored outside 0 .. cdnCount() - 1.
  virtual void setCurrentCdnIndex(int i) = 0;
  virtual int currentCdnIndex() const = 0;
};

}  // namespace front
