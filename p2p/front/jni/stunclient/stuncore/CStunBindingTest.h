#pragma once
// The binding test: one Binding Request (retransmitted with the same transaction id) and the
// mapped address from the first valid answer of that transaction.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "p2p/front/jni/stunclient/stuncore/CBuffer.h"
#include "p2p/front/jni/stunclient/stuncore/CSocketAddress.h"
#include "p2p/front/jni/stunclient/stuncore/StunConstants.h"

namespace front::stun {

struct StunClientResults {
  bool bindingTestSucceeded = false;
  CSocketAddress mappedAddress;
};

class CStunBindingTest {
 public:
  // The 28-byte request: binding header, the test's transaction id (made on the first call,
  // reused after), CHANGE-REQUEST 0.
  std::shared_ptr<CBuffer> buildRequest();
  // Completes the test on an answer that validates, carries this test's transaction id and a
  // mapped address (XOR-MAPPED first, then MAPPED); anything else is ignored.
  void processResponse(const uint8_t* bytes, size_t length);
  void markTimedOut() { completed_ = true; }

  bool completed() const { return completed_; }
  const uint8_t* transactionId() const { return transactionId_; }
  // Tests set a known id instead of a random one.
  void setTransactionId(const uint8_t id[kTransactionIdSize]);
  void fillResults(StunClientResults* results) const;

 private:
  uint8_t transactionId_[kTransactionIdSize] = {};
  bool hasId_ = false;
  bool completed_ = false;
  bool succeeded_ = false;
  CSocketAddress mapped_;
};

}  // namespace front::stun
