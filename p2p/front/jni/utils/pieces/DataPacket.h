#pragma once
// The data-packet record of the peer protocol: one sub-piece of a piece as it travels between
// peers (a 1232-byte little-endian image; the transport adds and checks the MD5 behind it) plus
// the address it came from. parse() checks every length and index before anything trusts it.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace front {

class DataPacket {
 public:
  static constexpr uint16_t kType = 0x08FF;
  static constexpr size_t kImageSize = 1232;
  static constexpr size_t kHeaderSize = 74;  // everything before the payload
  static constexpr size_t kSubPieceSize = 1158;
  static constexpr size_t kMaxSubPieces = 400;
  static constexpr uint32_t kMaxPieceSize = kSubPieceSize * kMaxSubPieces;  // 463,200
  static constexpr size_t kIdTextSize = 48;

  // Sub-pieces of a piece of `pieceSize` bytes (0 for 0).
  static size_t subPieceCount(uint32_t pieceSize);

  // -1 without payload or text or with a payload above 1158 bytes; -2 when the text has 48
  // characters or more; else 0.
  int fill(const uint8_t* payload, size_t length, const char* idText, uint32_t pieceSize, uint16_t index,
           uint64_t sendTime, uint64_t deadline);
  // -1 without bytes, or a length outside 74..1232; -2 when the type is not a data packet; -3
  // when the payload length is above 1158 or beyond the bytes, the id text has no terminator, or
  // (for a piece size above 0) the size is above 463,200, the index is not below the piece's
  // sub-piece count, or the payload is not exactly that sub-piece's share of the piece. Size 0
  // ("the peer has no such piece") parses with its payload unchecked against it.
  int parse(const uint8_t* bytes, size_t length, const sockaddr_in* sender);
  // The 1232-byte image into `out`: -1 without out, -2 for an empty payload, else 1232.
  int image(uint8_t* out) const;
  // -1 without out; else the payload's length and *out pointing at it.
  int payload(const uint8_t** out) const;

  uint16_t type() const;
  uint32_t pieceSize() const;
  uint16_t index() const;
  uint16_t payloadLength() const;
  uint64_t sendTime() const;
  uint64_t deadline() const;
  const char* idText() const { return reinterpret_cast<const char*>(image_ + 24); }
  const sockaddr_in& sender() const { return sender_; }
  // True when the index, size and payload length describe one real sub-piece of the piece.
  bool isConsistentSubPiece() const;
  // Zeroes the header bytes and the sender address.
  void clear();

 private:
  uint8_t image_[kImageSize] = {};
  sockaddr_in sender_ = {};
};

}  // namespace front
