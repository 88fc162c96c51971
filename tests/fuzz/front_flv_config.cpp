// fuzz-deps: p2p_front
// The FLV configuration answer as the configuration server (or anyone on the path) sends it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "p2p/front/jni/utils/sources/FlvConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  front::FlvConfig config;
  if (front::FlvConfig::parse(reinterpret_cast<const char*>(data), size, config)) {
    if (config.protectWindow &&
        (*config.protectWindow < front::FlvConfig::kMinProtectWindow ||
         *config.protectWindow > front::FlvConfig::kMaxProtectWindow))
      std::abort();
    if (config.stunHost && config.stunHost->size() >= front::FlvConfig::kTextWidth) std::abort();
  }
  return 0;
}
