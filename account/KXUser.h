#pragma once
// The signed-in user record, built from a reply's "data" object and kept by the global state.
// The followed rooms and the watch history are kept as their key-value objects (the room
// records belong to the browse pages, which map them with their own models).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "account/KXUserExp.h"
#include "account/KXUserLotteryInfo.h"
#include "account/KXUserRich.h"
#include "account/KXUserSLevel.h"

struct KXUser {
    std::string account;  // the only field kept by a sign-out
    std::string avatar;
    int64_t badNickname = 0;
    std::string bindEmail;
    std::string bindMobile;  // empty: no phone bound
    std::string crc32;
    std::string email;
    std::shared_ptr<KXUserExp> exp;
    int64_t gender = 0;
    bool isAnchor = false;
    int64_t istrust = 0;  // 0: phone not verified
    int64_t letter = 0;
    std::string loginIp;
    std::string mobile;
    std::string nickname;
    std::string qq;
    std::string roomId;
    std::string roomUrl;
    std::shared_ptr<KXUserSLevel> slevel;
    int64_t status = 0;
    std::string token;  // sent as "sid"; non-empty means signed in
    std::string uid;
    int64_t uright = 0;
    std::shared_ptr<KXUserRich> rich;
    std::shared_ptr<KXLotteryInfo> lotteryInfo;
    Json::Value followLists;  // array of room-item objects (null when absent)
    Json::Value recordLists;  // array of history-room objects (null when absent)
    std::string password;
    std::string accessToken;  // QQ access token
    std::string openId;       // QQ open id

    // Names of the fields that never go into a table in the clear.
    static const std::vector<std::string>& secretFields();

    // A user from a reply's "data" object; keys absent there stay unset, extra keys are ignored.
    static std::shared_ptr<KXUser> fromJson(const Json::Value& json);
    // The key-value form: every set field under its own name (empty texts are left out).
    Json::Value toJson() const;
    // The key-value form without the secret fields (what is written to the user table).
    Json::Value toJsonWithoutSecrets() const;

    // True when the token is present and not empty.
    bool hasToken() const { return !token.empty(); }

    // The avatar address + "-medium" ("" without avatar).
    std::string avatarIcon() const;
    // Followed rooms whose "status" is 4 (on the air) / not 4, in list order.
    std::vector<Json::Value> getOnLiveFollowedRooms() const;
    std::vector<Json::Value> getOffLiveFollowedRooms() const;
    // The whole watch history, or nothing when it is empty or absent.
    std::optional<std::vector<Json::Value>> getWatchRoomHistory() const;
    // The first watch-history entry, or nothing.
    std::optional<Json::Value> getLastWatchRoom() const;

    // Typed list helpers for the browse models (T has fromJson(json) -> T and toJson()).
    template <class T>
    static std::vector<T> listAs(const std::vector<Json::Value>& items) {
        std::vector<T> out;
        out.reserve(items.size());
        for (const auto& item : items) out.push_back(T::fromJson(item));
        return out;
    }
    template <class T>
    static Json::Value listJson(const std::vector<T>& items) {
        Json::Value out(Json::arrayValue);
        for (const auto& item : items) out.append(item.toJson());
        return out;
    }
};
