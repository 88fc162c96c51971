/*
 * Derives the allocated size from the vector's length less two, so growing must add the two spare
 * bytes again; growth may move data().
 */
#include "p2p/front/jni/stunclient/stuncore/CBuffer.h"

namespace front::stun {

CBuffer::CBuffer(size_t allocated) : storage_(allocated + 2, 0) {}

bool CBuffer::setSize(size_t size) {
  if (size > allocated()) return false;
  size_ = size;
  return true;
}

void CBuffer::reserve(size_t allocated) {
  if (allocated <= this->allocated()) return;
  storage_.resize(allocated + 2, 0);
}

}  // namespace front::stun
