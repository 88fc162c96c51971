#pragma once
// What the play-information server said about one stream URL: the streams that carry it, the
// CDN hosts with their weights, the server time and the RTMP URL. It chooses the stream to play
// (avoiding streams that failed recently, see StreamFailureHistory), puts the CDN hosts into a
// weighted random order and hands out CDN URLs (prefix + host + sid), moving to the next CDN
// after a number of uses that depends on what the URL is for.
//
// Built and chosen on the session's play-information thread; the URL operations may be called
// from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "p2p/front/jni/utils/sources/StreamCdns.h"

namespace front {

class ChannelPlayInfoManager : public StreamCdns {
 public:
  // Uses of one CDN before moving on, by purpose: 0 (unused), 1 FLV pieces, 2 TS segments and
  // own-CDN playlists, 3 own-CDN playlist refreshes.
  static constexpr int kPurposes = 4;
  static constexpr int kUseLimits[kPurposes] = {1, 3, 3, 20};
  // Texts taken from the reply are cut to this width minus one.
  static constexpr size_t kTextWidth = 1024;
  // Bigger replies are not parsed (the session never reads more than this).
  static constexpr size_t kMaxReply = 500000;

  enum ParseResult {
    kParsed = 0,
    kNotJson = -1,      // event 105
    kErrorCode = -2,    // "error_code" missing, null or not 0: event 105
    kNoStreams = -3,    // event 106
    kNoCdnList = -4,    // event 107
  };

  struct Stream {
    std::string sid;
    std::string ssrc;
    std::string cdnPrefix;
    int type = 0;  // 1 when "streamType" is exactly "flv"
    double lastFailure = -1.0;
  };

  // Parses the reply (plain or scrambled); problems go out as status events.
  ChannelPlayInfoManager(const uint8_t* reply, size_t length);
  ChannelPlayInfoManager(const ChannelPlayInfoManager&) = delete;
  ChannelPlayInfoManager& operator=(const ChannelPlayInfoManager&) = delete;

  int parseResult() const { return parseResult_; }

  // Chooses the stream and orders the CDN hosts; returns the chosen type (0: nothing chosen,
  // also when the reply was not usable). Sets the process-wide current stream.
  int chooseStream();

  int type() const { return type_.load(); }
  uint32_t serverTime() const override { return serverTime_; }
  const std::string& rtmpUrl() const { return rtmpUrl_; }
  const std::string& replyText() const { return replyText_; }
  std::string currentSid() const override;
  std::string currentSsrc() const;
  std::string cdnPrefix() const;
  std::vector<Stream> streams() const;
  std::vector<std::string> cdnHosts() const;
  std::vector<int> cdnWeights() const;
  int cdnCount() const override;

  // Counts one use for the purpose and writes the current CDN's URL, after moving to the next CDN
  // when the purpose's limit was reached. -2 without a CDN, -1 for an unknown purpose, else 0.
  int nextUrl(int purpose, std::string& out) override;
  void resetUseCount(int purpose) override;
  // No use is counted. -1 without an output (or without a CDN), 0 otherwise.
  int currentUrl(std::string* out) const override;
  // -1 when i is outside 0 .. cdnCount() - 1.
  int cdnUrl(int i, std::string& out) const override;
  // Ignored outside 0 .. cdnCount() - 1.
  void setCurrentCdnIndex(int i) override;
  int currentCdnIndex() const override;

  // The CDN order is drawn from this manager's own generator (seeded from the system's entropy).
  void seedRandom(uint32_t seed);

  // --- process-wide state of the current play ---
  // The escaped stream URL of the play being set up; a different one clears the failure history
  // at the next choice.
  static void setStreamIdentity(const std::string& escapedUrl);
  static std::string streamIdentity();
  // 0 none, 1 FLV, 2 TS, 3 outside playlist.
  static int currentStreamType();
  static void setCurrentStreamType(int type);
  // Streams of a known type (1 to 4) in the last play information.
  static int knownTypeCount();
  static void setKnownTypeCount(int count);
  static std::string currentStreamSid();
  static std::string currentStreamSsrc();
  // Adds {current sid, ssrc, type, at} to the failure history when the current sid is not empty.
  static bool recordCurrentStreamFailure(double at);
  static void resetForTesting();

 private:
  void parse(const uint8_t* reply, size_t length);
  std::string urlOf(size_t i) const;  // rotation lock held
  void orderCdnsByWeight();           // rotation lock held

  int parseResult_ = kNotJson;
  std::atomic<int> type_{0};
  uint32_t serverTime_ = 0;
  std::string replyText_;
  std::string rtmpUrl_;

  mutable std::mutex lock_;  // guards everything below
  std::vector<Stream> streams_;
  std::string currentSid_;
  std::string currentSsrc_;
  std::string cdnPrefix_;
  std::vector<std::string> cdnHosts_;
  std::vector<int> cdnWeights_;
  int currentIndex_ = 0;
  int useCounts_[kPurposes] = {0, 0, 0, 0};
  std::mt19937 rng_;
};

}  // namespace front
