/*
 * Appends the parts of a STUN message through a CDataStream, so the calls must come in wire order:
 * header, transaction id, attributes. fixLength() comes last, because the length is known only
 * then.
 */
#include "p2p/front/jni/stunclient/stuncore/CStunMessageBuilder.h"

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>

namespace front::stun {

CStunMessageBuilder::CStunMessageBuilder(size_t allocated)
    : buffer_(CBuffer::create(allocated)), stream_(buffer_) {}

bool CStunMessageBuilder::addBindingRequestHeader() {
  return stream_.seek(0) && stream_.writeUint16Net(kMethodBinding) && stream_.writeUint16Net(0);
}

bool CStunMessageBuilder::addTransactionId(const uint8_t id[kTransactionIdSize]) {
  std::memcpy(transactionId_, id, kTransactionIdSize);
  return stream_.write(id, kTransactionIdSize);
}

bool CStunMessageBuilder::addRandomTransactionId(uint8_t out[kTransactionIdSize]) {
  // The fixed first four bytes are the magic cookie, so only the other 12 are random.
  uint8_t id[kTransactionIdSize] = {0x21, 0x12, 0xA4, 0x42};
  randomBytes(id + 4, kTransactionIdSize - 4);
  if (out) std::memcpy(out, id, kTransactionIdSize);
  return addTransactionId(id);
}

bool CStunMessageBuilder::addChangeRequest(uint32_t flags) {
  return stream_.writeUint16Net(kAttrChangeRequest) && stream_.writeUint16Net(4) && stream_.writeUint32Net(flags);
}

bool CStunMessageBuilder::fixLength() {
  size_t size = buffer_->size();
  if (size < kHeaderSize) return false;
  // The position is put back after the length is patched in, so more attributes could still be
  // appended. A 28-byte binding request gets length 8, as the 20-byte header isn't counted.
  size_t end = stream_.position();
  uint16_t length = uint16_t(size - kHeaderSize);
  bool ok = stream_.seek(2) && stream_.writeUint16Net(length);
  stream_.seek(end);
  return ok;
}

void CStunMessageBuilder::randomBytes(uint8_t* out, size_t count) {
  size_t got = 0;
  while (got < count) {
    // GRND_NONBLOCK makes the call fail instead of waiting when the kernel's pool isn't ready yet.
    // Bytes already obtained are kept, and the fallback below fills only the rest.
    ssize_t n = getrandom(out + got, count - got, GRND_NONBLOCK);
    if (n <= 0) break;
    got += size_t(n);
  }
  if (got == count) return;
  static std::atomic<uint32_t> counter{0};
  // The counter sits in the upper 32 bits, where it varies the seed between calls that see the
  // same clock value.
  uint64_t seed = uint64_t(getpid()) ^ uint64_t(reinterpret_cast<uintptr_t>(&got)) ^
                  uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                  (uint64_t(counter.fetch_add(1)) << 32);
  std::mt19937_64 gen(seed);
  for (size_t i = got; i < count; ++i) out[i] = uint8_t(gen());
}

}  // namespace front::stun
