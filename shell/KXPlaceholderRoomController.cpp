#include "shell/KXPlaceholderRoomController.h"

#include "shell/KXGlobalObject.h"
#include "shell/KXShellNotifications.h"
#include "platform/base/NotificationCenter.h"

KXPlaceholderRoomController::KXPlaceholderRoomController(const KXRoomConfig& config) : config_(config) {
    setTitle("直播间 " + config.ID);
    KXGlobalObject::sharedKXGlobalObject().setRoomConfig(std::make_shared<KXRoomConfig>(config_));
    base::NotificationCenter::defaultCenter().post(kNotificationEnterRoomPage);
}

void KXPlaceholderRoomController::reloadPlayItem(const KXRoomConfig& config) {
    config_ = config;
    ++reloads_;
    setTitle("直播间 " + config.ID);
    KXGlobalObject::sharedKXGlobalObject().setRoomConfig(std::make_shared<KXRoomConfig>(config_));
}

void KXPlaceholderRoomController::leaveRoom() {
    auto& global = KXGlobalObject::sharedKXGlobalObject();
    global.setRoomConfig(nullptr);
    global.setRoomInfo(nullptr);
    dismissViewController(false);
}
