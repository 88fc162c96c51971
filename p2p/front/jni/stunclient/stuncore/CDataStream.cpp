/*
 * Moves bytes between callers and a shared CBuffer at one position used for both reading and
 * writing. A failed call leaves the position where it was.
 */
#include "p2p/front/jni/stunclient/stuncore/CDataStream.h"

#include <algorithm>
#include <cstring>

namespace front::stun {

CDataStream::CDataStream(std::shared_ptr<CBuffer> buffer) : buffer_(std::move(buffer)) {}

bool CDataStream::write(const void* bytes, size_t count) {
  if (!buffer_ || (count && !bytes)) return false;
  size_t end = position_ + count;
  // With 8 bytes allocated, writing 4 at position 6 needs 10 and reserves 16. The data pointer is
  // fetched afterwards because growing may move the storage.
  if (end > buffer_->allocated()) buffer_->reserve(std::max(buffer_->allocated() * 2, end));
  if (count) std::memcpy(buffer_->data() + position_, bytes, count);
  position_ = end;
  // Overwriting earlier bytes must not shrink the message; CStunMessageBuilder::fixLength() relies
  // on this.
  if (end > buffer_->size()) buffer_->setSize(end);
  return true;
}

bool CDataStream::writeUint16Net(uint16_t v) {
  uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
  return write(b, 2);
}

bool CDataStream::writeUint32Net(uint32_t v) {
  uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  return write(b, 4);
}

bool CDataStream::read(void* out, size_t count) {
  // The min() keeps the subtraction from wrapping if the shared buffer was made shorter than the
  // position.
  if (!buffer_ || count > buffer_->size() - std::min(position_, buffer_->size())) return false;
  if (count) std::memcpy(out, buffer_->data() + position_, count);
  position_ += count;
  return true;
}

bool CDataStream::seek(size_t position) {
  if (!buffer_ || position > buffer_->size()) return false;
  position_ = position;
  return true;
}

}  // namespace front::stun
