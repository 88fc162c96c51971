#include "p2p/front/jni/global/FrontServers.h"

#include <mutex>

namespace front {
namespace {

struct Servers {
  std::mutex lock;
  std::string playInfo = FrontServers::kDefaultPlayInfoBase;
  std::string conf = FrontServers::kDefaultConfBase;
};

Servers& servers() {
  static Servers s;
  return s;
}

std::string withoutSlash(std::string v) {
  while (!v.empty() && v.back() == '/') v.pop_back();
  return v;
}

}  // namespace

std::string FrontServers::playInfoBase() {
  std::lock_guard<std::mutex> g(servers().lock);
  return servers().playInfo;
}

void FrontServers::setPlayInfoBase(const std::string& base) {
  std::lock_guard<std::mutex> g(servers().lock);
  servers().playInfo = withoutSlash(base);
}

std::string FrontServers::confBase() {
  std::lock_guard<std::mutex> g(servers().lock);
  return servers().conf;
}

void FrontServers::setConfBase(const std::string& base) {
  std::lock_guard<std::mutex> g(servers().lock);
  servers().conf = withoutSlash(base);
}

std::string FrontServers::confUrl() { return confBase() + "/FrontEndConfServer/Conf"; }
std::string FrontServers::fakeConfUrl() { return confBase() + "/fakeconf.json"; }

void FrontServers::resetForTesting() {
  setPlayInfoBase(kDefaultPlayInfoBase);
  setConfBase(kDefaultConfBase);
}

}  // namespace front
