/*
 * Checks a datagram and indexes its attributes in one pass, then answers lookups from its own
 * copy, so the caller's bytes needn't outlive parse(). Each parse() resets the validity, count and
 * offsets first, which lets a reader be used again. Lookups work only after a successful parse.
 */
#include "p2p/front/jni/stunclient/stuncore/CStunMessageReader.h"

#include <cstring>

namespace front::stun {
namespace {

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

}  // namespace

bool CStunMessageReader::parse(const uint8_t* bytes, size_t length) {
  valid_ = false;
  attributeCount_ = 0;
  integrityOffset_ = -1;
  fingerprintOffset_ = -1;
  if (!bytes || length < kHeaderSize) return false;
  // The two top bits of a STUN message are zero, which tells it from other traffic on the same
  // socket.
  if (bytes[0] & 0xC0) return false;
  uint16_t type = be16(bytes);
  uint16_t msgLen = be16(bytes + 2);
  // The upper limit must be checked before the copy below: message_ has room for exactly the
  // header plus kMaxMessageSize.
  if (msgLen % 4 != 0 || msgLen > kMaxMessageSize) return false;
  if (length != kHeaderSize + msgLen) return false;

  std::memcpy(message_, bytes, length);
  // The class bits are interleaved with the method bits. For type 0x0101, 0x0100 >> 7 gives class
  // 2 and the low bits give method 1; for 0x0111 the class is 2 | 1 = 3.
  class_ = MessageClass(((type & 0x0100) >> 7) | ((type & 0x0010) >> 4));
  method_ = uint16_t((type & 0x000F) | ((type & 0x00E0) >> 1) | ((type & 0x3E00) >> 2));
  messageLength_ = msgLen;
  hasCookie_ = be32(bytes + 4) == kMagicCookie;
  std::memcpy(transactionId_, bytes + 4, kTransactionIdSize);

  size_t pos = kHeaderSize;
  while (pos < length) {
    if (length - pos < 4) return false;
    if (attributeCount_ >= kMaxAttributes) return false;
    uint16_t attrType = be16(message_ + pos);
    uint16_t attrLen = be16(message_ + pos + 2);
    if (attrLen > kMaxAttributeValue) return false;
    // Values are padded to a multiple of 4 but the length field excludes the padding: a 5-byte
    // value takes 8 bytes, and the next attribute starts after those.
    size_t padded = (size_t(attrLen) + 3) & ~size_t(3);
    if (padded > length - pos - 4) return false;
    attributes_[attributeCount_++] = {attrType, uint16_t(pos + 4), attrLen};
    if (attrType == kAttrMessageIntegrity) integrityOffset_ = int(pos);
    if (attrType == kAttrFingerprint) fingerprintOffset_ = int(pos);
    pos += 4 + padded;
  }
  valid_ = pos == length;
  return valid_;
}

const CStunMessageReader::Attribute* CStunMessageReader::findAttribute(uint16_t type) const {
  // A parse that failed midway may have left entries in the table, so they are ignored. Among
  // duplicates, the first one is returned.
  if (!valid_) return nullptr;
  for (size_t i = 0; i < attributeCount_; ++i)
    if (attributes_[i].type == type) return &attributes_[i];
  return nullptr;
}

bool CStunMessageReader::addressAttribute(uint16_t type, CSocketAddress* out) const {
  const Attribute* a = findAttribute(type);
  if (!a || !out) return false;
  const uint8_t* v = message_ + a->offset;
  // Each length check comes before the bytes it covers are read: 4 for family and port, 8 with an
  // IPv4 address, 20 with an IPv6 one.
  if (a->length < 4) return false;
  uint8_t family = v[1];
  uint16_t port = be16(v + 2);
  if (family == kFamilyIpv4) {
    if (a->length < 8) return false;
    *out = CSocketAddress(be32(v + 4), port);
    return true;
  }
  if (a->length < 20) return false;
  *out = CSocketAddress::fromIpv6(v + 4, port);
  return true;
}

bool CStunMessageReader::xorMappedAddress(CSocketAddress* out) const {
  CSocketAddress a;
  // Works on a local address, so `out` is written only on success and already unmapped.
  if (!addressAttribute(kAttrXorMappedAddress, &a) && !addressAttribute(kAttrXorMappedAddressOld, &a)) return false;
  a.applyStunXorMap(transactionId_);
  if (out) *out = a;
  return true;
}

}  // namespace front::stun
