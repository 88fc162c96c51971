/*
 * Answers the room's questions from the global state at the moment they are asked and keeps no
 * copy; without a user the bound number is an empty string.
 */
#include "shell/KXShellPlayEnvironment.h"

#include "shell/KXGlobalObject.h"

bool KXShellPlayEnvironment::isLogin() const { return KXGlobalObject::sharedKXGlobalObject().isLogin(); }

std::string KXShellPlayEnvironment::bindMobile() const {
    auto user = KXGlobalObject::sharedKXGlobalObject().user();
    return user ? user->bindMobile : "";
}

bool KXShellPlayEnvironment::barrageOpen() const {
    auto settings = KXGlobalObject::sharedKXGlobalObject().playerSettings();
    // Missing settings count as open; only an existing config can turn it off.
    return !settings || !settings->barrageConfig || settings->barrageConfig->isOpen;
}

Json::Value KXShellPlayEnvironment::hostHlsConfig() const {
    return KXGlobalObject::sharedKXGlobalObject().hostHlsConfig();
}
