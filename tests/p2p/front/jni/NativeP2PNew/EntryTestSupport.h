#pragma once
// What the app sees of the front client: block calls and notifications, in arrival order.

#include <any>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "p2p/front/jni/NativeP2PNew/NativeP2PNew/CCommunicatOC.h"

namespace front::entrytest {

class AppLog {
 public:
  struct Entry {
    std::string what;        // "available", "unavailable" or a notification name
    Json::Value object;      // the block's object, or the notification's user info
    std::string noteObject;  // a notification's object when it is a string
    bool hasNoteObject = false;
  };

  P2PResultBlock block(const std::string& what) {
    return [this, what](const Json::Value& object) { add(Entry{what, object, "", false}); };
  }
  P2PNotificationHook hook() {
    return [this](const std::string& name, const Json::Value& userInfo, const std::any& object) {
      Entry e{name, userInfo, "", false};
      if (const std::string* s = std::any_cast<std::string>(&object)) {
        e.noteObject = *s;
        e.hasNoteObject = true;
      } else {
        e.hasNoteObject = object.has_value();
      }
      add(std::move(e));
    };
  }

  std::vector<Entry> entries() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Entry& e : entries()) out.push_back(e.what);
    return out;
  }
  size_t count(const std::string& what) const {
    size_t n = 0;
    for (const Entry& e : entries()) n += e.what == what;
    return n;
  }
  // Waits until `what` has come `n` times in all.
  bool waitFor(const std::string& what, size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> l(lock_);
    return changed_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] {
      size_t k = 0;
      for (const Entry& e : entries_) k += e.what == what;
      return k >= n;
    });
  }

 private:
  void add(Entry e) {
    {
      std::lock_guard<std::mutex> g(lock_);
      entries_.push_back(std::move(e));
    }
    changed_.notify_all();
  }

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Entry> entries_;
};

}  // namespace front::entrytest
