#include "p2p/front/jni/utils/sources/PlaylistLines.h"

#include <charconv>
#include <cmath>

namespace front::playlist {
namespace {

std::string_view valueAfter(std::string_view tag, size_t nameEnd) {
  std::string_view rest = tag.substr(std::min(nameEnd, tag.size()));
  if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return rest;
}

}  // namespace

bool hasControl(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

bool isHttpUrl(std::string_view text) {
  return (startsWith(text, "http://") && text.size() > 7) || (startsWith(text, "https://") && text.size() > 8);
}

bool tagNumber(std::string_view tag, size_t nameEnd, int64_t lo, int64_t hi, int64_t& out) {
  std::string_view rest = valueAfter(tag, nameEnd);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  (void)end;
  if (ec == std::errc::invalid_argument) value = 0;
  else if (ec != std::errc()) return false;
  if (value < lo || value > hi) return false;
  out = value;
  return true;
}

bool tagDuration(std::string_view tag, size_t nameEnd, double hi, double& out) {
  std::string_view rest = valueAfter(tag, nameEnd);
  double value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::fixed);
  (void)end;
  // "nan" and "inf" are not durations: they read as 0 like any other non-number.
  if (ec == std::errc::invalid_argument || !std::isfinite(value)) value = 0;
  else if (ec != std::errc()) return false;
  if (value < 0 || value > hi) return false;
  out = value;
  return true;
}

}  // namespace front::playlist
