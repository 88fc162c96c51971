#include "p2p/front/jni/utils/base/ClientHooks.h"

#include <memory>
#include <mutex>

namespace front {
namespace {

std::mutex& hookLock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const ClientHooks::Sinks>& current() {
  static std::shared_ptr<const ClientHooks::Sinks> sinks = std::make_shared<ClientHooks::Sinks>();
  return sinks;
}

std::shared_ptr<const ClientHooks::Sinks> snapshot() {
  std::lock_guard<std::mutex> g(hookLock());
  return current();
}

}  // namespace

void ClientHooks::install(Sinks sinks) {
  auto next = std::make_shared<const Sinks>(std::move(sinks));
  std::lock_guard<std::mutex> g(hookLock());
  current() = std::move(next);
}

void ClientHooks::reset() { install(Sinks{}); }

int ClientHooks::dispatchStatusEvent(int code) {
  auto s = snapshot();
  return s->statusEvent ? s->statusEvent(code) : 0;
}

void ClientHooks::countStall() {
  auto s = snapshot();
  if (s->countStall) s->countStall();
}

double ClientHooks::playerPosition() {
  auto s = snapshot();
  return s->playerPosition ? s->playerPosition() : -1.0;
}

int ClientHooks::streamType() {
  auto s = snapshot();
  return s->streamType ? s->streamType() : 0;
}

void ClientHooks::statAdd(const char* key, long long amount) {
  auto s = snapshot();
  if (s->statAdd) s->statAdd(key, amount);
}

void ClientHooks::reportSourceSwitch(int reason) {
  auto s = snapshot();
  if (s->sourceSwitch) s->sourceSwitch(reason);
}

}  // namespace front
