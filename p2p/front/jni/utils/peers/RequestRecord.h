#pragma once
// One piece being fetched from peers, sub-piece by sub-piece: the request record. Its 6812-byte
// image holds the type, the piece id, the sub-piece count (0-400, 401 marks a piece that cannot
// be completed), one state byte per sub-piece (0 wanted, 255 received, else a countdown in
// 50-ms ticks for a request that is out) and the peer each sub-piece was last asked from.
// Every index is checked against the 400 entries before use.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace front {

class RequestRecord {
 public:
  static constexpr size_t kImageSize = 6812;
  static constexpr uint16_t kType = 0x07FF;
  static constexpr size_t kMaxSubPieces = 400;
  static constexpr uint16_t kInvalidCount = 401;
  static constexpr uint8_t kWanted = 0;
  static constexpr uint8_t kAsking = 1;
  static constexpr uint8_t kReceived = 255;

  RequestRecord();

  // Type, piece id, count, states, addresses, zero-size count, finished flag and size to 0.
  void clear();
  // Type 0x07FF, the piece id, everything else clear.
  void reset(uint32_t pieceId);
  // -1 without an image, -2 unless `length` is 6812, -9 when the copied type is not 0x07FF; else 0.
  int copyIn(const uint8_t* image, size_t length);
  const uint8_t* image() const { return image_; }

  // A data packet for this piece of `pieceSize` bytes, sub-piece `index`. Size 0 or less: -101
  // the first time (counted), -9 later. More than 400 sub-pieces: count 401, -1. Index not below
  // the piece's sub-pieces: count 401, -2. A size that differs from the one seen before: count
  // 401, -3. Else the count becomes the piece's sub-pieces, the index is received: 0.
  int apply(int64_t pieceSize, uint32_t index);

  uint32_t id() const;
  bool isId(uint32_t id) const { return this->id() == id; }
  uint16_t count() const;
  void setCount(uint16_t count);
  bool countValid() const { return count() <= kMaxSubPieces; }
  // The state of sub-piece k (255 for k past the 400 entries, so a caller never asks for it).
  uint8_t state(size_t k) const { return k < kMaxSubPieces ? image_[kStatesAt + k] : kReceived; }
  void setState(size_t k, uint8_t state) {
    if (k < kMaxSubPieces) image_[kStatesAt + k] = state;
  }
  // The peer sub-piece k was last asked from (zero when never).
  sockaddr_in askedFrom(size_t k) const;
  void setAskedFrom(size_t k, const sockaddr_in& peer);

  bool finished() const { return finished_; }
  void setFinished() { finished_ = true; }
  uint32_t zeroSizeCount() const { return zeroSize_; }
  // The piece size data packets revealed (0 before the first).
  uint32_t pieceSize() const { return pieceSize_; }

  // Time the record was last asked in full (tick step 2), in milliseconds.
  uint64_t stampMs = 0;

 private:
  static constexpr size_t kIdAt = 4;
  static constexpr size_t kCountAt = 10;
  static constexpr size_t kStatesAt = 12;
  static constexpr size_t kAddressesAt = kStatesAt + kMaxSubPieces;  // 412
  static constexpr size_t kAddressSize = 16;

  uint8_t image_[kImageSize];
  uint32_t zeroSize_ = 0;
  bool finished_ = false;
  uint32_t pieceSize_ = 0;
};

}  // namespace front
