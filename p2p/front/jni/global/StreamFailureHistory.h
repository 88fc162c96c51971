#pragma once
// The process-wide record of streams that failed recently, so the next choice of the same
// stream URL avoids them for a while. It outlives sessions; choosing a different stream URL
// clears it.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace front {

class StreamFailureHistory {
 public:
  struct Record {
    std::string sid;
    std::string ssrc;
    int streamType = 0;
    double failedAt = -1.0;  // seconds since 1970; -1.0 once forgotten
  };

  static StreamFailureHistory& instance();

  // Refused (false) when a record with the same sid exists.
  bool add(const std::string& sid, const std::string& ssrc, int streamType, double failedAt);
  void remove(const std::string& sid, const std::string& ssrc);
  void clear();
  // Every record's time to -1.0.
  void forgetTimes();
  std::vector<Record> records() const;

 private:
  mutable std::mutex lock_;
  std::vector<Record> records_;  // newest last
};

}  // namespace front
