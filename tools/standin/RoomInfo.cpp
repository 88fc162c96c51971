/*
 * Post-processes room replies: the api object produces the reply, its "data" is rewritten on a
 * copy, and a new JSON reply goes out. Port substitution comes before the encoding, because the
 * server list is opaque text afterwards.
 */
#include "tools/standin/RoomInfo.h"

#include <json/reader.h>
#include <json/writer.h>

#include "tools/standin/Api.h"

extern "C" {
#include <libavutil/base64.h>
}

namespace standin {

namespace {
constexpr const char* kPrefix = "/api/static/live.roomid/";

std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}
}  // namespace

std::string RoomInfo::base64(const std::string& bytes) {
    // The macro's size includes the terminating zero, which is cut off below: 3 bytes reserve 5
    // characters and leave 4.
    std::string out(AV_BASE64_SIZE(bytes.size()), '\0');
    av_base64_encode(out.data(), static_cast<int>(out.size()), reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int>(bytes.size()));
    out.resize(out.find('\0') == std::string::npos ? out.size() : out.find('\0'));
    return out;
}

Json::Value RoomInfo::encodeRoom(const Json::Value& room) const {
    Json::Value out = room;
    if (!out.isObject() || !out["flashvars"].isObject()) return out;
    Json::Value& flashvars = out["flashvars"];
    if (flashvars["Servers"].isObject() && flashvars["Servers"]["list"].isArray()) {
        for (auto& server : flashvars["Servers"]["list"]) {
            if (server.isObject() && server["port"] == "chat") server["port"] = service_.port("chat");
        }
    }
    for (const char* key : {"cdns", "Servers", "VideoLevels"}) {
        // Membership is tested first because indexing a missing key would add a null member, which
        // would then be encoded.
        if (flashvars.isMember(key) && !flashvars[key].isString()) flashvars[key] = base64(compact(flashvars[key]));
    }
    return out;
}

Reply RoomInfo::answer(const Request& request) {
    Reply reply = service_.api().answer(request);
    Json::Value body;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // An error status, a body that does not parse or one that is no object goes out as it came.
    if (reply.status != 200 ||
        !reader->parse(reply.body.data(), reply.body.data() + reply.body.size(), &body, &errors) || !body.isObject()) {
        return reply;
    }
    body["data"] = encodeRoom(body["data"]);
    Reply encoded = Reply::json(body, reply.status);
    // The new reply starts without the delay set on the old one, so it is carried over.
    encoded.delayMs = reply.delayMs;
    return encoded;
}

namespace {
void installRoomInfo(Service& service) {
    auto roomInfo = std::make_shared<RoomInfo>(service);
    service.addHttpHandler(kPrefix, [roomInfo](const Request& request) { return roomInfo->answer(request); });
    service.setFeatureState("roominfo", roomInfo);
}
}  // namespace

STANDIN_FEATURE(roominfo, installRoomInfo)

}  // namespace standin
