#include "p2p/front/jni/utils/peers/RequestRecord.h"

#include <cstring>

#include "p2p/front/jni/utils/pieces/DataPacket.h"
#include "p2p/front/jni/utils/peers/PeerPackets.h"

namespace front {

using namespace peerwire;

RequestRecord::RequestRecord() { clear(); }

void RequestRecord::clear() {
  std::memset(image_, 0, sizeof image_);
  zeroSize_ = 0;
  finished_ = false;
  pieceSize_ = 0;
  stampMs = 0;
}

void RequestRecord::reset(uint32_t pieceId) {
  clear();
  putLe16(image_, kType);
  putLe32(image_ + kIdAt, pieceId);
}

int RequestRecord::copyIn(const uint8_t* image, size_t length) {
  if (!image) return -1;
  if (length != kImageSize) return -2;
  std::memcpy(image_, image, kImageSize);
  if (getLe16(image_) != kType) return -9;
  return 0;
}

uint32_t RequestRecord::id() const { return getLe32(image_ + kIdAt); }
uint16_t RequestRecord::count() const { return getLe16(image_ + kCountAt); }
void RequestRecord::setCount(uint16_t count) { putLe16(image_ + kCountAt, count); }

int RequestRecord::apply(int64_t pieceSize, uint32_t index) {
  if (pieceSize <= 0) {
    if (zeroSize_++ == 0) return -101;
    return -9;
  }
  size_t n = (uint64_t(pieceSize) + DataPacket::kSubPieceSize - 1) / DataPacket::kSubPieceSize;
  if (n > kMaxSubPieces) {
    setCount(kInvalidCount);
    return -1;
  }
  if (index >= n) {
    setCount(kInvalidCount);
    return -2;
  }
  if (pieceSize_ != 0 && pieceSize_ != uint64_t(pieceSize)) {
    setCount(kInvalidCount);
    return -3;
  }
  pieceSize_ = uint32_t(pieceSize);
  setCount(uint16_t(n));
  setState(index, kReceived);
  return 0;
}

sockaddr_in RequestRecord::askedFrom(size_t k) const {
  sockaddr_in a{};
  if (k >= kMaxSubPieces) return a;
  const uint8_t* p = image_ + kAddressesAt + k * kAddressSize;
  // Length byte, family byte, port and address in network byte order, 8 zero bytes.
  if (p[1] != AF_INET) return a;
  a.sin_family = AF_INET;
  std::memcpy(&a.sin_port, p + 2, 2);
  std::memcpy(&a.sin_addr.s_addr, p + 4, 4);
  return a;
}

void RequestRecord::setAskedFrom(size_t k, const sockaddr_in& peer) {
  if (k >= kMaxSubPieces) return;
  uint8_t* p = image_ + kAddressesAt + k * kAddressSize;
  std::memset(p, 0, kAddressSize);
  p[1] = AF_INET;
  std::memcpy(p + 2, &peer.sin_port, 2);
  std::memcpy(p + 4, &peer.sin_addr.s_addr, 4);
}

}  // namespace front
