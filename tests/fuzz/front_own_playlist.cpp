// fuzz-deps: p2p_front
// The own CDN's playlist (plain or scrambled) parsed twice in a row, as two polls: no crash, a
// refused playlist changes nothing, every entry is in bounds with an http(s) segment line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "p2p/front/jni/utils/sources/OwnCdnPlaylist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using front::OwnCdnPlaylistParser;
  OwnCdnPlaylistParser parser;
  const std::string url = "http://127.0.0.1:1/tscdn/live/playlist3.m3u8";
  for (size_t cut : {size / 2, size}) {
    std::string text = front::playlistText(data, cut);
    const int64_t lastBefore = parser.lastSequence();
    std::vector<front::TsSegmentEntry> entries;
    int rc = parser.parse(text, url, entries);
    if (rc > 0 || rc < OwnCdnPlaylistParser::kTooMany) __builtin_trap();
    if (rc != OwnCdnPlaylistParser::kOk) {
      if (!entries.empty() || parser.lastSequence() != lastBefore) __builtin_trap();
      continue;
    }
    if (entries.size() > OwnCdnPlaylistParser::kMaxNewSegments) __builtin_trap();
    if (!entries.empty() && (parser.tags().pieceCount < 1 ||
                             parser.tags().pieceCount > OwnCdnPlaylistParser::kMaxPiecesPerSegment))
      __builtin_trap();
    for (const auto& e : entries) {
      if (e.size < 0 || e.size > OwnCdnPlaylistParser::kMaxSegmentBytes) __builtin_trap();
      if (e.sequence <= lastBefore || e.sequence > OwnCdnPlaylistParser::kMaxSequence) __builtin_trap();
      if (!OwnCdnPlaylistParser::isHttpUrl(e.absoluteLine)) __builtin_trap();
      if (e.name.size() > front::TsSegmentEntry::kNameWidth || e.hash.size() > front::TsSegmentEntry::kHashWidth)
        __builtin_trap();
    }
  }
  return 0;
}
