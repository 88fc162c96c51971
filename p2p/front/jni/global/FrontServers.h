#pragma once
// Where the front client's own servers are: the play-information server and the front
// configuration server. Both default to this machine; the app or a test points them elsewhere.
// The monitor server of the real-time report is the statistics' report URL (RealTimeStats.h).

#include <string>

namespace front {

class FrontServers {
 public:
  static constexpr const char* kDefaultPlayInfoBase = "http://127.0.0.1";
  static constexpr const char* kDefaultConfBase = "http://127.0.0.1:6060";

  // "http://host[:port]" without a trailing slash; the request path is appended.
  static std::string playInfoBase();
  static void setPlayInfoBase(const std::string& base);
  static std::string confBase();
  static void setConfBase(const std::string& base);

  // The configuration URL the entry class hands to a session: confBase + "/FrontEndConfServer/Conf".
  static std::string confUrl();
  // The one of the pipe-path entry: confBase + "/fakeconf.json".
  static std::string fakeConfUrl();

  static void resetForTesting();
};

}  // namespace front
