#pragma once
// Outside HLS playlists and stream-information answers, read as checked values. Pure: text in,
// values out; the external playlist stream (ExternalPlaylistStream) and its playlist poller
// (ThirdM3U8Protocol) act on them. A playlist over 1 MiB, a number out of bounds, too many
// segment lines, a segment line with control bytes or a segment URL that is not http(s) refuses the
// playlist whole. Header lines handed out by a stream-information answer are kept only in the
// form "Name: value", so a server cannot add request lines of its own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace front {

struct ExternalPlaylist {
  static constexpr size_t kMaxBytes = 1 << 20;
  static constexpr size_t kMaxSegments = 4096;
  static constexpr size_t kMaxUrlWidth = 2047;
  static constexpr int kMaxTargetDuration = 3600;
  static constexpr int64_t kMaxSequence = 0xffffffffll;

  // Decided by the first segment line ever seen: "http://" lines are absolute, others relative.
  enum class UrlKind { Unknown, Absolute, Relative };

  int targetDuration = -1;     // -1 without the tag
  int64_t mediaSequence = -1;  // the first EXT-X-MEDIA-SEQUENCE; -1 without it
  bool endList = false;
  double totalDuration = 0;    // the sum of the EXTINF durations
  std::vector<std::string> segments;  // http(s) URLs in playlist order
};

// Reads one playlist (already unscrambled) fetched from `playlistUrl`. Answers the codes of
// OwnCdnPlaylistParser::Result; `kind` changes only on success.
int readExternalPlaylist(std::string_view text, const std::string& playlistUrl, ExternalPlaylist::UrlKind& kind,
                         ExternalPlaylist& out);

namespace streaminfo {

constexpr size_t kMaxHeaderLine = 2047;
constexpr size_t kMaxHeaderLines = 32;
constexpr const char* kHeaderTag = "#EXT-HEADER:";

// "m3u8://", "m3u8proxy://" and "xproxy://" become "http://"; anything else stays as it is.
std::string rewriteUrl(const std::string& url);
// A request header line: a token name, ":", a value without control bytes, at most 2047 bytes.
bool acceptHeaderLine(std::string_view line);
// The acceptable "#EXT-HEADER:" lines of a body, at most kMaxHeaderLines; `refused` counts the rest.
std::vector<std::string> headerLines(std::string_view body, size_t* refused = nullptr);
// Whether a header line of that name (any case) is among `lines`.
bool hasHeader(const std::vector<std::string>& lines, std::string_view name);
// The lines of a body that start with "http://" and are usable URLs (no control bytes, 2047 at most).
std::vector<std::string> httpLines(std::string_view body);
bool isDottedIPv4(std::string_view host);

// "http://host:port/rest": host "host", authority "host:port", rest ":port/rest" (from the port or
// path on). False for a URL that is not "http://" or has an empty host.
struct HttpUrlParts {
  std::string host;
  std::string authority;
  std::string rest;
};
bool splitHttpUrl(std::string_view url, HttpUrlParts& out);

}  // namespace streaminfo
}  // namespace front
