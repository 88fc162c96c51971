#pragma once
// Turns an FLV piece as it reaches the pipe writer (a 4-byte head, then whole FLV tags, maybe
// scrambled) into the bytes the player gets: the head stripped, the content unscrambled, and
// every AVC/AAC sequence header after the first of its kind dropped. Tag sizes come from the
// network, so the walk stops at the first tag that does not fit the bytes left.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace front {

class FlvPieceFilter {
 public:
  static constexpr size_t kTagHeaderSize = 11;
  static constexpr size_t kTagOverhead = 15;  // tag header + previous-tag size

  // The content of a piece: the bytes after the 4-byte head, unscrambled when the head (big-endian
  // signed) is -2 or less. Contents shorter than 13 bytes are left as they are.
  static void extract(const uint8_t* piece, size_t size, std::vector<uint8_t>& content);

  // Filters `content` in place and answers the offset (in the filtered bytes) of its first script
  // tag, or -1. Content shorter than 14 bytes becomes empty.
  int filter(std::vector<uint8_t>& content);

  bool audioHeaderPending() const { return audioPending_; }
  bool videoHeaderPending() const { return videoPending_; }

 private:
  // Set once per writer: exactly the first AAC and the first AVC sequence header pass.
  bool audioPending_ = true;
  bool videoPending_ = true;
};

}  // namespace front
