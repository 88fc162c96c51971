/*
 * Holds resolved addresses in one process-wide list behind a mutex and searches it linearly. The
 * overloads without a time use the monotonic clock, so a caller that passes its own time must keep
 * to one time base.
 */
#include "p2p/front/jni/utils/http/DnsCache.h"

#include "p2p/front/jni/utils/base/CommonUtils.h"

namespace front {

DnsCache& DnsCache::instance() {
  static DnsCache cache;
  return cache;
}

std::optional<std::string> DnsCache::lookup(const std::string& host, double at) const {
  std::lock_guard<std::mutex> g(m_lock);
  for (const Entry& e : m_entries)
    if (e.host == host.substr(0, kMaxHost)) {
      // An expired entry stays in the list; the next store() for the host finds it and renews it.
      if (at - e.stored > kValidSeconds) return std::nullopt;
      return e.address;
    }
  return std::nullopt;
}

std::optional<std::string> DnsCache::lookup(const std::string& host) const { return lookup(host, monotonicNow()); }

void DnsCache::store(const std::string& host, const std::string& address, double at) {
  std::string h = host.substr(0, kMaxHost), a = address.substr(0, kMaxAddress);
  std::lock_guard<std::mutex> g(m_lock);
  for (Entry& e : m_entries)
    if (e.host == h) {
      e.address = a;
      e.stored = at;
      return;
    }
  m_entries.push_back({h, a, at});
}

void DnsCache::store(const std::string& host, const std::string& address) { store(host, address, monotonicNow()); }

void DnsCache::clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_entries.clear();
}

}  // namespace front
