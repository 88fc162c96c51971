#pragma once
// A read and write position over a CBuffer. Reads and seeks never pass the current size (they
// fail instead); writes grow the buffer to the larger of twice its size and what is needed.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "p2p/front/jni/stunclient/stuncore/CBuffer.h"

namespace front::stun {

class CDataStream {
 public:
  explicit CDataStream(std::shared_ptr<CBuffer> buffer);

  bool write(const void* bytes, size_t count);
  bool writeUint8(uint8_t v) { return write(&v, 1); }
  bool writeUint16Net(uint16_t v);  // host value, written big-endian
  bool writeUint32Net(uint32_t v);
  bool read(void* out, size_t count);
  bool seek(size_t position);
  size_t position() const { return position_; }
  std::shared_ptr<CBuffer> buffer() const { return buffer_; }

 private:
  std::shared_ptr<CBuffer> buffer_;
  size_t position_ = 0;
};

}  // namespace front::stun
