// fuzz-deps: p2p_front
// The STUN reader and the binding test on hostile datagrams.
#include <cstddef>
#include <cstdint>

#include "p2p/front/jni/stunclient/stuncore/CStunBindingTest.h"
#include "p2p/front/jni/stunclient/stuncore/CStunMessageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace front::stun;
  CStunMessageReader reader;
  if (reader.parse(data, size)) {
    CSocketAddress a;
    reader.xorMappedAddress(&a);
    reader.addressAttribute(kAttrMappedAddress, &a);
    char text[64];
    a.toString(text, sizeof text);
    if (reader.attributeCount() > kMaxAttributes) __builtin_trap();
  }
  // Let the datagram's own id match, so the address paths of the test run too.
  if (size >= kHeaderSize) {
    CStunBindingTest test;
    test.setTransactionId(data + 4);
    test.processResponse(data, size);
    StunClientResults r;
    test.fillResults(&r);
  }
  return 0;
}
