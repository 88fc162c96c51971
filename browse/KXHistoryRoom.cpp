/*
 * Converts watch records between the server's reply, the stored form and the tile form. A reply is
 * an object keyed by record key, and each key supplies both the watch time and the deletion key;
 * stored entries carry those two as ordinary fields. The newest-first order is made while reading
 * a reply, and the stored form keeps whatever order it was written in.
 */
#include "browse/KXHistoryRoom.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/base/ModelMap.h"

std::shared_ptr<KXHistoryRoom> KXHistoryRoom::fromJson(const Json::Value& json) {
    auto r = std::make_shared<KXHistoryRoom>();
    // Input that is not an object gives a record with default fields, so callers get a non-null
    // pointer either way.
    if (!json.isObject()) return r;
    base::mapString(json, "deleteKey", r->deleteKey);
    base::mapDouble(json, "watchTime", r->watchTime);
    base::mapString(json, "addTime", r->addTime);
    base::mapObject(json, "anchorAttr", r->anchorAttr);
    base::mapString(json, "anchorNotice", r->anchorNotice);
    base::mapString(json, "avatar", r->avatar);
    base::mapString(json, "ID", r->ID);
    base::mapString(json, "uid", r->uid);
    base::mapString(json, "nickname", r->nickname);
    base::mapInt64(json, "gender", r->gender);
    base::mapString(json, "url", r->url);
    base::mapString(json, "title", r->title);
    base::mapString(json, "gameId", r->gameId);
    base::mapString(json, "spic", r->spic);
    base::mapString(json, "bpic", r->bpic);
    base::mapString(json, "gameName", r->gameName);
    base::mapString(json, "gameUrl", r->gameUrl);
    base::mapString(json, "online", r->online);
    base::mapInt64(json, "status", r->status);
    base::mapString(json, "follows", r->follows);
    return r;
}

Json::Value KXHistoryRoom::toJson() const {
    Json::Value j(Json::objectValue);
    j["deleteKey"] = deleteKey;
    j["watchTime"] = watchTime;
    j["addTime"] = addTime;
    // Left out unless it is an object, so a record without a level record does not store a null
    // member.
    if (anchorAttr.isObject()) j["anchorAttr"] = anchorAttr;
    j["anchorNotice"] = anchorNotice;
    j["avatar"] = avatar;
    j["id"] = ID;
    j["uid"] = uid;
    j["nickname"] = nickname;
    j["gender"] = Json::Int64(gender);
    j["url"] = url;
    j["title"] = title;
    j["gameId"] = gameId;
    j["spic"] = spic;
    j["bpic"] = bpic;
    j["gameName"] = gameName;
    j["gameUrl"] = gameUrl;
    j["online"] = online;
    j["status"] = Json::Int64(status);
    j["follows"] = follows;
    return j;
}

// "1500000000-42" gives 1500000000. A key that starts with "-" has an empty head and gives 0, as
// does "abc-1".
double KXHistoryRoom::watchTimeFromKey(const std::string& key) {
    const std::string head = key.substr(0, key.find('-'));
    const char* text = head.c_str();
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    // The key has no "-" before the digits (it splits there), so only a "+" can stand first.
    if (*text == '+') ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return 0;
    // Digits stop the parse at the first other character, so "15x-1" gives 15.
    long long value = std::strtoll(text, nullptr, 10);  // saturates on overflow
    return static_cast<double>(value);
}

std::optional<std::vector<KXHistoryRoomPtr>> KXHistoryRoom::listFromReply(const Json::Value& data) {
    std::vector<KXHistoryRoomPtr> list;
    // Must come before the object test: an empty array means no history, while nullopt tells the
    // caller that the reply held no list.
    if (data.isArray() && data.empty()) return list;
    if (!data.isObject()) return std::nullopt;
    for (const auto& key : data.getMemberNames()) {
        const Json::Value& value = data[key];
        if (!value.isObject()) continue;  // a record that does not map
        auto record = fromJson(value);
        // Set after fromJson so that the key wins over any watchTime or deleteKey inside the
        // record itself.
        record->watchTime = watchTimeFromKey(key);
        record->deleteKey = key;
        list.push_back(std::move(record));
    }
    // Member names come out in text order, where "999-1" follows "1500000000-1", so the times have
    // to be compared as numbers. The stable sort leaves records of equal time in key order, and
    // those with time 0 go last.
    std::stable_sort(list.begin(), list.end(),
                     [](const KXHistoryRoomPtr& a, const KXHistoryRoomPtr& b) { return a->watchTime > b->watchTime; });
    return list;
}

std::vector<KXHistoryRoomPtr> KXHistoryRoom::listFromStored(const std::vector<Json::Value>& entries) {
    std::vector<KXHistoryRoomPtr> list;
    for (const auto& entry : entries) {
        if (entry.isObject()) list.push_back(fromJson(entry));
    }
    return list;
}

Json::Value KXHistoryRoom::listJson(const std::vector<KXHistoryRoomPtr>& list) {
    Json::Value out(Json::arrayValue);
    // Each pointer is dereferenced unchecked, so the list must hold no nulls; both list readers
    // here produce none.
    for (const auto& record : list) out.append(record->toJson());
    return out;
}

// Copies just the fields a tile needs; the deletion key and watch time stay with the record.
KXRoomItem KXHistoryRoom::roomItem() const {
    KXRoomItem item;
    item.ID = ID;
    item.uid = uid;
    item.nickname = nickname;
    item.title = title;
    item.spic = spic;
    item.online = online;
    item.status = status;
    return item;
}
