#include "p2p/front/jni/utils/sources/ExternalPlaylist.h"

#include <cctype>

#include "p2p/front/jni/utils/base/CommonUtils.h"
#include "p2p/front/jni/utils/sources/OwnCdnPlaylist.h"
#include "p2p/front/jni/utils/sources/PlaylistLines.h"

namespace front {

using playlist::hasControl;
using playlist::startsWith;

int readExternalPlaylist(std::string_view text, const std::string& playlistUrl, ExternalPlaylist::UrlKind& kind,
                         ExternalPlaylist& out) {
  using R = OwnCdnPlaylistParser;
  if (text.size() > ExternalPlaylist::kMaxBytes) return R::kTooLarge;
  if (text.size() < 7 || !startsWith(text, "#EXTM3U")) return R::kNotPlaylist;

  ExternalPlaylist found;
  ExternalPlaylist::UrlKind k = kind;
  int rc = R::kOk;
  auto fail = [&rc](int code) {
    rc = code;
    return false;
  };
  playlist::forEachLine(text, [&](std::string_view line) {
    if (line.empty()) return true;
    if (line.front() == '#') {
      std::string_view tag = line.substr(1);
      int64_t v = 0;
      if (startsWith(tag, "EXT-X-TARGETDURATION:")) {
        if (!playlist::tagNumber(tag, 20, 0, ExternalPlaylist::kMaxTargetDuration, v)) return fail(R::kBadValue);
        found.targetDuration = int(v);
      } else if (startsWith(tag, "EXT-X-MEDIA-SEQUENCE:")) {
        if (!playlist::tagNumber(tag, 20, 0, ExternalPlaylist::kMaxSequence, v)) return fail(R::kBadValue);
        if (found.mediaSequence < 0) found.mediaSequence = v;
      } else if (startsWith(tag, "EXT-X-ENDLIST")) {
        found.endList = true;
      } else if (startsWith(tag, "EXTINF:")) {
        double d = 0;
        if (!playlist::tagDuration(tag, 6, ExternalPlaylist::kMaxTargetDuration, d)) return fail(R::kBadValue);
        found.totalDuration += d;
      }
      return true;
    }
    // Tags nobody reads may hold anything; a segment line must be a clean URL.
    if (hasControl(line)) return fail(R::kBadValue);
    if (found.segments.size() >= ExternalPlaylist::kMaxSegments) return fail(R::kTooMany);
    if (line.size() > ExternalPlaylist::kMaxUrlWidth) return fail(R::kBadValue);
    if (k == ExternalPlaylist::UrlKind::Unknown)
      k = startsWith(line, "http://") ? ExternalPlaylist::UrlKind::Absolute : ExternalPlaylist::UrlKind::Relative;
    std::string url = k == ExternalPlaylist::UrlKind::Absolute ? std::string(line) : resolveUrl(playlistUrl.c_str(), line);
    if (!playlist::isHttpUrl(url) || url.size() > ExternalPlaylist::kMaxUrlWidth) return fail(R::kBadUrl);
    found.segments.push_back(std::move(url));
    return true;
  });
  if (rc != R::kOk) return rc;
  kind = k;
  out = std::move(found);
  return R::kOk;
}

namespace streaminfo {
namespace {

bool isTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

std::string rewriteUrl(const std::string& url) {
  for (std::string_view scheme : {"m3u8proxy://", "m3u8://", "xproxy://"})
    if (startsWith(url, scheme)) return "http://" + url.substr(scheme.size());
  return url;
}

bool acceptHeaderLine(std::string_view line) {
  if (line.empty() || line.size() > kMaxHeaderLine || hasControl(line)) return false;
  size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!isTokenChar(static_cast<unsigned char>(line[i]))) return false;
  return true;
}

std::vector<std::string> headerLines(std::string_view body, size_t* refused) {
  std::vector<std::string> lines;
  size_t bad = 0;
  playlist::forEachLine(body, [&](std::string_view line) {
    if (!startsWith(line, kHeaderTag)) return true;
    std::string_view header = line.substr(std::string_view(kHeaderTag).size());
    if (lines.size() < kMaxHeaderLines && acceptHeaderLine(header)) lines.emplace_back(header);
    else ++bad;
    return true;
  });
  if (refused) *refused = bad;
  return lines;
}

bool hasHeader(const std::vector<std::string>& lines, std::string_view name) {
  for (const std::string& line : lines) {
    size_t colon = line.find(':');
    if (colon != std::string::npos && equalsIgnoreCase(std::string_view(line).substr(0, colon), name)) return true;
  }
  return false;
}

std::vector<std::string> httpLines(std::string_view body) {
  std::vector<std::string> urls;
  playlist::forEachLine(body, [&](std::string_view line) {
    if (startsWith(line, "http://") && line.size() > 7 && line.size() <= ExternalPlaylist::kMaxUrlWidth &&
        !hasControl(line) && urls.size() < ExternalPlaylist::kMaxSegments)
      urls.emplace_back(line);
    return true;
  });
  return urls;
}

bool isDottedIPv4(std::string_view host) {
  int parts = 0;
  size_t pos = 0;
  while (parts < 4) {
    size_t end = pos;
    int value = 0;
    while (end < host.size() && end - pos < 4 && std::isdigit(static_cast<unsigned char>(host[end])))
      value = value * 10 + (host[end++] - '0');
    if (end == pos || end - pos > 3 || value > 255) return false;
    ++parts;
    if (parts == 4) return end == host.size();
    if (end >= host.size() || host[end] != '.') return false;
    pos = end + 1;
  }
  return false;
}

bool splitHttpUrl(std::string_view url, HttpUrlParts& out) {
  if (!startsWith(url, "http://")) return false;
  std::string_view after = url.substr(7);
  size_t slash = after.find('/');
  std::string_view authority = after.substr(0, slash);
  size_t colon = authority.find(':');
  std::string_view host = authority.substr(0, colon);
  if (host.empty()) return false;
  out.host.assign(host);
  out.authority.assign(authority);
  out.rest.assign(after.substr(host.size()));
  return true;
}

}  // namespace streaminfo
}  // namespace front
