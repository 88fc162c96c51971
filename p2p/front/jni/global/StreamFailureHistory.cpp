/*
 * Keeps a mutex-guarded list of failed streams holding at most one record per sid. Each operation
 * takes the lock for its whole scan or change, and records() returns a copy, so no reference into
 * the list is used outside the lock.
 */
#include "p2p/front/jni/global/StreamFailureHistory.h"

#include <algorithm>

namespace front {

StreamFailureHistory& StreamFailureHistory::instance() {
  // Allocated once and never deleted, so code still running during process exit can't meet a
  // destroyed object.
  static StreamFailureHistory* h = new StreamFailureHistory;
  return *h;
}

bool StreamFailureHistory::add(const std::string& sid, const std::string& ssrc, int streamType, double failedAt) {
  std::lock_guard<std::mutex> g(lock_);
  // Only sid is compared here, while remove() needs both sid and ssrc to match. A repeated failure
  // leaves the first record and its time unchanged.
  for (const auto& r : records_)
    if (r.sid == sid) return false;
  records_.push_back({sid, ssrc, streamType, failedAt});
  return true;
}

void StreamFailureHistory::remove(const std::string& sid, const std::string& ssrc) {
  std::lock_guard<std::mutex> g(lock_);
  records_.erase(std::remove_if(records_.begin(), records_.end(),
                                [&](const Record& r) { return r.sid == sid && r.ssrc == ssrc; }),
                 records_.end());
}

void StreamFailureHistory::clear() {
  std::lock_guard<std::mutex> g(lock_);
  records_.clear();
}

void StreamFailureHistory::forgetTimes() {
  std::lock_guard<std::mutex> g(lock_);
  for (auto& r : records_) r.failedAt = -1.0;
}

std::vector<StreamFailureHistory::Record> StreamFailureHistory::records() const {
  std::lock_guard<std::mutex> g(lock_);
  return records_;
}

}  // namespace front
