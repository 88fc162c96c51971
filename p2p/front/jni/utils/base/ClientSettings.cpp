#include "p2p/front/jni/utils/base/ClientSettings.h"

#include <mutex>

namespace front {
namespace {

constexpr const char* kFixedCookie =
    "Cookie: _ga=GA1.2.1734209981.1460870400; _gid=GA1.2.508812735.1460870400; "
    "Hm_lvt_kv7x2=1460870400,1460956800,1461043200; Hm_lpvt_kv7x2=1461043200; "
    "__utma=96992031.1734209981.1460870400.1460956800.1461043200.3; "
    "__utmz=96992031.1460870400.1.1.utmcsr=(direct)|utmccn=(direct)|utmcmd=(none); "
    "kv_uid=8f14e45fceea167a5a36dedd4bea2543; kv_sess=c9f0f895fb98ab9159f51fd0297e236d; "
    "kv_src=ios; kv_ch=appstore; kv_lang=zh_CN; kv_tz=Asia%2FShanghai; kv_ver=201604171";
static_assert(std::char_traits<char>::length(kFixedCookie) == 453);

struct State {
  std::mutex lock;
  std::string platform = "IOS";
  std::string clientId;
  std::string model;
  std::string device;
  std::string playerName = "iosPlayer";
  std::string headDeviceName = "unKnowIOS";
  bool debug = false;
  std::atomic<int> networkState{2};
  std::atomic<int> stop{0};
  std::atomic<uint32_t> peerBindIp{0};
};

State& state() {
  static State s;
  return s;
}

std::string bounded(const std::string& v, size_t width) { return v.substr(0, width - 1); }

std::string get(std::string State::*field) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return s.*field;
}

void set(std::string State::*field, const std::string& v, size_t width) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.*field = bounded(v, width);
}

}  // namespace

const char* ClientSettings::fixedCookieText() { return kFixedCookie; }

std::string ClientSettings::platform() { return get(&State::platform); }
void ClientSettings::setPlatform(const std::string& v) { set(&State::platform, v, kPlatformWidth); }
std::string ClientSettings::clientId() { return get(&State::clientId); }
void ClientSettings::setClientId(const std::string& v) { set(&State::clientId, v, kClientIdWidth); }
std::string ClientSettings::model() { return get(&State::model); }
void ClientSettings::setModel(const std::string& v) { set(&State::model, v, kModelWidth); }
std::string ClientSettings::device() { return get(&State::device); }
void ClientSettings::setDevice(const std::string& v) { set(&State::device, v, kDeviceWidth); }
std::string ClientSettings::playerName() { return get(&State::playerName); }
void ClientSettings::setPlayerName(const std::string& v) { set(&State::playerName, v, kPlayerNameWidth); }
std::string ClientSettings::headDeviceName() { return get(&State::headDeviceName); }

std::string ClientSettings::cookieHeader() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  std::string h = kFixedCookie;
  if (s.debug) h += "; debug=110\r\n";
  return h;
}

void ClientSettings::setDebug(bool debug) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.debug = debug;
}

int ClientSettings::networkState() { return state().networkState.load(); }
void ClientSettings::setWifiState(bool wifi) { state().networkState.store(wifi ? 0 : 1); }

uint32_t ClientSettings::peerBindIp() { return state().peerBindIp.load(); }
void ClientSettings::setPeerBindIp(uint32_t ip) { state().peerBindIp.store(ip); }

std::atomic<int>& ClientSettings::stopFlag() { return state().stop; }

void ClientSettings::resetForTesting() {
  State& s = state();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.platform = "IOS";
    s.clientId.clear();
    s.model.clear();
    s.device.clear();
    s.playerName = "iosPlayer";
    s.headDeviceName = "unKnowIOS";
    s.debug = false;
  }
  s.networkState.store(2);
  s.stop.store(0);
  s.peerBindIp.store(0);
}

}  // namespace front
