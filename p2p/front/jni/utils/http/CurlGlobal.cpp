/*
 * Runs curl_global_init through call_once, so concurrent callers return only after it has
 * finished.
 */
#include "p2p/front/jni/utils/http/CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

namespace front {
void ensureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}
}  // namespace front
