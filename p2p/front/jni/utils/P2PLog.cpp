#include "p2p/front/jni/utils/P2PLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace front {
namespace {
std::mutex& sinkLock() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& sink() {
  static std::function<void(const std::string&)> s;
  return s;
}
}  // namespace

const char* repoPath(const char* file) {
  if (!file) return "";
  const char* p = std::strstr(file, "p2p/front/");
  return p ? p : file;
}

void setLogSink(std::function<void(const std::string& line)> s) {
  std::lock_guard<std::mutex> g(sinkLock());
  sink() = std::move(s);
}

void p2pLog(const char* file, int line, const char* format, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::string out = "FILE: ";
  out += repoPath(file);
  out += ", LINE: " + std::to_string(line) + "  P2PLOGT:" + text;
  std::lock_guard<std::mutex> g(sinkLock());
  if (sink()) sink()(out);
}

}  // namespace front
