#pragma once
// The app-wide state: the current user and whether they are signed in, the player settings,
// the open room. Loaded from the key-value database when first reached (before start-up),
// saved on demand, when the app enters the background and when it terminates. The user's
// secrets (token, password, QQ token and open id) go to the keychain, never into the table.
#include <memory>
#include <string>

#include <json/value.h>

#include "account/KXUser.h"
#include "shell/KXPlayerSettings.h"
#include "room/KXRoomConfig.h"
#include "room/KXRoomInfo.h"

class KXGlobalObject {
public:
    static constexpr const char* kPlayerSettingsId = "playerSettings";
    static constexpr const char* kOtherConfigId = "otherConfig";
    // The alert shown when the server no longer accepts the sign-in.
    static constexpr const char* kSignInvalidMessage = "登录失效，请重新登录！";

    static KXGlobalObject& sharedKXGlobalObject();

    // Null at a first start; after a sign-out an empty record that keeps only the account.
    // Pages change its fields in place; test isLogin(), not the pointer.
    std::shared_ptr<KXUser> user() const { return user_; }
    void setUser(std::shared_ptr<KXUser> user) { user_ = std::move(user); }
    bool isLogin() const { return isLogin_; }
    void setIsLogin(bool isLogin) { isLogin_ = isLogin; }

    // Never null; the barrage configuration inside is the app's one.
    std::shared_ptr<KXPlayerSettings> playerSettings() const { return playerSettings_; }

    // The open room (set by the room page, cleared when it leaves); null outside a room.
    std::shared_ptr<KXRoomConfig> roomConfig() const { return roomConfig_; }
    void setRoomConfig(std::shared_ptr<KXRoomConfig> config) { roomConfig_ = std::move(config); }
    std::shared_ptr<KXRoomInfo> roomInfo() const { return roomInfo_; }
    void setRoomInfo(std::shared_ptr<KXRoomInfo> info) { roomInfo_ = std::move(info); }

    // CDN line name -> {"hls": base URL, ...} (from the settings, else the built-in table).
    Json::Value hostHlsConfig() const;

    // Reads the user, the player settings and the other settings from user_table (and the
    // user's secrets from the keychain); signed in exactly when the stored token is not
    // empty. Also clears the open room: this is the state of a fresh start.
    static void loadData();
    // Writes the user (with its lists), the player settings and {warnNoWifi, hardDecode}.
    // False when a store failed.
    static bool saveData();
    // Local sign-out: a new empty user keeping only the account, signed out, saved, then
    // KX_NOTIFICATION_USER_SIGN_OUT.
    static void resetUserData();
    // The answer to KX_NOTIFICATION_USER_SIGN_INVAILD: when signed in, signs out and shows
    // the alert whose "重新登录" opens the login popup 0.5 s later. Otherwise nothing.
    void userSignIsInvaild();

private:
    KXGlobalObject();
    void loadFromStores();
    void presentLogin();

    std::shared_ptr<KXUser> user_;
    bool isLogin_ = false;
    std::shared_ptr<KXPlayerSettings> playerSettings_ = std::make_shared<KXPlayerSettings>();
    std::shared_ptr<KXRoomConfig> roomConfig_;
    std::shared_ptr<KXRoomInfo> roomInfo_;
};
