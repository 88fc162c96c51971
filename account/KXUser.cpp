/*
 * Converts the user record between JSON and C++ fields and answers questions about the rooms it
 * holds. fromJson and toJson name every field separately, so a new field must be added to both or
 * it is lost on a round trip. toJsonWithoutSecrets builds on toJson and strips the names listed in
 * secretFields. The room queries share one filter, which copies only the JSON objects out of a
 * list, so callers can change the results without touching the user.
 */
#include "account/KXUser.h"

#include "app/ui/KXSafe.h"
#include "platform/base/ModelMap.h"

namespace {

// Anything but an array gives an empty result, so the queries treat an absent list like an empty
// one. Entries that are not objects are dropped, which lets callers look up keys in the rest.
std::vector<Json::Value> objectsOf(const Json::Value& list) {
    std::vector<Json::Value> out;
    if (!list.isArray()) return out;
    for (const auto& item : list) {
        if (item.isObject()) out.push_back(item);
    }
    return out;
}

void putText(Json::Value& j, const char* name, const std::string& value) {
    if (!value.empty()) j[name] = value;
}

}  // namespace

const std::vector<std::string>& KXUser::secretFields() {
    // These must match the keys written by toJson exactly: a secret renamed there but not here
    // would stay in the stripped form.
    static const std::vector<std::string> names = {"token", "password", "accessToken", "openId"};
    return names;
}

std::shared_ptr<KXUser> KXUser::fromJson(const Json::Value& json) {
    // Callers must be ready for a null user when the reply holds no object.
    if (!json.isObject()) return nullptr;
    auto u = std::make_shared<KXUser>();
    base::mapString(json, "account", u->account);
    base::mapString(json, "avatar", u->avatar);
    base::mapInt64(json, "badNickname", u->badNickname);
    base::mapString(json, "bindEmail", u->bindEmail);
    base::mapString(json, "bindMobile", u->bindMobile);
    base::mapString(json, "crc32", u->crc32);
    base::mapString(json, "email", u->email);
    u->exp = KXUserExp::fromJson(base::jsonMember(json, "exp"));
    base::mapInt64(json, "gender", u->gender);
    base::mapBool(json, "isAnchor", u->isAnchor);
    base::mapInt64(json, "istrust", u->istrust);
    base::mapInt64(json, "letter", u->letter);
    base::mapString(json, "loginIp", u->loginIp);
    base::mapString(json, "mobile", u->mobile);
    base::mapString(json, "nickname", u->nickname);
    base::mapString(json, "qq", u->qq);
    base::mapString(json, "roomId", u->roomId);
    base::mapString(json, "roomUrl", u->roomUrl);
    u->slevel = KXUserSLevel::fromJson(base::jsonMember(json, "slevel"));
    base::mapInt64(json, "status", u->status);
    base::mapString(json, "token", u->token);
    base::mapString(json, "uid", u->uid);
    base::mapInt64(json, "uright", u->uright);
    u->rich = KXUserRich::fromJson(base::jsonMember(json, "rich"));
    u->lotteryInfo = KXLotteryInfo::fromJson(base::jsonMember(json, "lotteryInfo"));
    const Json::Value& follow = base::jsonMember(json, "followLists");
    // Another type is ignored and the field keeps its default null value.
    if (follow.isArray()) u->followLists = follow;
    const Json::Value& record = base::jsonMember(json, "recordLists");
    if (record.isArray()) u->recordLists = record;
    base::mapString(json, "password", u->password);
    base::mapString(json, "accessToken", u->accessToken);
    base::mapString(json, "openId", u->openId);
    return u;
}

Json::Value KXUser::toJson() const {
    Json::Value j(Json::objectValue);
    putText(j, "account", account);
    putText(j, "avatar", avatar);
    // Numbers and flags are written even when 0 or false; only empty texts and missing parts are
    // left out. The cast picks jsoncpp's own 64-bit type, so the choice of constructor stays clear
    // where int64_t is a different type.
    j["badNickname"] = Json::Int64(badNickname);
    putText(j, "bindEmail", bindEmail);
    putText(j, "bindMobile", bindMobile);
    putText(j, "crc32", crc32);
    putText(j, "email", email);
    if (exp) j["exp"] = exp->toJson();
    j["gender"] = Json::Int64(gender);
    j["isAnchor"] = isAnchor;
    j["istrust"] = Json::Int64(istrust);
    j["letter"] = Json::Int64(letter);
    putText(j, "loginIp", loginIp);
    putText(j, "mobile", mobile);
    putText(j, "nickname", nickname);
    putText(j, "qq", qq);
    putText(j, "roomId", roomId);
    putText(j, "roomUrl", roomUrl);
    if (slevel) j["slevel"] = slevel->toJson();
    j["status"] = Json::Int64(status);
    putText(j, "token", token);
    putText(j, "uid", uid);
    j["uright"] = Json::Int64(uright);
    if (rich) j["rich"] = rich->toJson();
    if (lotteryInfo) j["lotteryInfo"] = lotteryInfo->toJson();
    if (followLists.isArray()) j["followLists"] = followLists;
    if (recordLists.isArray()) j["recordLists"] = recordLists;
    putText(j, "password", password);
    putText(j, "accessToken", accessToken);
    putText(j, "openId", openId);
    return j;
}

Json::Value KXUser::toJsonWithoutSecrets() const {
    Json::Value j = toJson();
    // Works on a fresh copy, so the user keeps its secrets. Empty secrets were never written, and
    // removing an absent name does nothing.
    for (const auto& name : secretFields()) j.removeMember(name);
    return j;
}

// "x/a" becomes "x/a-medium"; the check keeps a user without avatar from getting a bare "-medium".
std::string KXUser::avatarIcon() const { return avatar.empty() ? std::string() : avatar + "-medium"; }

std::vector<Json::Value> KXUser::getOnLiveFollowedRooms() const {
    std::vector<Json::Value> out;
    for (auto& room : objectsOf(followLists)) {
        if (KXSafe::integerFor(room, "status") == 4) out.push_back(room);
    }
    return out;
}

std::vector<Json::Value> KXUser::getOffLiveFollowedRooms() const {
    std::vector<Json::Value> out;
    for (auto& room : objectsOf(followLists)) {
        // The exact opposite of the test in getOnLiveFollowedRooms, so each room object lands in
        // one of the two lists: statuses 4, 2, 4 put the first and third there and the second
        // here.
        if (KXSafe::integerFor(room, "status") != 4) out.push_back(room);
    }
    return out;
}

std::optional<std::vector<Json::Value>> KXUser::getWatchRoomHistory() const {
    auto rooms = objectsOf(recordLists);
    // Tested after filtering, so an array without a single object also counts as no history.
    if (rooms.empty()) return std::nullopt;
    return rooms;
}

std::optional<Json::Value> KXUser::getLastWatchRoom() const {
    auto rooms = objectsOf(recordLists);
    if (rooms.empty()) return std::nullopt;
    // The first object, not necessarily the first element: [null, A] gives A.
    return rooms.front();
}
