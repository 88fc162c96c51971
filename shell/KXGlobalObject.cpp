#include "shell/KXGlobalObject.h"

#include "account/KXUserStore.h"
#include "app/net/KXNetWorkManager.h"
#include "shell/KXShellPopup.h"
#include "shell/KXShellPages.h"
#include "app/store/KXDBManager.h"
#include "app/ui/KXNotifications.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "room/KXPlayEnvironment.h"

KXGlobalObject& KXGlobalObject::sharedKXGlobalObject() {
    static KXGlobalObject* object = [] {
        auto* created = new KXGlobalObject();  // lives for the whole run, like the app
        return created;
    }();
    return *object;
}

KXGlobalObject::KXGlobalObject() {
    auto& center = base::NotificationCenter::defaultCenter();
    center.addObserver(
        KX_NOTIFICATION_USER_SIGN_INVAILD, [this](const base::Notification&) { userSignIsInvaild(); }, this);
    center.addObserver(ui::kApplicationDidEnterBackground, [](const base::Notification&) { saveData(); }, this);
    center.addObserver(ui::kApplicationWillTerminate, [](const base::Notification&) { saveData(); }, this);
    KXNetWorkManager::setSessionProvider([this] {
        KXSession session;
        if (isLogin_ && user_) {
            session.token = user_->token;
            session.uid = user_->uid;
        }
        return session;
    });
    // Loading here is the "state is there before start-up" promise: whoever asks first
    // (the delegate, a page) sees the stored user.
    loadFromStores();
}

void KXGlobalObject::loadFromStores() {
    auto& db = KXDBManager::sharedKXDBManager();
    user_ = KXUserStore::load();
    isLogin_ = user_ && user_->hasToken();

    auto settings = db.getObject(KXDBManager::kUserTable, kPlayerSettingsId);
    auto other = db.getObject(KXDBManager::kUserTable, kOtherConfigId);
    auto loaded = std::make_shared<KXPlayerSettings>();
    // "otherConfig" repeats two of the player settings; the full record wins when both exist.
    if (other && other->isObject()) {
        base::mapBool(*other, "warnNoWifi", loaded->warnNoWifi);
        base::mapBool(*other, "hardDecode", loaded->hardDecode);
    }
    if (settings && settings->isObject()) {
        bool warn = loaded->warnNoWifi, hard = loaded->hardDecode;
        loaded = KXPlayerSettings::fromJson(*settings);
        if (!settings->isMember("warnNoWifi")) loaded->warnNoWifi = warn;
        if (!settings->isMember("hardDecode")) loaded->hardDecode = hard;
    }
    playerSettings_ = loaded;
    roomConfig_.reset();
    roomInfo_.reset();
}

void KXGlobalObject::loadData() { sharedKXGlobalObject().loadFromStores(); }

bool KXGlobalObject::saveData() {
    auto& self = sharedKXGlobalObject();
    auto& db = KXDBManager::sharedKXDBManager();
    bool ok = true;
    if (self.user_) ok = KXUserStore::save(*self.user_) && ok;
    if (self.playerSettings_) {
        ok = db.putObject(KXDBManager::kUserTable, kPlayerSettingsId, self.playerSettings_->toJson()) && ok;
        Json::Value other(Json::objectValue);
        other["warnNoWifi"] = self.playerSettings_->warnNoWifi;
        other["hardDecode"] = self.playerSettings_->hardDecode;
        ok = db.putObject(KXDBManager::kUserTable, kOtherConfigId, other) && ok;
    }
    if (!ok) base::log(base::LogLevel::Error, "global state: saving failed");
    return ok;
}

void KXGlobalObject::resetUserData() {
    auto& self = sharedKXGlobalObject();
    auto fresh = std::make_shared<KXUser>();
    if (self.user_) fresh->account = self.user_->account;
    self.user_ = fresh;
    self.isLogin_ = false;
    saveData();
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_OUT);
}

Json::Value KXGlobalObject::hostHlsConfig() const { return KXPlayEnvironment::defaultHostHlsConfig(); }

void KXGlobalObject::userSignIsInvaild() {
    if (!isLogin_) return;
    resetUserData();
    auto alert = ui::AlertView::create("", kSignInvalidMessage, "取消", {"重新登录"});
    alert->onButton = [this](ui::AlertBase& shown, int index) {
        if (index != shown.indexOfButton("重新登录")) return;
        base::dispatchAfter(0.5, [this] { presentLogin(); });
    };
    alert->show();
}

void KXGlobalObject::presentLogin() {
    if (!KXShellPopup::presentOverCurrent(KXShellPages::shared().makeLogin(), 5)) base::log(base::LogLevel::Warning, "global state: no page to show the login over");
}
