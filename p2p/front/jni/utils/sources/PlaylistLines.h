#pragma once
// Checked reading of playlist text, shared by the own CDN's playlist and outside playlists: lines
// (LF ends a line; a CR before it is not part of it), tag numbers within bounds, control bytes,
// http(s) URLs. Nothing here allocates from the text.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace front::playlist {

inline bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool hasControl(std::string_view text);
bool isHttpUrl(std::string_view text);

// Calls fn(line) for every line, empty ones included; false as soon as fn answers false.
template <class Fn>
bool forEachLine(std::string_view text, Fn&& fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!fn(line)) return false;
  }
  return true;
}

// The value after the tag name (":" and blanks skipped) as a checked decimal. Text that is not a
// number reads as 0; a number outside [lo, hi] (or too long to hold) gives false.
bool tagNumber(std::string_view tag, size_t nameEnd, int64_t lo, int64_t hi, int64_t& out);
// The same for a decimal with a fraction ("10.0," of EXTINF), within [0, hi].
bool tagDuration(std::string_view tag, size_t nameEnd, double hi, double& out);

}  // namespace front::playlist
