// fuzz-deps: p2p_front
// The HTTP/1.0 reply parser fed arbitrary bytes in arbitrary read sizes, ended every way a
// request can end; the body must never exceed the caller's capacity.
#include <cstddef>
#include <cstdint>

#include "p2p/front/jni/utils/http/Http10Reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t capacity = size_t(data[0]) * 16;
  size_t step = size_t(data[1] % 64) + 1;
  data += 2;
  size -= 2;
  for (int ending = 0; ending < 4; ++ending) {
    front::Http10Reply reply(capacity, true);
    for (size_t pos = 0; pos < size && !reply.settled(); pos += step)
      reply.feed(data + pos, pos + step > size ? size - pos : step);
    switch (ending) {
      case 0: reply.finishOnClose(); break;
      case 1: reply.finishOnTimeout(); break;
      case 2: reply.finishOnQuiet(); break;
      default: reply.finishOnFlagDropped(size % 2 == 0); break;
    }
    if (reply.settled() && reply.result() == front::kHttpOk && reply.body().size() > capacity) __builtin_trap();
    if (reply.settled() && reply.result() != front::kHttpOk && !reply.body().empty()) __builtin_trap();
  }
  return 0;
}
