/*
 * Installs handlers whose replies depend on who is asking, which they learn from the account name
 * at login and from the session token elsewhere. Login and user.info take the fixture's reply and
 * patch fields inside its data, while the phone binding and voice paths build their envelopes
 * themselves. Login, binding and user.info share one table of phones by uid, so a phone stored by
 * one request shows in later replies.
 */
#include "tools/standin/ApiAccount.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tools/standin/Api.h"
#include "tools/standin/HttpMessage.h"

namespace standin {

namespace {
constexpr const char* kTokenPrefix = "standin-token-";

Reply signInInvalid() { return Reply::envelope(100, "登录已失效"); }

// Phones bound through this stand-in, by uid.
struct Bindings {
    // Held around each use of phones; fixtures are read before it is taken.
    std::mutex mutex;
    std::map<std::string, std::string> phones;
};
}  // namespace

std::string standinSessionUid(const std::string& token) {
    const std::string prefix = kTokenPrefix;
    // The bare prefix is refused too, so the uid below has at least one character.
    if (token.size() <= prefix.size() || token.compare(0, prefix.size(), prefix) != 0) return "";
    std::string uid = token.substr(prefix.size());
    for (char c : uid) {
        if (c < '0' || c > '9') return "";
    }
    // Eighteen digits still fit a signed 64-bit integer; longer ones count as no session.
    // "standin-token-501" gives "501".
    return uid.size() <= 18 ? uid : "";
}

void installAccountHandlers(Api& api) {
    auto bindings = std::make_shared<Bindings>();
    // Captured as a plain pointer, so the Api must still exist whenever one of these handlers
    // runs.
    Api* owner = &api;

    // The demo account signs in with its bound phone, verified; the second account has none.
    api.setBuiltinHandler("api/auth/user.login", [owner, bindings](const Request& request) {
        Reply reply = owner->fixtureReply("api/auth/user.login");
        const std::string account = request.params()["account"];
        if (account != kDemoAccount && account != kNoPhoneAccount) return reply;
        Json::Value body;
        // A reply without a data object, such as the 404 for an absent fixture, is passed on
        // unpatched.
        if (!parseJsonText(reply.body, body) || !body.isObject() || !body["data"].isObject()) return reply;
        if (account == kNoPhoneAccount) {
            body["data"]["uid"] = kNoPhoneUid;
            body["data"]["nickname"] = kNoPhoneAccount;
            body["data"]["token"] = std::string(kTokenPrefix) + kNoPhoneUid;
            body["data"]["bindMobile"] = "";
            body["data"]["istrust"] = 0;
        } else {
            std::lock_guard<std::mutex> lock(bindings->mutex);
            // operator[] creates the entry at the first sign-in, and that entry is what user.info
            // later finds. A phone bound earlier is not empty and so is kept.
            auto& phone = bindings->phones[kDemoUid];
            if (phone.empty()) phone = kDemoPhone;
            body["data"]["bindMobile"] = phone;
            body["data"]["istrust"] = kVerifiedMark;
        }
        return Reply::json(body, reply.status);
    });

    api.setBuiltinHandler("api/user/user.bind_mobile", [bindings](const Request& request) {
        auto params = request.params();
        const std::string uid = standinSessionUid(params["sid"]);
        if (uid.empty()) return signInInvalid();
        if (params.count("uid") && !params["uid"].empty() && params["uid"] != uid)
            return Reply::envelope(403, "账号不符");
        if (params["mobile"].empty()) return Reply::envelope(1, "请输入手机号");
        // The presence of the field separates the two steps, not its value. It is tested with
        // count() before params["code"] is read, because operator[] would add the key.
        if (!params.count("code")) return Reply::envelope(0, "验证码已发送");
        if (params["code"].empty()) return Reply::envelope(2, "请输入验证码");
        std::lock_guard<std::mutex> lock(bindings->mutex);
        bindings->phones[uid] = params["mobile"];
        return Reply::envelope(0, "绑定成功");
    });

    api.setBuiltinHandler("api/user/user.mobile_voice", [](const Request& request) {
        auto params = request.params();
        if (standinSessionUid(params["sid"]).empty()) return signInInvalid();
        if (!params.count("code")) return Reply::envelope(0, "请注意接听电话");
        return Reply::envelope(0, "验证成功");
    });

    // A signed-in user's record carries the open room's lottery chances (one draw now, the
    // next chance in 1500 s) and the phone bound here, if any (the demo account's is verified).
    api.setBuiltinHandler("api/user/user.info", [bindings, owner](const Request& request) {
        Reply reply = owner->fixtureReply("api/user/user.info");
        const std::string uid = standinSessionUid(request.params()["sid"]);
        if (uid.empty()) return reply;
        // Copied out so the reply is built without the lock. No value means nothing is stored for
        // this uid, and the fixture's own bindMobile then stays.
        std::optional<std::string> phone;
        {
            std::lock_guard<std::mutex> lock(bindings->mutex);
            if (auto it = bindings->phones.find(uid); it != bindings->phones.end()) phone = it->second;
        }
        Json::Value body;
        if (!parseJsonText(reply.body, body) || !body.isObject() || !body["data"].isObject()) return reply;
        Json::Value& data = body["data"];
        data["uid"] = uid;
        if (phone) data["bindMobile"] = *phone;
        // Uid 501 gets 2 once it has a table entry; uid 502 gets 0 even with a bound phone.
        data["istrust"] = uid == kDemoUid && phone ? kVerifiedMark : 0;
        Json::Value lottery;
        lottery["chance"] = 1;
        lottery["totalChance"] = 1;
        lottery["lefttime"] = 1500;
        lottery["islogin"] = true;
        // Read after the patch above, so it reflects the bound phone or else the fixture's.
        lottery["bindMobile"] = !data["bindMobile"].asString().empty();
        data["lotteryInfo"] = lottery;
        return Reply::json(body, reply.status);
    });
}

}  // namespace standin
