// fuzz-deps: p2p_front
// The play-information reply (plain or scrambled) parsed, a stream chosen and CDN URLs handed
// out for every purpose: no crash, only known results, weights always positive.
#include <cstddef>
#include <cstdint>
#include <string>

#include "p2p/front/jni/global/ChannelPlayInfoManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using front::ChannelPlayInfoManager;
  ChannelPlayInfoManager::resetForTesting();
  ChannelPlayInfoManager::setStreamIdentity("fuzz");
  ChannelPlayInfoManager info(data, size);
  info.seedRandom(uint32_t(size));
  const int result = info.parseResult();
  if (result > 0 || result < ChannelPlayInfoManager::kNoCdnList) __builtin_trap();
  const int type = info.chooseStream();
  if (type != 0 && type != 1) __builtin_trap();
  if (result != ChannelPlayInfoManager::kParsed && type != 0) __builtin_trap();
  if (info.cdnHosts().size() != info.cdnWeights().size()) __builtin_trap();
  for (int w : info.cdnWeights())
    if (w < 1) __builtin_trap();
  std::string url;
  for (int purpose = 0; purpose < ChannelPlayInfoManager::kPurposes; ++purpose)
    for (int k = 0; k < 4; ++k) {
      int rc = info.nextUrl(purpose, url);
      if (rc == 0 && url.compare(0, info.cdnPrefix().size(), info.cdnPrefix()) != 0) __builtin_trap();
      if (rc != 0 && rc != -2) __builtin_trap();
    }
  if (info.replyText().size() > size) __builtin_trap();
  return 0;
}
