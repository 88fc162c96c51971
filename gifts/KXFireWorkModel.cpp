/*
 * Converts a firework between the command's JSON, this model and the chat list's KXFireworkInfo.
 * toInfo writes the whole model into the packet and fromInfo prefers that packet, so the room, the
 * anchor and the seconds left survive the round trip.
 */
#include "gifts/KXFireWorkModel.h"

#include "Network/Barrage/KXFireworkTier.h"
#include "platform/base/ModelMap.h"

std::shared_ptr<KXFireWorkModel> KXFireWorkModel::fromJson(const Json::Value& json) {
    auto model = std::make_shared<KXFireWorkModel>();
    // The result is never null; input that isn't an object gives an empty model.
    if (!json.isObject()) return model;
    base::mapString(json, "uid", model->uid);
    base::mapString(json, "roomid", model->roomid);
    base::mapString(json, "name", model->name);
    base::mapString(json, "ownername", model->ownername);
    base::mapInt64(json, "lefttime", model->lefttime);
    base::mapInt64(json, "pos", model->pos);
    return model;
}

std::shared_ptr<KXFireWorkModel> KXFireWorkModel::fromInfo(const KXFireworkInfo& info) {
    auto model = fromJson(info.packet);
    // A packet that is an object wins outright: a key it lacks isn't filled in from info's own
    // fields.
    if (!info.packet.isObject()) {
        model->uid = info.uid;
        model->name = info.name;
        model->pos = info.pos;
    }
    return model;
}

KXFireworkInfo KXFireWorkModel::toInfo() const {
    KXFireworkInfo info;
    info.uid = uid;
    info.name = name;
    info.pos = pos;
    // These keys must stay the same as those fromJson reads.
    Json::Value packet(Json::objectValue);
    packet["uid"] = uid;
    packet["roomid"] = roomid;
    packet["name"] = name;
    packet["ownername"] = ownername;
    packet["lefttime"] = static_cast<Json::Int64>(lefttime);
    packet["pos"] = static_cast<Json::Int64>(pos);
    info.packet = packet;
    return info;
}

std::string KXFireWorkModel::getFireworkName(int64_t pos) { return KXFireworkTier::name(pos); }
