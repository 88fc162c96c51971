/*
 * Stores an IPv4 or IPv6 address in one sockaddr_storage, and the family field there decides how
 * each method reads it. Address and port stay in network order inside and are converted at the
 * accessors, so sockAddr() can go straight to socket calls. Comparison, the zero test and the XOR
 * mapping all work on the raw address bytes from addressBytes().
 */
#include "p2p/front/jni/stunclient/stuncore/CSocketAddress.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace front::stun {

CSocketAddress::CSocketAddress() : CSocketAddress(0u, 0) {}

// Delegating first gives a zero IPv4 address, which is what remains for null or another family.
// The memory behind the pointer must hold the full structure of its family, since that many bytes
// are copied.
CSocketAddress::CSocketAddress(const sockaddr* addr) : CSocketAddress() {
  if (!addr) return;
  if (addr->sa_family == AF_INET) std::memcpy(&storage_, addr, sizeof(sockaddr_in));
  if (addr->sa_family == AF_INET6) std::memcpy(&storage_, addr, sizeof(sockaddr_in6));
}

CSocketAddress::CSocketAddress(uint32_t ipv4, uint16_t port) {
  std::memset(&storage_, 0, sizeof storage_);
  auto* in = reinterpret_cast<sockaddr_in*>(&storage_);
  in->sin_family = AF_INET;
  in->sin_addr.s_addr = htonl(ipv4);
  in->sin_port = htons(port);
}

CSocketAddress CSocketAddress::fromIpv6(const uint8_t bytes[16], uint16_t port) {
  CSocketAddress a;
  std::memset(&a.storage_, 0, sizeof a.storage_);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage_);
  in6->sin6_family = AF_INET6;
  std::memcpy(&in6->sin6_addr, bytes, 16);
  in6->sin6_port = htons(port);
  return a;
}

uint16_t CSocketAddress::port() const {
  if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
}

void CSocketAddress::setPort(uint16_t port) {
  if (family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = htons(port);
  else reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = htons(port);
}

// Points into storage_, so writes through it change this address. The length is 4 or 16, and the
// bytes are in network order.
uint8_t* CSocketAddress::addressBytes(size_t* length) {
  if (family() == AF_INET6) {
    *length = 16;
    return reinterpret_cast<uint8_t*>(&reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_addr);
  }
  *length = 4;
  return reinterpret_cast<uint8_t*>(&reinterpret_cast<sockaddr_in*>(&storage_)->sin_addr);
}

// The cast is harmless because the other overload only computes a pointer and writes nothing but
// the length.
const uint8_t* CSocketAddress::addressBytes(size_t* length) const {
  return const_cast<CSocketAddress*>(this)->addressBytes(length);
}

bool CSocketAddress::sameIp(const CSocketAddress& other) const {
  if (family() != other.family()) return false;
  size_t a = 0, b = 0;
  const uint8_t* x = addressBytes(&a);
  const uint8_t* y = other.addressBytes(&b);
  return a == b && std::memcmp(x, y, a) == 0;
}

bool CSocketAddress::sameIpAndPort(const CSocketAddress& other) const { return sameIp(other) && port() == other.port(); }

bool CSocketAddress::isAddressZero() const {
  size_t n = 0;
  const uint8_t* p = addressBytes(&n);
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

void CSocketAddress::applyStunXorMap(const uint8_t transactionId[16]) {
  setPort(uint16_t(port() ^ ((uint16_t(transactionId[0]) << 8) | transactionId[1])));
  size_t n = 0;
  uint8_t* p = addressBytes(&n);
  for (size_t i = 0; i < n; ++i) p[i] ^= transactionId[i];
}

bool CSocketAddress::toString(char* out, size_t size) const {
  if (!out) return false;
  // Worst cases: 15 characters of IPv4 or 45 of IPv6, then a colon, 5 port digits and the
  // terminator, giving 22 and 52.
  size_t need = family() == AF_INET6 ? 52 : 22;
  if (size < need) return false;
  char ip[INET6_ADDRSTRLEN] = {};
  size_t n = 0;
  const uint8_t* p = addressBytes(&n);
  if (!inet_ntop(family() == AF_INET6 ? AF_INET6 : AF_INET, p, ip, sizeof ip)) return false;
  std::snprintf(out, size, "%s:%d", ip, int(port()));
  return true;
}

std::string CSocketAddress::toString() const {
  char buf[64];
  return toString(buf, sizeof buf) ? std::string(buf) : std::string();
}

// The length must fit the family, as socket calls take it along with sockAddr(); the size of the
// whole storage would be too long.
socklen_t CSocketAddress::sockAddrLength() const {
  return family() == AF_INET6 ? socklen_t(sizeof(sockaddr_in6)) : socklen_t(sizeof(sockaddr_in));
}

bool CSocketAddress::toSockaddrIn(sockaddr_in* out) const {
  if (!out || family() != AF_INET) return false;
  std::memcpy(out, &storage_, sizeof(sockaddr_in));
  return true;
}

}  // namespace front::stun
