#pragma once
// What the chat views need of the app's global state, handed in by the shell (which is built
// on this module): whether a viewer is signed in, the bound phone, and the app's one barrage configuration.
// The chat client defaults to the shared one. Unwired (tests, tools), nobody is signed in and a process-wide default configuration is used.
#include <functional>
#include <memory>
#include <string>

#include "chat/KXBarrageConfig.h"

class BarrageTool;

class KXChatEnvironment {
public:
    // The chat client the views read and send through (default: the shared one).
    static void setChatClient(std::shared_ptr<BarrageTool> client);
    static BarrageTool& chatClient();

    static void setLoginProvider(std::function<bool()> provider);
    static bool isLogin();
    // The signed-in viewer's bound phone ("" when none or unwired): chat needs one.
    static void setBindMobileProvider(std::function<std::string()> provider);
    static std::string bindMobile();

    // The configuration object itself: pages change it in place, so the shell's stored
    // player settings see every change at once.
    static void setBarrageConfigProvider(std::function<std::shared_ptr<KXBarrageConfig>()> provider);
    // Never null.
    static std::shared_ptr<KXBarrageConfig> barrageConfig();
    // Told after every change a settings control made (the player applies opacity and
    // visibility; storing waits for the global state's next save).
    static void setBarrageConfigChangedHandler(std::function<void(const KXBarrageConfig&)> handler);
    // Runs the handler, then posts kBarrageConfigChangedNotification (object nil).
    static void barrageConfigChanged();
    static constexpr const char* kBarrageConfigChangedNotification = "KXBarrageConfigChanged";

    // Back to the unwired state.
    static void reset();
};
