/*
 * Converts the site level record from JSON to a struct and back under matching keys. The numbers
 * are kept as received; nothing here checks that the tier or the level lies in range.
 */
#include "account/KXUserSLevel.h"

#include "platform/base/ModelMap.h"

std::shared_ptr<KXUserSLevel> KXUserSLevel::fromJson(const Json::Value& json) {
    // A null result means the input was no object, so callers must test the pointer.
    if (!json.isObject()) return nullptr;
    auto s = std::make_shared<KXUserSLevel>();
    base::mapInt64(json, "consume", s->consume);
    base::mapInt64(json, "curexp", s->curexp);
    base::mapInt64(json, "etime", s->etime);
    base::mapString(json, "keep", s->keep);
    base::mapInt64(json, "leftexp", s->leftexp);
    base::mapInt64(json, "level", s->level);
    base::mapInt64(json, "levelexp", s->levelexp);
    base::mapString(json, "name", s->name);
    base::mapInt64(json, "nextexp", s->nextexp);
    base::mapString(json, "nextname", s->nextname);
    base::mapInt64(json, "opp", s->opp);
    base::mapInt64(json, "pos", s->pos);
    base::mapInt64(json, "type", s->type);
    base::mapString(json, "uid", s->uid);
    return s;
}

Json::Value KXUserSLevel::toJson() const {
    Json::Value j(Json::objectValue);
    j["consume"] = Json::Int64(consume);
    j["curexp"] = Json::Int64(curexp);
    j["etime"] = Json::Int64(etime);
    // Text fields are written only when filled, whereas numbers are written even at zero, so an
    // absent key stands for empty text.
    if (!keep.empty()) j["keep"] = keep;
    j["leftexp"] = Json::Int64(leftexp);
    j["level"] = Json::Int64(level);
    j["levelexp"] = Json::Int64(levelexp);
    if (!name.empty()) j["name"] = name;
    j["nextexp"] = Json::Int64(nextexp);
    if (!nextname.empty()) j["nextname"] = nextname;
    j["opp"] = Json::Int64(opp);
    j["pos"] = Json::Int64(pos);
    j["type"] = Json::Int64(type);
    if (!uid.empty()) j["uid"] = uid;
    return j;
}
