/*
 * Decides when the binding test sends, waits or ends, without doing any I/O or reading a clock.
 * The caller passes the time to nextRequest() and feeds datagrams to handleResponse(); a completed
 * test shows up at the next nextRequest().
 */
#include "p2p/front/jni/stunclient/stuncore/CStunTestRunner.h"

namespace front::stun {

void CStunTestRunner::initialize(const StunClientConfig& config) {
  config_ = config;
  binding_ = CStunBindingTest();
  index_ = 0;
  sent_ = 0;
  lastSentMs_ = 0;
}

CStunBindingTest* CStunTestRunner::current() { return index_ == 0 ? &binding_ : nullptr; }

CStunTestRunner::Next CStunTestRunner::nextRequest(uint32_t nowMs, std::shared_ptr<CBuffer>* message,
                                                   CSocketAddress* destination) {
  for (;;) {
    CStunBindingTest* test = current();
    if (!test) return Next::AllDone;
    if (test->completed()) {
      ++index_;
      sent_ = 0;
      continue;
    }
    // Unsigned subtraction survives the clock's wrap: from 4294967000 to 704 is 1000 ms, which
    // ends a 1 s timeout.
    if (sent_ > 0 && (nowMs - lastSentMs_) / 1000 < config_.timeoutSeconds) return Next::Wait;
    if (sent_ < config_.maxAttempts) {
      if (message) *message = test->buildRequest();
      if (destination) *destination = config_.server;
      ++sent_;
      lastSentMs_ = nowMs;
      return Next::Send;
    }
    // Reached only once the last attempt has had its full timeout; the next turn moves past the
    // test and returns AllDone.
    test->markTimedOut();
  }
}

void CStunTestRunner::handleResponse(const uint8_t* bytes, size_t length) {
  CStunBindingTest* test = current();
  if (test && !test->completed()) test->processResponse(bytes, length);
}

}  // namespace front::stun
