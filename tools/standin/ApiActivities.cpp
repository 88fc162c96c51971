// Feature "lottery": the service's checks on the room activities' draws, as built-in paths
// of "api". A draw needs a session and a room; a draw behind the captcha needs all three of its
// fields. What it wins is the fixture's. Flag "lottery.record" names a file each draw asked for
// is appended to (one JSON line: its room and the answer's code).
#include <fstream>

#include "tools/standin/Api.h"
#include "tools/standin/HttpMessage.h"

namespace standin {

namespace {
constexpr const char* kDrawPath = "api/actives/lottery/lottery.6";

Reply answer(const Api& api, const StringMap& fields) {
    auto field = [&](const char* name) {
        auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    };
    if (field("sid").empty()) return Reply::envelope(1, "请先登录");
    if (field("roomId").empty()) return Reply::envelope(2, "房间不存在");
    const bool anyCaptcha = !field("geetest_challenge").empty() || !field("geetest_seccode").empty() ||
                            !field("geetest_validate").empty();
    const bool wholeCaptcha = !field("geetest_challenge").empty() && !field("geetest_seccode").empty() &&
                              !field("geetest_validate").empty();
    if (anyCaptcha && !wholeCaptcha) return Reply::envelope(3, "验证失败");
    return api.fixtureReply(kDrawPath);
}

Reply draw(const Api& api, const Request& request, const std::string& record) {
    const StringMap fields = request.params();
    Reply reply = answer(api, fields);
    if (!record.empty()) {
        Json::Value line;
        auto room = fields.find("roomId");
        line["roomId"] = room == fields.end() ? "" : room->second;
        Json::Value body;
        line["code"] = parseJsonText(reply.body, body) && body.isObject() ? body.get("code", -1) : Json::Value(-1);
        std::ofstream(record, std::ios::app) << jsonText(line) << '\n';
    }
    return reply;
}

void installActivities(Service& service) {
    auto api = service.feature<Api>("api");
    if (!api) return;
    std::weak_ptr<Api> weak = api;
    api->setBuiltin(kDrawPath, [weak, record = service.flag("lottery.record")](const Request& r) {
        auto a = weak.lock();
        return a ? draw(*a, r, record) : Reply::envelope(500, "stopped");
    });
}
}  // namespace

STANDIN_FEATURE(lottery, installActivities)

}  // namespace standin
