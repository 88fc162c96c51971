/*
 * Builds, checks and reads data packets held as one byte array, image_. fill() writes a packet to
 * send and parse() copies in a received one; the field accessors decode little-endian values from
 * that array at each call, so no decoded copy can fall out of step. The byte offsets are type 0,
 * index 2, piece size 4, send time 8, deadline 16, id text 24, payload length 72 and payload 74,
 * and fill() and the accessors must agree on them.
 */
#include "p2p/front/jni/utils/pieces/DataPacket.h"

#include <cstring>

namespace front {
namespace {

uint64_t getLe(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  // Starts at the highest byte, so FF 08 reads back as 0x08FF whatever the host's byte order.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void putLe(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Rounds up: 2400 bytes give (2400 + 1157) / 1158 = 3 sub-pieces.
size_t DataPacket::subPieceCount(uint32_t pieceSize) { return (size_t(pieceSize) + kSubPieceSize - 1) / kSubPieceSize; }

int DataPacket::fill(const uint8_t* payload, size_t length, const char* idText, uint32_t pieceSize, uint16_t index,
                     uint64_t sendTime, uint64_t deadline) {
  if (!payload || !idText || length > kSubPieceSize) return -1;
  size_t textLen = strnlen(idText, kIdTextSize);
  if (textLen >= kIdTextSize) return -2;
  std::memset(image_, 0, kHeaderSize);
  putLe(image_, kType, 2);
  putLe(image_ + 2, index, 2);
  putLe(image_ + 4, pieceSize, 4);
  putLe(image_ + 8, sendTime, 8);
  putLe(image_ + 16, deadline, 8);
  std::memcpy(image_ + 24, idText, textLen);
  putLe(image_ + 72, length, 2);
  std::memcpy(image_ + kHeaderSize, payload, length);
  return 0;
}

int DataPacket::parse(const uint8_t* bytes, size_t length, const sockaddr_in* sender) {
  if (!bytes || length < kHeaderSize || length > kImageSize) return -1;
  std::memset(image_, 0, sizeof image_);
  // The bytes go in before the remaining checks because the accessors read image_; a -2 or -3
  // result therefore leaves the rejected packet in the record.
  std::memcpy(image_, bytes, length);
  sender_ = sender ? *sender : sockaddr_in{};
  if (type() != kType) return -2;
  size_t payloadLen = payloadLength();
  if (payloadLen > kSubPieceSize || payloadLen > length - kHeaderSize) return -3;
  if (memchr(image_ + 24, 0, kIdTextSize) == nullptr) return -3;
  if (pieceSize() > 0 && !isConsistentSubPiece()) return -3;
  return 0;
}

bool DataPacket::isConsistentSubPiece() const {
  uint32_t size = pieceSize();
  if (size == 0 || size > kMaxPieceSize) return false;
  size_t count = subPieceCount(size);
  size_t k = index();
  if (k >= count) return false;
  // Sub-pieces before the last are full; for 2400 bytes the last holds 2400 - 2 * 1158 = 84. The
  // size is above 0 here, so count is at least 1 and count - 1 cannot wrap.
  size_t expected = (k + 1 < count) ? kSubPieceSize : size - (count - 1) * kSubPieceSize;
  return payloadLength() == expected;
}

int DataPacket::image(uint8_t* out) const {
  if (!out) return -1;
  if (payloadLength() == 0) return -2;
  std::memcpy(out, image_, kImageSize);
  return int(kImageSize);
}

int DataPacket::payload(const uint8_t** out) const {
  if (!out) return -1;
  *out = image_ + kHeaderSize;
  size_t n = payloadLength();
  return int(n > kSubPieceSize ? kSubPieceSize : n);
}

uint16_t DataPacket::type() const { return uint16_t(getLe(image_, 2)); }
uint16_t DataPacket::index() const { return uint16_t(getLe(image_ + 2, 2)); }
uint32_t DataPacket::pieceSize() const { return uint32_t(getLe(image_ + 4, 4)); }
uint64_t DataPacket::sendTime() const { return getLe(image_ + 8, 8); }
uint64_t DataPacket::deadline() const { return getLe(image_ + 16, 8); }
uint16_t DataPacket::payloadLength() const { return uint16_t(getLe(image_ + 72, 2)); }

void DataPacket::clear() {
  std::memset(image_, 0, kHeaderSize);
  sender_ = sockaddr_in{};
}

}  // namespace front
