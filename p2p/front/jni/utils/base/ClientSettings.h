#pragma once
// Process-wide settings of the front client (platform, ids, player name, Cookie header, network
// state) and its global stop flag. Texts are bounded by their widths; every accessor is thread-safe.

#include <atomic>
#include <cstdint>
#include <string>

namespace front {

class ClientSettings {
 public:
  // Widths of the text settings, NUL included (a longer text is cut to width − 1 bytes).
  static constexpr size_t kPlatformWidth = 30;
  static constexpr size_t kClientIdWidth = 100;
  static constexpr size_t kModelWidth = 100;
  static constexpr size_t kDeviceWidth = 32;
  static constexpr size_t kPlayerNameWidth = 256;
  static constexpr size_t kHeadDeviceNameWidth = 30;

  static constexpr const char* kVersion = "2016041701";
  static constexpr const char* kPartnerId = "Korvel";
  // One-word product name at the end of the HTTP/1.0 client's User-agent line.
  static constexpr const char* kProductName = "Korvel";
  // Complete Cookie header line without a line end of its own.
  static const char* fixedCookieText();

  static std::string platform();
  static void setPlatform(const std::string& v);
  static std::string clientId();
  static void setClientId(const std::string& v);
  static std::string model();
  static void setModel(const std::string& v);
  static std::string device();
  static void setDevice(const std::string& v);
  static std::string playerName();
  static void setPlayerName(const std::string& v);
  static std::string headDeviceName();

  // The active Cookie header: the fixed text, or in debug mode the fixed text plus "; debug=110\r\n".
  static std::string cookieHeader();
  static void setDebug(bool debug);

  // 0 Wi-Fi, 1 other network, 2 unknown (initial).
  static int networkState();
  static void setWifiState(bool wifi);

  // The address (network order) the peer socket binds; 0 (the default) is every interface.
  static uint32_t peerBindIp();
  static void setPeerBindIp(uint32_t ip);

  // Set while a session is torn down; every front-client thread polls it.
  static std::atomic<int>& stopFlag();

  // Back to the initial values (tests).
  static void resetForTesting();
};

}  // namespace front
