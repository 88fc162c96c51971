#pragma once
// The own CDN's playlist of a TS live stream ("/playlist3.m3u8"): standard HLS tags, the stream's
// extension tags (segment byte sizes, pieces per segment, windows, a hash of each segment's first
// 4096 bytes) and name lines followed by absolute segment lines. Pure: text in, tag values and
// new segment entries out. State that lasts across polls (last sequence, URL form, byte mode,
// first version) lives in the parser. Every number is checked; a playlist with a value out of
// bounds, a line too long for its field or a URL that leaves http(s) is refused whole and
// changes nothing.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace front {

// One segment as handed to the TS source and its downloader.
struct TsSegmentEntry {
  static constexpr size_t kBaseWidth = 512;
  static constexpr size_t kNameWidth = 48;
  static constexpr size_t kLineWidth = 512;
  static constexpr size_t kHashWidth = 128;
  static constexpr const char* kNoHash = "There is no md5";

  int64_t size = 0;            // bytes (the last EXTBYTE value)
  int64_t sequence = 0;
  std::string baseUrl;         // resolved base of the name line
  std::string name;            // the name line (the file name on the CDN)
  std::string absoluteLine;    // the segment's own http(s) line
  std::string hash;            // MD5 of the first 4096 bytes as hex, or kNoHash
  // Filled by the downloader.
  int64_t units = 0;
  int64_t unitsPerPiece = 0;
  int64_t pieceLength = 0;
  bool prefetch = false;
};

class OwnCdnPlaylistParser {
 public:
  static constexpr size_t kMaxPlaylistBytes = 1 << 20;
  static constexpr size_t kMaxNewSegments = 1024;
  static constexpr size_t kMaxKnownSegments = 256;
  static constexpr int64_t kMaxSegmentBytes = 64ll << 20;
  static constexpr int kMaxPiecesPerSegment = 64;
  static constexpr int kMaxTargetDuration = 3600;
  static constexpr int64_t kMaxSequence = 0xffffffffll;
  static constexpr int kMaxWindow = 100000;
  static constexpr size_t kMaxUrlWidth = 2047;

  enum Result {
    kOk = 0,
    kNotPlaylist = -1,  // too short or no "#EXTM3U"
    kTooLarge = -2,
    kBadValue = -3,     // a number outside its bounds or a text too long for its field
    kBadUrl = -4,       // a segment URL that is not http(s)
    kTooMany = -5,      // more new segments than one playlist may bring
  };

  enum class UrlForm { Undecided, Absolute, Relative };

  struct Tags {
    int targetDuration = 0;
    int mediaSequence = 0;
    int pieceCount = 0;    // after the special-case adjustment
    int sourceWindow = 0;
    int ownWindow = 0;
    bool allowCache = false;
    bool endList = false;
  };

  // Parses one fetched playlist (already unscrambled) of `playlistUrl`. On kOk, `entries` gets the
  // new segments in order and tags() the values; on any error nothing changes.
  int parse(std::string_view text, const std::string& playlistUrl, std::vector<TsSegmentEntry>& entries);

  const Tags& tags() const { return tags_; }
  int64_t lastSequence() const { return lastSequence_; }
  int version() const { return version_; }
  bool byteMode() const { return byteMode_; }
  UrlForm urlForm() const { return urlForm_; }
  size_t knownCount() const { return known_.size(); }

  // The base a relative name line is appended to.
  static std::string relativeBase(const std::string& playlistUrl, std::string_view name);
  static bool isHttpUrl(std::string_view text);

 private:
  Tags tags_;
  int64_t lastSequence_ = -1;
  int version_ = -1;
  int64_t segmentSize_ = 0;
  std::string hash_;
  bool byteMode_ = false;
  UrlForm urlForm_ = UrlForm::Undecided;
  std::deque<int64_t> known_;
};

// Turns a fetched body into playlist text: a body whose first byte has bit 7 set is unscrambled
// (signed filler lengths). Empty when the body cannot be unscrambled.
std::string playlistText(const uint8_t* body, size_t length);

}  // namespace front
