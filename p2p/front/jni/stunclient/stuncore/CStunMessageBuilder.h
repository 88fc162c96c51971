#pragma once
// Writes one STUN message into a buffer: header, transaction id, attributes, then the length.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "p2p/front/jni/stunclient/stuncore/CBuffer.h"
#include "p2p/front/jni/stunclient/stuncore/CDataStream.h"
#include "p2p/front/jni/stunclient/stuncore/StunConstants.h"

namespace front::stun {

class CStunMessageBuilder {
 public:
  explicit CStunMessageBuilder(size_t allocated = kMaxMessageSize);

  // Type (class request, method binding) and a length of 0 until fixLength().
  bool addBindingRequestHeader();
  // The 16 bytes as given (cookie first for RFC 5389 messages).
  bool addTransactionId(const uint8_t id[kTransactionIdSize]);
  // The magic cookie and 12 random bytes from the kernel's generator; the full id goes to `out`.
  bool addRandomTransactionId(uint8_t out[kTransactionIdSize]);
  // CHANGE-REQUEST with the change-IP (4) / change-port (2) flags.
  bool addChangeRequest(uint32_t flags);
  // Writes the length of everything after the header.
  bool fixLength();

  std::shared_ptr<CBuffer> result() const { return buffer_; }
  const uint8_t* transactionId() const { return transactionId_; }

  // Fills `out` with random bytes: getrandom, else a generator seeded with the process id, this
  // call's address, the time and a process-wide counter.
  static void randomBytes(uint8_t* out, size_t count);

 private:
  std::shared_ptr<CBuffer> buffer_;
  CDataStream stream_;
  uint8_t transactionId_[kTransactionIdSize] = {};
};

}  // namespace front::stun
