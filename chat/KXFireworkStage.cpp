/*
 * Keeps the one installed stage in a function-local static, created on first use; installing
 * replaces the former.
 */
#include "chat/KXFireworkStage.h"

namespace {

std::shared_ptr<KXFireworkStage>& slot() {
    static std::shared_ptr<KXFireworkStage> stage;
    return stage;
}

}  // namespace

void KXFireworkStage::install(std::shared_ptr<KXFireworkStage> stage) { slot() = std::move(stage); }

std::shared_ptr<KXFireworkStage> KXFireworkStage::installed() { return slot(); }
