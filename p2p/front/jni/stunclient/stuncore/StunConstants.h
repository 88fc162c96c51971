#pragma once
// Wire constants of the STUN messages the client sends and reads (big-endian on the wire).

#include <cstddef>
#include <cstdint>

namespace front::stun {

constexpr uint32_t kMagicCookie = 0x2112A442;
constexpr size_t kHeaderSize = 20;
constexpr size_t kTransactionIdSize = 16;  // the magic cookie and 12 random bytes
constexpr size_t kMaxMessageSize = 800;    // receive buffer and largest message length accepted
constexpr size_t kMaxAttributeValue = 780;
constexpr size_t kMaxAttributes = 30;

constexpr uint16_t kMethodBinding = 0x0001;

enum class MessageClass { Request = 0, Indication = 1, SuccessResponse = 2, ErrorResponse = 3 };

constexpr uint16_t kAttrMappedAddress = 0x0001;
constexpr uint16_t kAttrChangeRequest = 0x0003;
constexpr uint16_t kAttrMessageIntegrity = 0x0008;
constexpr uint16_t kAttrXorMappedAddress = 0x0020;
constexpr uint16_t kAttrXorMappedAddressOld = 0x8020;
constexpr uint16_t kAttrFingerprint = 0x8028;

constexpr uint8_t kFamilyIpv4 = 1;
constexpr uint8_t kFamilyIpv6 = 2;

}  // namespace front::stun
