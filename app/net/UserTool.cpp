#include "app/net/UserTool.h"

#include "app/net/KXNetWorkManager.h"
#include "app/ui/DeviceTool.h"
#include "app/ui/KXSafe.h"

namespace {

KXNetWorkManager& net() { return KXNetWorkManager::defaultManager(); }
constexpr int kMain = KXNetWorkManager::kMainClient;

std::string sid() { return KXNetWorkManager::token(); }

KXRequest postMain(const std::string& path, io::OrderedParams params, KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return net().post(path, kMain, params, std::move(s), std::move(e), std::move(f));
}
KXRequest getMain(const std::string& path, io::OrderedParams params, KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return net().get(path, kMain, params, std::move(s), std::move(e), std::move(f));
}

io::OrderedParams logParams(const std::string& start, const std::string& end, int64_t num, int64_t page) {
    return {{"stime", start}, {"etime", end}, {"nums", std::to_string(num)}, {"start", std::to_string(num * page)}, {"sid", sid()}};
}

}  // namespace

KXRequest UserTool::followUser(const std::string& uid, KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return postMain(KXNetWorkManager::pathWithSid("api/user/follow"), {{"uid", uid}}, std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::unfollowUser(const std::string& uid, KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return postMain(KXNetWorkManager::pathWithSid("api/user/follow.unfollow"), {{"uid", uid}}, std::move(s), std::move(e),
                    std::move(f));
}

KXRequest UserTool::getUserRecord(KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return getMain("api/user/record.watch_list", {{"sid", sid()}, {"nums", "20"}}, std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::delUserRecordByArray(const std::vector<std::string>& keys, KXSuccessBlock s, KXErrorBlock e,
                                         KXFailureBlock f) {
    std::string joined;
    for (size_t i = 0; i < keys.size(); ++i) joined += (i ? "," : "") + keys[i];
    return getMain("api/user/record.watch_clean", {{"sid", sid()}, {"id", joined}}, std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::delAllUserRecord(KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return getMain("api/user/record.watch_clean", {{"sid", sid()}}, std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::getUserFollow(KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return getMain("api/user/follow.listall", {{"sid", sid()}}, std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::bindPhoneWithMobile(const std::string& mobile, const std::string& countryCode,
                                        const std::string& veriftyCode, KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    // The session token is what the service trusts; the uid alone names an account anyone could claim.
    return postMain("api/user/user.bind_mobile",
                    {{"sid", sid()},
                     {"uid", KXNetWorkManager::session().uid},
                     {"mobile", mobile},
                     {"countryCode", countryCode},
                     {"code", veriftyCode}},
                    std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::loadBindPhoneSMSCode(const std::string& mobile, const std::string& countryCode, KXSuccessBlock s,
                                         KXErrorBlock e, KXFailureBlock f) {
    return postMain("api/user/user.bind_mobile", {{"sid", sid()}, {"mobile", mobile}, {"countryCode", countryCode}},
                    std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::loadBindPhoneVoiceCode(const std::string& mobile, const std::string& countryCode, KXSuccessBlock s,
                                           KXErrorBlock e, KXFailureBlock f) {
    return postMain("api/user/user.mobile_voice", {{"mobile", mobile}, {"countryCode", countryCode}, {"sid", sid()}},
                    std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::commitVerifyInfoWith(const std::string& mobile, const std::string& countryCode, const std::string& code,
                                         KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return postMain("api/user/user.mobile_voice",
                    {{"mobile", mobile}, {"countryCode", countryCode}, {"sid", sid()}, {"code", code}}, std::move(s),
                    std::move(e), std::move(f));
}

KXRequest UserTool::commitAdvicesWithContent(const std::string& content, const std::string& contact, KXSuccessBlock s,
                                             KXErrorBlock e, KXFailureBlock f) {
    const std::string text = content + " 【设备号：" + DeviceTool::deviceModel() + ",系统：" + DeviceTool::systemVersion() +
                             " 版本：" + DeviceTool::appVersion() + "】";
    return postMain("api/public/suggest.save", {{"content", text}, {"contact", contact}}, std::move(s), std::move(e),
                    std::move(f));
}

KXRequest UserTool::getUserInfo(KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return getMain("api/user/user.info", {{"sid", sid()}}, std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::getUserRich(KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return getMain("api/user/rich.get", {{"sid", sid()}}, std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::giftUseList(const std::string& start, const std::string& end, int64_t num, int64_t page,
                                KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return postMain("api/user/log.giftuse", logParams(start, end, num, page), std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::rechargeList(const std::string& start, const std::string& end, int64_t num, int64_t page,
                                 KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return postMain("api/user/log.charge", logParams(start, end, num, page), std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::loadPhoneRegisterSMSCode(const std::string& mobile, const std::string& countryCode,
                                             const std::string& challenge, const std::string& seccode,
                                             const std::string& validate, KXSuccessBlock s, KXErrorBlock e,
                                             KXFailureBlock f) {
    return postMain("api/auth/user.send_code",
                    {{"mobile", mobile},
                     {"countryCode", countryCode},
                     {"geetest_challenge", challenge},
                     {"geetest_seccode", seccode},
                     {"geetest_validate", validate}},
                    std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::loadPhoneRegisterSMSCode(const std::string& mobile, const std::string& countryCode, KXSuccessBlock s,
                                             KXErrorBlock e, KXFailureBlock f) {
    return postMain("api/auth/user.send_code", {{"mobile", mobile}, {"countryCode", countryCode}}, std::move(s),
                    std::move(e), std::move(f));
}

KXRequest UserTool::loadVeriftyCode(KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return getMain("api/auth/user.captcha", {}, std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::loginWithAccount(const std::string& account, const std::string& password,
                                     const std::string& captchaKey, const std::string& captcha, bool isSilent,
                                     KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    io::OrderedParams params{{"account", account}, {"password", password}};
    if (isSilent) {
        return net().post("api/auth/user.login", KXNetWorkManager::kSilentClient, params, std::move(s), std::move(e),
                          std::move(f));
    }
    params.emplace_back("captchaKey", captchaKey);
    params.emplace_back("captcha", captcha);
    return postMain("api/auth/user.login", params, std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::loginWithAccount(const std::string& account, const std::string& password,
                                     const std::string& challenge, const std::string& seccode,
                                     const std::string& validate, KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return postMain("api/auth/user.login",
                    {{"account", account},
                     {"password", password},
                     {"geetest_challenge", challenge},
                     {"geetest_seccode", seccode},
                     {"geetest_validate", validate}},
                    std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::logout(KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return getMain("api/auth/user.logout", {{"sid", sid()}}, std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::phoneRegisterWithMobile(const std::string& mobile, const std::string& countryCode,
                                            const std::string& nickName, const std::string& passWord,
                                            const std::string& code, KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return postMain("api/auth/user.mobile_register",
                    {{"mobile", mobile}, {"countryCode", countryCode}, {"nickname", nickName}, {"code", code}, {"password", passWord}},
                    std::move(s), std::move(e), std::move(f));
}

KXRequest UserTool::qqLoginWithToken(const std::string& accessToken, const std::string& openId, KXSuccessBlock s,
                                     KXErrorBlock e, KXFailureBlock f) {
    return postMain("api/auth/openid.qq_login_by_token", {{"accessToken", accessToken}, {"openId", openId}, {"appType", "1"}},
                    std::move(s), std::move(e), std::move(f));
}

std::optional<std::vector<std::string>> UserTool::parseAvatarReply(const std::string& body) {
    if (body.compare(0, 2, "ok") != 0) return std::nullopt;
    std::string rest;
    for (char c : body.substr(2)) {
        if (c != '[' && c != ']' && c != '\\' && c != '"') rest += c;
    }
    std::vector<std::string> urls;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t comma = rest.find(',', start);
        std::string item = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) urls.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return urls;
}

KXRequest UserTool::uploadAvatar(const std::string& jpegBase64, KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return net().upload(KXNetWorkManager::pathWithSid("api/user/upload.avatar"), {{"img_160_160", jpegBase64}},
                        [s = std::move(s), e = std::move(e), f = std::move(f)](const io::HttpResponse& response) {
                            if (!response.ok()) {
                                if (f) f(response.error);
                                return;
                            }
                            Json::Value list(Json::arrayValue);
                            auto urls = parseAvatarReply(response.body);
                            if (urls) {
                                for (const auto& url : *urls) list.append(url);
                            }
                            if (urls && !urls->empty()) {
                                if (s) s(list);
                            } else if (e) {
                                e(list);
                            }
                        });
}

KXRequest UserTool::userEdit(const Json::Value& fields, KXSuccessBlock s, KXErrorBlock e, KXFailureBlock f) {
    return net().post(KXNetWorkManager::pathWithSid("api/user/user.edit"), kMain, fields, std::move(s), std::move(e),
                      std::move(f));
}

KXRequest UserTool::userRegister(const std::string& account, const std::string& nickname, const std::string& password,
                                 const std::string& captchaKey, const std::string& aptcha, KXSuccessBlock s, KXErrorBlock e,
                                 KXFailureBlock f) {
    return postMain("api/auth/user.register",
                    {{"account", account}, {"password", password}, {"nickname", nickname}, {"captchaKey", captchaKey}, {"captcha", aptcha}},
                    std::move(s), std::move(e), std::move(f));
}

bool UserTool::isSignInReply(const Json::Value& reply) {
    if (!reply.isObject() || !reply.isMember("code") || KXSafe::integerFor(reply, "code") != 0) return false;
    const Json::Value data = KXSafe::dictFor(reply, "data");
    const Json::Value& token = data["token"];
    return token.isString() && !token.asString().empty();
}
