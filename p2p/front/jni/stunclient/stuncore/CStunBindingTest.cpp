/*
 * Builds the binding request and takes the mapped address from its answer. The transaction id
 * links the two: buildRequest() or setTransactionId() must have fixed it before processResponse()
 * accepts anything.
 */
#include "p2p/front/jni/stunclient/stuncore/CStunBindingTest.h"

#include <cstring>

#include "p2p/front/jni/stunclient/stuncore/CStunMessageBuilder.h"
#include "p2p/front/jni/stunclient/stuncore/CStunMessageReader.h"

namespace front::stun {

std::shared_ptr<CBuffer> CStunBindingTest::buildRequest() {
  CStunMessageBuilder builder;
  builder.addBindingRequestHeader();
  // Retransmissions share the id, so a late answer to an earlier copy still completes the test.
  if (hasId_) {
    builder.addTransactionId(transactionId_);
  } else {
    builder.addRandomTransactionId(transactionId_);
    hasId_ = true;
  }
  builder.addChangeRequest(0);
  builder.fixLength();
  return builder.result();
}

void CStunBindingTest::setTransactionId(const uint8_t id[kTransactionIdSize]) {
  std::memcpy(transactionId_, id, kTransactionIdSize);
  hasId_ = true;
}

void CStunBindingTest::processResponse(const uint8_t* bytes, size_t length) {
  // The first accepted answer wins, and one that arrives after markTimedOut() changes nothing.
  if (completed_ || !hasId_) return;
  CStunMessageReader reader;
  if (!reader.parse(bytes, length)) return;
  if (std::memcmp(reader.transactionId(), transactionId_, kTransactionIdSize) != 0) return;
  CSocketAddress mapped;
  if (!reader.xorMappedAddress(&mapped) && !reader.addressAttribute(kAttrMappedAddress, &mapped)) return;
  mapped_ = mapped;
  succeeded_ = true;
  completed_ = true;
}

void CStunBindingTest::fillResults(StunClientResults* results) const {
  if (!results) return;
  results->bindingTestSucceeded = succeeded_;
  // On failure the caller's mappedAddress keeps whatever it held.
  if (succeeded_) results->mappedAddress = mapped_;
}

}  // namespace front::stun
