#pragma once
// An IPv4 or IPv6 socket address with the STUN exclusive-or mapping and a text form.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace front::stun {

class CSocketAddress {
 public:
  CSocketAddress();
  // Families other than IPv4 and IPv6 give the zero IPv4 address.
  explicit CSocketAddress(const sockaddr* addr);
  // Host-order address and port.
  CSocketAddress(uint32_t ipv4, uint16_t port);
  // From 16 network-order bytes.
  static CSocketAddress fromIpv6(const uint8_t bytes[16], uint16_t port);

  int family() const { return storage_.ss_family; }
  uint16_t port() const;
  void setPort(uint16_t port);
  bool sameIp(const CSocketAddress& other) const;
  bool sameIpAndPort(const CSocketAddress& other) const;
  bool isAddressZero() const;
  // XOR-MAPPED-ADDRESS: the port with the first two transaction-id bytes, an IPv4 address with
  // its first four, an IPv6 address with all sixteen.
  void applyStunXorMap(const uint8_t transactionId[16]);
  // "a.b.c.d:port" (inet_ntop form); `size` must be at least 22 for IPv4, 52 for IPv6.
  bool toString(char* out, size_t size) const;
  std::string toString() const;

  const sockaddr* sockAddr() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t sockAddrLength() const;
  // The IPv4 form; false (and `out` untouched) for IPv6.
  bool toSockaddrIn(sockaddr_in* out) const;

 private:
  uint8_t* addressBytes(size_t* length);
  const uint8_t* addressBytes(size_t* length) const;
  sockaddr_storage storage_;
};

}  // namespace front::stun
