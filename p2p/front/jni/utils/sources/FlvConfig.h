#pragma once
// The FLV configuration answer: 18 keys of one JSON object, each read as text. Only the CDN share,
// the STUN and tracker hosts (with backups), the protect window and the report URL matter; an
// empty or missing value leaves the setting as it was.

#include <cstddef>
#include <optional>
#include <string>

namespace front {

struct FlvConfig {
  static constexpr size_t kTextWidth = 1024;  // host texts are cut to this width minus one
  static constexpr int kMinProtectWindow = 1;
  static constexpr int kMaxProtectWindow = 150;

  std::optional<int> cdnShare;       // percent
  std::optional<int> protectWindow;  // pieces
  std::optional<std::string> stunHost, stunPort;
  std::optional<std::string> backStunHost, backStunPort;
  std::optional<std::string> tracker, backTracker;
  std::optional<std::string> statusServer;

  // False when the text is not a JSON object.
  static bool parse(const char* text, size_t length, FlvConfig& out);
  // "[http://]host:port": false (nothing stored) without a ':'.
  static bool splitHostPort(const std::string& text, std::string& host, std::string& port);
};

}  // namespace front
