// Feature "lottery": the service's checks on the room activities' draws, as built-in paths
// of "api". A draw needs a session and a room; a draw behind the captcha needs all three of its
// fields. What it wins is the fixture's.
#include "tools/standin/Api.h"

namespace standin {

namespace {
constexpr const char* kDrawPath = "api/actives/lottery/lottery.6";

Reply draw(const Api& api, const Request& request) {
    const StringMap fields = request.params();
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

void installActivities(Service& service) {
    auto api = service.feature<Api>("api");
    if (!api) return;
    std::weak_ptr<Api> weak = api;
    api->setBuiltin(kDrawPath, [weak](const Request& r) {
        auto a = weak.lock();
        return a ? draw(*a, r) : Reply::envelope(500, "stopped");
    });
}
}  // namespace

STANDIN_FEATURE(lottery, installActivities)

}  // namespace standin
