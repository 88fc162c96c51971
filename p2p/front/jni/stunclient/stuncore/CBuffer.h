#pragma once
// A shared byte buffer with an allocated size and a current size (never above it); two zero
// bytes always follow the allocation so text readers stop in time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace front::stun {

class CBuffer {
 public:
  explicit CBuffer(size_t allocated);
  static std::shared_ptr<CBuffer> create(size_t allocated) { return std::make_shared<CBuffer>(allocated); }

  uint8_t* data() { return storage_.data(); }
  const uint8_t* data() const { return storage_.data(); }
  size_t size() const { return size_; }
  size_t allocated() const { return storage_.size() - 2; }
  // False when above the allocated size.
  bool setSize(size_t size);
  // Grows the allocation (contents kept); never shrinks.
  void reserve(size_t allocated);

 private:
  std::vector<uint8_t> storage_;
  size_t size_ = 0;
};

}  // namespace front::stun
