/*
 * Keeps one shared settings object in a function-local static, made on first use; setCurrent swaps
 * it and turns null into a fresh default, so current() never returns null.
 */
#include "room/KXPlayerSettingsAccess.h"

namespace {
std::shared_ptr<KXPlayerSettingsAccess>& installed() {
    static std::shared_ptr<KXPlayerSettingsAccess> access = std::make_shared<KXPlayerSettingsAccess>();
    return access;
}
}  // namespace

std::shared_ptr<KXPlayerSettingsAccess> KXPlayerSettingsAccess::current() { return installed(); }

void KXPlayerSettingsAccess::setCurrent(std::shared_ptr<KXPlayerSettingsAccess> access) {
    installed() = access ? std::move(access) : std::make_shared<KXPlayerSettingsAccess>();
}
