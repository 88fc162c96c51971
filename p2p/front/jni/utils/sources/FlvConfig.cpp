#include "p2p/front/jni/utils/sources/FlvConfig.h"

#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "p2p/front/jni/utils/base/JsonText.h"

namespace front {
namespace {

// Strings give their characters, true/false their names, numbers their text; anything else "".
std::string textOf(const Json::Value& object, const char* key) {
  const Json::Value& v = object[key];
  if (v.isString()) return v.asString();
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isInt64()) return std::to_string(v.asInt64());
  if (v.isUInt64()) return std::to_string(v.asUInt64());
  if (v.isDouble()) return std::to_string(v.asDouble());
  return {};
}

}  // namespace

bool FlvConfig::splitHostPort(const std::string& text, std::string& host, std::string& port) {
  std::string t = text.substr(0, kTextWidth - 1);
  if (t.find("http://") != std::string::npos) t = t.size() > 7 ? t.substr(7) : std::string();
  size_t colon = t.find(':');
  if (colon == std::string::npos) return false;
  host = t.substr(0, colon);
  port = t.substr(colon + 1);
  return true;
}

bool FlvConfig::parse(const char* text, size_t length, FlvConfig& out) {
  Json::Value root;
  if (!parseJsonText(text, length, root) || !root.isObject()) return false;

  // Read in the answer's documented order; the keys without an effect are read and dropped.
  static const char* const kIgnored[] = {"window_s", "window_i", "window_p", "cdn_mragin", "max_con",
                                         "kick_con", "min_con",  "rtt_s",    "rtt_r",      "cont_blk_sec",
                                         "src_invalid_sec"};
  for (const char* key : kIgnored) (void)textOf(root, key);

  std::string v = textOf(root, "cdn_ration");
  if (!v.empty()) {
    // A piece goes to the CDN when a draw of 0..99 is below the share, so a share past 100
    // acts as 100 and one below 0 as 0; the clamp keeps a huge fraction from overflowing.
    float share = float(std::atof(v.c_str())) * 100.0f;
    if (!std::isnan(share)) out.cdnShare = int(std::clamp(share, 0.0f, 100.0f));
  }
  std::string host, port;
  v = textOf(root, "httpxstun");
  if (!v.empty() && splitHostPort(v, host, port)) {
    out.stunHost = host;
    out.stunPort = port;
  }
  v = textOf(root, "backhttpxstun");
  if (!v.empty() && splitHostPort(v, host, port)) {
    out.backStunHost = host;
    out.backStunPort = port;
  }
  v = textOf(root, "tracker");
  if (!v.empty()) out.tracker = v.substr(0, kTextWidth - 1);
  v = textOf(root, "backtracker");
  if (!v.empty()) out.backTracker = v.substr(0, kTextWidth - 1);
  v = textOf(root, "protect_w");
  // A window of 0 would never let the stream move on, and one past the 160 slots would slide
  // pieces out before they are played.
  if (!v.empty()) out.protectWindow = std::clamp(std::atoi(v.c_str()), kMinProtectWindow, kMaxProtectWindow);
  v = textOf(root, "status_server");
  if (!v.empty()) out.statusServer = v;
  return true;
}

}  // namespace front
