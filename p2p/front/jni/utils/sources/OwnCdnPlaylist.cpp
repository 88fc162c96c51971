#include "p2p/front/jni/utils/sources/OwnCdnPlaylist.h"

#include <charconv>
#include <vector>

#include "p2p/front/jni/utils/base/PayloadUnscrambler.h"
#include "p2p/front/jni/utils/sources/PlaylistLines.h"

namespace front {
namespace {

using playlist::hasControl;
using playlist::startsWith;
using playlist::tagNumber;

}  // namespace

bool OwnCdnPlaylistParser::isHttpUrl(std::string_view text) { return playlist::isHttpUrl(text); }

std::string OwnCdnPlaylistParser::relativeBase(const std::string& playlistUrl, std::string_view name) {
  size_t scheme = playlistUrl.find("://");
  size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  if (startsWith(name, "//")) return scheme == std::string::npos ? std::string() : playlistUrl.substr(0, scheme + 1);
  if (startsWith(name, "/")) {
    size_t slash = playlistUrl.find('/', hostStart);
    return slash == std::string::npos ? playlistUrl : playlistUrl.substr(0, slash);
  }
  std::string base = playlistUrl.substr(0, playlistUrl.find('?'));
  if (startsWith(name, "?")) return base;
  size_t last = base.rfind('/');
  if (last == std::string::npos || last < hostStart) return base + "/";
  base.resize(last);  // without the trailing "/"
  while (startsWith(name, "../")) {
    size_t cut = base.rfind('/');
    if (cut == std::string::npos || cut < hostStart) break;
    if (base.substr(cut + 1) == "..") break;
    base.resize(cut);
    name.remove_prefix(3);
  }
  return base + "/";
}

int OwnCdnPlaylistParser::parse(std::string_view text, const std::string& playlistUrl,
                                std::vector<TsSegmentEntry>& entries) {
  if (text.size() > kMaxPlaylistBytes) return kTooLarge;
  if (text.size() <= 6 || !startsWith(text, "#EXTM3U")) return kNotPlaylist;

  // Work on copies; commit only a playlist that parsed whole.
  Tags tags = tags_;
  int version = version_;
  int64_t segmentSize = segmentSize_;
  std::string hash = hash_;
  bool byteMode = byteMode_;
  UrlForm form = urlForm_;
  std::vector<TsSegmentEntry> found;
  std::vector<int64_t> added;
  bool pending = false;
  int64_t pendingSequence = 0;
  std::string pendingBase, pendingName;

  const bool specialA = text.find("qqlive") != std::string_view::npos || text.find("/sohu/") != std::string_view::npos;
  const bool specialB = text.find("vapptime") != std::string_view::npos;

  int rc = kOk;
  auto fail = [&rc](int code) {
    rc = code;
    return false;
  };
  playlist::forEachLine(text, [&](std::string_view line) {
    if (line.empty()) return true;

    if (line.size() >= 8 && startsWith(line, "#EXTBYTE")) byteMode = true;
    if (line.front() == '#') {
      std::string_view tag = line.substr(1);
      int64_t v = 0;
      auto number = [&](std::string_view name, int64_t lo, int64_t hi) {
        return tagNumber(tag, name.size(), lo, hi, v);
      };
      if (startsWith(tag, "EXT-X-TARGETDURATION")) {
        if (!number("EXT-X-TARGETDURATION", 0, kMaxTargetDuration)) return fail(kBadValue);
        tags.targetDuration = int(v);
      } else if (startsWith(tag, "EXT-X-MEDIA-SEQUENCE")) {
        if (!number("EXT-X-MEDIA-SEQUENCE", 0, INT32_MAX)) return fail(kBadValue);
        tags.mediaSequence = int(v);
      } else if (startsWith(tag, "EXT-X-ALLOW-CACHE")) {
        std::string_view value = tag.substr(17);
        if (!value.empty() && value.front() == ':') value.remove_prefix(1);
        tags.allowCache = value == "YES";
      } else if (startsWith(tag, "EXT-X-ENDLIST")) {
        tags.endList = true;
      } else if (startsWith(tag, "EXT-X-VERSION")) {
        if (!number("EXT-X-VERSION", 0, 1000)) return fail(kBadValue);
        if (version == -1) version = int(v);
      } else if (startsWith(tag, "EXTBYTE")) {
        if (!number("EXTBYTE", 0, kMaxSegmentBytes)) return fail(kBadValue);
        segmentSize = v;
      } else if (startsWith(tag, "EXT-X-SOURCE-PIECE-NUM")) {
        if (!number("EXT-X-SOURCE-PIECE-NUM", 0, kMaxPiecesPerSegment + 2)) return fail(kBadValue);
        tags.pieceCount = int(specialA ? v - 1 : specialB ? v - 2 : v);
      } else if (startsWith(tag, "EXT-X-SOURCE-WINDOW")) {
        if (!number("EXT-X-SOURCE-WINDOW", 0, kMaxWindow)) return fail(kBadValue);
        tags.sourceWindow = int(v);
      } else if (startsWith(tag, "EXT-X-OURS-WINDOW")) {
        if (!number("EXT-X-OURS-WINDOW", 0, kMaxWindow)) return fail(kBadValue);
        tags.ownWindow = int(v);
      } else if (startsWith(tag, "EXT4KHASH")) {
        std::string_view value = tag.substr(9);
        if (!value.empty() && (value.front() == ':' || value.front() == '=')) value.remove_prefix(1);
        if (value.size() > TsSegmentEntry::kHashWidth || hasControl(value)) return fail(kBadValue);
        hash.assign(value);
      }
      return true;
    }

    if (hasControl(line)) return fail(kBadValue);
    if (byteMode && line.find("http://") != std::string_view::npos) {
      if (!pending) return true;
      if (!isHttpUrl(line)) return fail(kBadUrl);
      if (line.size() > TsSegmentEntry::kLineWidth) return fail(kBadValue);
      if (found.size() >= kMaxNewSegments) return fail(kTooMany);
      TsSegmentEntry e;
      e.size = segmentSize;
      e.sequence = pendingSequence;
      e.baseUrl = pendingBase;
      e.name = pendingName;
      e.absoluteLine.assign(line);
      e.hash = hash.empty() ? TsSegmentEntry::kNoHash : hash;
      found.push_back(std::move(e));
      pending = false;
      return true;
    }

    // A name line: "<sequence>.<anything>".
    size_t dot = line.find('.');
    std::string_view head = line.substr(0, dot);
    if (startsWith(line, "http://") || startsWith(line, "https://")) {
      size_t slash = line.rfind('/');
      head = line.substr(slash + 1);
      head = head.substr(0, head.find('.'));
    }
    int64_t sequence = -1;
    auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), sequence);
    if (ec != std::errc() || end == head.data() || sequence < 0) return true;
    if (sequence > kMaxSequence) return fail(kBadValue);
    int64_t last = lastSequence_;
    if (sequence <= last) return true;
    if (added.size() >= kMaxNewSegments) return fail(kTooMany);
    if (line.size() > TsSegmentEntry::kNameWidth && !startsWith(line, "http")) return fail(kBadValue);
    if (form == UrlForm::Undecided) form = startsWith(line, "http://") ? UrlForm::Absolute : UrlForm::Relative;
    if (form == UrlForm::Absolute) {
      if (!isHttpUrl(line) || line.size() > kMaxUrlWidth) return fail(kBadUrl);
      pendingBase.assign(line);
      pendingName.assign(line.substr(line.rfind('/') + 1));
      if (pendingName.size() > TsSegmentEntry::kNameWidth) return fail(kBadValue);
    } else {
      if (line.find("://") != std::string_view::npos) return fail(kBadUrl);
      pendingBase = relativeBase(playlistUrl, line);
      if (!isHttpUrl(pendingBase) || pendingBase.size() > TsSegmentEntry::kBaseWidth) return fail(kBadUrl);
      pendingName.assign(line);
    }
    added.push_back(sequence);
    pending = true;
    pendingSequence = sequence;
    return true;
  });
  if (rc != kOk) return rc;

  // Entries need a usable piece count: the downloader divides by it.
  if (!found.empty() && (tags.pieceCount < 1 || tags.pieceCount > kMaxPiecesPerSegment)) return kBadValue;

  tags_ = tags;
  version_ = version;
  segmentSize_ = segmentSize;
  hash_ = hash;
  byteMode_ = byteMode;
  urlForm_ = form;
  for (int64_t s : added) {
    known_.push_back(s);
    if (known_.size() > kMaxKnownSegments) known_.pop_front();
  }
  if (!known_.empty()) lastSequence_ = known_.back();
  entries = std::move(found);
  return kOk;
}

std::string playlistText(const uint8_t* body, size_t length) {
  if (!body || length == 0) return std::string();
  if (!hasScrambleBit(body, length)) return std::string(reinterpret_cast<const char*>(body), length);
  std::vector<uint8_t> copy(body, body + length);
  size_t plain = unscrambleToFront(copy.data(), copy.size(), FillerLengths::Signed);
  return std::string(reinterpret_cast<const char*>(copy.data()), plain);
}

}  // namespace front
