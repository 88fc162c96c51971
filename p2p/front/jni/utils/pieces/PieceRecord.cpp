/*
 * Holds one piece's bytes, either copied whole from a node or gathered by successive appends. A
 * length of -1 marks a record as not held, and append() leaves the length alone, so the caller
 * sets it once the last part is in.
 */
#include "p2p/front/jni/utils/pieces/PieceRecord.h"

#include <cstring>
#include <new>

namespace front {

void PieceRecord::reset() {
  id_ = 0;
  data_.reset();
  capacity_ = 0;
  length_ = -1;
  fill_ = 0;
}

void PieceRecord::setEmpty(uint32_t id) {
  reset();
  id_ = id;
}

int PieceRecord::fillFromNode(const PieceNode* node) {
  if (!node) return -1;
  setEmpty(node->id);
  if (node->length < 0) return -2;
  size_t n = size_t(node->length);
  if (n > 0) {
    if (!node->data) return -1;
    data_.reset(new (std::nothrow) uint8_t[n]);
    if (!data_) return -3;
    std::memcpy(data_.get(), node->data, n);
  }
  capacity_ = n;
  fill_ = n;
  length_ = node->length;
  return 0;
}

int PieceRecord::append(const uint8_t* bytes, size_t count, bool first, size_t total) {
  if (first) {
    data_.reset(total ? new (std::nothrow) uint8_t[total] : nullptr);
    if (total && !data_) {
      capacity_ = 0;
      fill_ = 0;
      return -3;
    }
    capacity_ = total;
    fill_ = 0;
  }
  // fill_ never exceeds capacity_, so the subtraction cannot wrap: with 2316 of 2400 bytes filled,
  // 84 more fit and 85 give -1.
  if (count > capacity_ - fill_) return -1;
  if (count) std::memcpy(data_.get() + fill_, bytes, count);
  fill_ += count;
  return 0;
}

}  // namespace front
