/*
 * Holds the app-wide hooks the chat views read, all in one static Hooks object. Each getter asks
 * its provider when one is set and otherwise answers with a default, so views need not know
 * whether the shell has wired anything. A settings change goes to the handler first and then out
 * as a notification.
 */
#include "chat/KXChatEnvironment.h"

#include "platform/base/NotificationCenter.h"

#include "Network/Barrage/BarrageTool.h"

namespace {

struct Hooks {
    std::shared_ptr<BarrageTool> chatClient;
    std::function<bool()> login;
    std::function<std::string()> bindMobile;
    std::function<std::shared_ptr<KXBarrageConfig>()> config;
    std::function<void(const KXBarrageConfig&)> changed;
    std::shared_ptr<KXBarrageConfig> fallback = std::make_shared<KXBarrageConfig>();
};

Hooks& hooks() {
    // Built on the first call, so other static objects may use it during start-up.
    static Hooks h;
    return h;
}

}  // namespace

void KXChatEnvironment::setChatClient(std::shared_ptr<BarrageTool> client) { hooks().chatClient = std::move(client); }

BarrageTool& KXChatEnvironment::chatClient() {
    return hooks().chatClient ? *hooks().chatClient : BarrageTool::sharedBarrageTool();
}

void KXChatEnvironment::setLoginProvider(std::function<bool()> provider) { hooks().login = std::move(provider); }

bool KXChatEnvironment::isLogin() { return hooks().login ? hooks().login() : false; }

void KXChatEnvironment::setBindMobileProvider(std::function<std::string()> provider) {
    hooks().bindMobile = std::move(provider);
}

std::string KXChatEnvironment::bindMobile() { return hooks().bindMobile ? hooks().bindMobile() : std::string(); }

void KXChatEnvironment::setBarrageConfigProvider(std::function<std::shared_ptr<KXBarrageConfig>()> provider) {
    hooks().config = std::move(provider);
}

std::shared_ptr<KXBarrageConfig> KXChatEnvironment::barrageConfig() {
    if (hooks().config) {
        if (auto c = hooks().config()) return c;
    }
    // Also reached when the provider returns null. It is the same object each time, so changes
    // made in place last until reset.
    return hooks().fallback;
}

void KXChatEnvironment::setBarrageConfigChangedHandler(std::function<void(const KXBarrageConfig&)> handler) {
    hooks().changed = std::move(handler);
}

void KXChatEnvironment::barrageConfigChanged() {
    // Runs a copy, so a handler that replaces or clears the hook does not destroy the function
    // being run.
    if (auto handler = hooks().changed) handler(*barrageConfig());
    // The open room's flying layer applies the change.
    base::NotificationCenter::defaultCenter().post(kBarrageConfigChangedNotification);
}

// Also makes a new fallback configuration; holders of the old one keep their separate object.
void KXChatEnvironment::reset() { hooks() = Hooks(); }
