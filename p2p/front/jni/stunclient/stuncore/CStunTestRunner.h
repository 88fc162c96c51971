#pragma once
// Runs the STUN tests in order, fed with the time and the datagrams that arrive, and never
// touching a socket: it answers which request to send now, if any.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "p2p/front/jni/stunclient/stuncore/CBuffer.h"
#include "p2p/front/jni/stunclient/stuncore/CSocketAddress.h"
#include "p2p/front/jni/stunclient/stuncore/CStunBindingTest.h"

namespace front::stun {

struct StunClientConfig {
  CSocketAddress server;
  uint32_t timeoutSeconds = 1;
  uint32_t maxAttempts = 6;
};

class CStunTestRunner {
 public:
  enum class Next { Send, Wait, AllDone };

  void initialize(const StunClientConfig& config);
  // `nowMs` is a 32-bit millisecond clock (differences are taken modulo 2^32).
  Next nextRequest(uint32_t nowMs, std::shared_ptr<CBuffer>* message, CSocketAddress* destination);
  void handleResponse(const uint8_t* bytes, size_t length);
  void results(StunClientResults* out) const { binding_.fillResults(out); }
  CStunBindingTest& bindingTest() { return binding_; }
  uint32_t requestsSent() const { return sent_; }

 private:
  CStunBindingTest* current();

  StunClientConfig config_;
  CStunBindingTest binding_;
  size_t index_ = 0;  // 0 binding test, 1 all done
  uint32_t sent_ = 0;
  uint32_t lastSentMs_ = 0;
};

}  // namespace front::stun
