#pragma once
// Process-wide cache of host → IPv4 address for the HTTP/1.0 client; entries are good for 600 s
// and are overwritten, never removed.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace front {

class DnsCache {
 public:
  static constexpr double kValidSeconds = 600.0;
  static constexpr size_t kMaxHost = 127;
  static constexpr size_t kMaxAddress = 31;

  static DnsCache& instance();

  // `at` is the time in monotonic seconds (tests pass their own).
  std::optional<std::string> lookup(const std::string& host, double at) const;
  std::optional<std::string> lookup(const std::string& host) const;
  void store(const std::string& host, const std::string& address, double at);
  void store(const std::string& host, const std::string& address);
  void clear();

 private:
  struct Entry {
    std::string host;
    std::string address;
    double stored;
  };
  mutable std::mutex m_lock;
  std::vector<Entry> m_entries;
};

}  // namespace front
