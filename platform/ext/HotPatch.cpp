#include "platform/ext/HotPatch.h"

namespace ext {

HotPatch& HotPatch::shared() {
    static HotPatch service;
    return service;
}

void HotPatch::start(const std::string& /*appKey*/) { started_ = true; }

}  // namespace ext
