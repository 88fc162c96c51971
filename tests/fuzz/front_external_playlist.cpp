// fuzz-deps: p2p_front
// An outside playlist or stream-information answer (plain or scrambled) read twice in a row, as
// two polls: no crash, a refused playlist changes nothing, every segment is an http(s) URL within
// bounds, and every header line handed out is a clean "Name: value".
#include <cstddef>
#include <cstdint>
#include <string>

#include "p2p/front/jni/utils/sources/ExternalPlaylist.h"
#include "p2p/front/jni/utils/sources/OwnCdnPlaylist.h"
#include "p2p/front/jni/utils/sources/PlaylistLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using front::ExternalPlaylist;
  using front::OwnCdnPlaylistParser;
  namespace si = front::streaminfo;
  const std::string url = "http://127.0.0.1:1/xlive/live/index.m3u8";
  ExternalPlaylist::UrlKind kind = ExternalPlaylist::UrlKind::Unknown;
  for (size_t cut : {size / 2, size}) {
    const std::string text = front::playlistText(data, cut);
    const ExternalPlaylist::UrlKind before = kind;
    ExternalPlaylist list;
    int rc = front::readExternalPlaylist(text, url, kind, list);
    if (rc > 0 || rc < OwnCdnPlaylistParser::kTooMany) __builtin_trap();
    if (rc != OwnCdnPlaylistParser::kOk) {
      if (kind != before || !list.segments.empty()) __builtin_trap();
    } else {
      if (list.segments.size() > ExternalPlaylist::kMaxSegments) __builtin_trap();
      if (list.targetDuration > ExternalPlaylist::kMaxTargetDuration || list.mediaSequence > ExternalPlaylist::kMaxSequence)
        __builtin_trap();
      if (!(list.totalDuration >= 0)) __builtin_trap();
      for (const std::string& s : list.segments)
        if (!front::playlist::isHttpUrl(s) || s.size() > ExternalPlaylist::kMaxUrlWidth || front::playlist::hasControl(s))
          __builtin_trap();
    }
    size_t refused = 0;
    auto headers = si::headerLines(text, &refused);
    if (headers.size() > si::kMaxHeaderLines) __builtin_trap();
    for (const std::string& h : headers)
      if (!si::acceptHeaderLine(h) || front::playlist::hasControl(h) || h.find(':') == std::string::npos) __builtin_trap();
    for (const std::string& u : si::httpLines(text)) {
      if (front::playlist::hasControl(u) || u.size() > ExternalPlaylist::kMaxUrlWidth) __builtin_trap();
      si::HttpUrlParts parts;
      if (si::splitHttpUrl(u, parts) && (parts.host.empty() || front::playlist::hasControl(parts.authority)))
        __builtin_trap();
      (void)si::isDottedIPv4(parts.host);
    }
  }
  return 0;
}
