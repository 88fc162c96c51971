#pragma once
// Validates the bytes of one datagram as a STUN message: header, exact length, at most 30
// attributes walked to the exact end, and address attributes read only within their values.

#include <cstddef>
#include <cstdint>

#include "p2p/front/jni/stunclient/stuncore/CSocketAddress.h"
#include "p2p/front/jni/stunclient/stuncore/StunConstants.h"

namespace front::stun {

class CStunMessageReader {
 public:
  struct Attribute {
    uint16_t type;
    uint16_t offset;  // of the value, from the start of the message
    uint16_t length;
  };

  // True when the whole datagram validates; the fields below are then set.
  bool parse(const uint8_t* bytes, size_t length);
  bool isValid() const { return valid_; }

  MessageClass messageClass() const { return class_; }
  uint16_t method() const { return method_; }
  uint16_t messageLength() const { return messageLength_; }
  const uint8_t* transactionId() const { return transactionId_; }
  // False for the older form without the magic cookie.
  bool hasMagicCookie() const { return hasCookie_; }
  size_t attributeCount() const { return attributeCount_; }
  const Attribute* findAttribute(uint16_t type) const;
  bool hasMessageIntegrity() const { return integrityOffset_ >= 0; }
  bool hasFingerprint() const { return fingerprintOffset_ >= 0; }

  // Reads an address attribute: 1 byte ignored, family (1 IPv4, otherwise IPv6), port, address.
  // False when the attribute is absent or its value is too short for its family.
  bool addressAttribute(uint16_t type, CSocketAddress* out) const;
  // XOR-MAPPED-ADDRESS (new type, then the old one) mapped back; false when neither is there.
  bool xorMappedAddress(CSocketAddress* out) const;

 private:
  bool valid_ = false;
  uint8_t message_[kMaxMessageSize + kHeaderSize] = {};
  MessageClass class_ = MessageClass::Request;
  uint16_t method_ = 0;
  uint16_t messageLength_ = 0;
  uint8_t transactionId_[kTransactionIdSize] = {};
  bool hasCookie_ = false;
  Attribute attributes_[kMaxAttributes] = {};
  size_t attributeCount_ = 0;
  int integrityOffset_ = -1;
  int fingerprintOffset_ = -1;
};

}  // namespace front::stun
