#include "p2p/front/jni/utils/peers/CdnShare.h"

namespace front {

std::atomic<int>& cdnSharePercent() {
  static std::atomic<int> share{5};
  return share;
}

}  // namespace front
