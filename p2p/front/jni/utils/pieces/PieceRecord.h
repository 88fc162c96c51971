#pragma once
// The data of one window piece, held by the piece buffer. Length -1 means "not held"; while a
// piece is assembled from sub-pieces, appends fill one allocation of the final length.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "p2p/front/jni/utils/pieces/PieceNode.h"

namespace front {

class PieceRecord {
 public:
  // id 0, data freed, length -1, fill 0.
  void reset();
  // id, length -1, no data.
  void setEmpty(uint32_t id);
  // Id and length from the node, data an owned copy. -1 without a node, -2 for a negative
  // length (the record is left empty), -3 when memory is short.
  int fillFromNode(const PieceNode* node);
  // The first append allocates `total` bytes; every append copies at the fill mark. -1 when the
  // bytes would not fit the allocation (nothing copied), -3 when memory is short.
  int append(const uint8_t* bytes, size_t count, bool first, size_t total);

  uint32_t id() const { return id_; }
  int32_t length() const { return length_; }
  void setLength(int32_t length) { length_ = length; }
  const uint8_t* data() const { return data_.get(); }
  size_t fill() const { return fill_; }

 private:
  uint32_t id_ = 0;
  int32_t length_ = -1;
  std::unique_ptr<uint8_t[]> data_;
  size_t capacity_ = 0;
  size_t fill_ = 0;
};

}  // namespace front
