#pragma once
// User and account requests: follow, watch history, phone binding, feedback, profile,
// balances, logs, SMS and captcha codes, sign-in, registration, sign-out and avatar upload.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/net/KXNetTypes.h"

class UserTool {
public:
    // POST api/user/follow?sid=<token> / api/user/follow.unfollow?sid=<token> with uid.
    static KXRequest followUser(const std::string& uid, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    static KXRequest unfollowUser(const std::string& uid, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);

    // Watch history and follow list.
    static KXRequest getUserRecord(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    static KXRequest delUserRecordByArray(const std::vector<std::string>& keys, KXSuccessBlock success, KXErrorBlock error,
                                          KXFailureBlock failure);
    static KXRequest delAllUserRecord(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    static KXRequest getUserFollow(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);

    // Phone binding (sid, uid, mobile, countryCode, code; the SMS code request without code)
    // and voice-code verification.
    static KXRequest bindPhoneWithMobile(const std::string& mobile, const std::string& countryCode,
                                         const std::string& veriftyCode, KXSuccessBlock success, KXErrorBlock error,
                                         KXFailureBlock failure);
    static KXRequest loadBindPhoneSMSCode(const std::string& mobile, const std::string& countryCode, KXSuccessBlock success,
                                          KXErrorBlock error, KXFailureBlock failure);
    static KXRequest loadBindPhoneVoiceCode(const std::string& mobile, const std::string& countryCode,
                                            KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    static KXRequest commitVerifyInfoWith(const std::string& mobile, const std::string& countryCode, const std::string& code,
                                          KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);

    // Feedback: content + " 【设备号：<model>,系统：<system> 版本：<app version>】".
    static KXRequest commitAdvicesWithContent(const std::string& content, const std::string& contact,
                                              KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);

    static KXRequest getUserInfo(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    static KXRequest getUserRich(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    // start = num * page.
    static KXRequest giftUseList(const std::string& start, const std::string& end, int64_t num, int64_t page,
                                 KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    static KXRequest rechargeList(const std::string& start, const std::string& end, int64_t num, int64_t page,
                                  KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);

    // SMS code for a phone registration (with or without the slide-captcha result).
    static KXRequest loadPhoneRegisterSMSCode(const std::string& mobile, const std::string& countryCode,
                                              const std::string& challenge, const std::string& seccode,
                                              const std::string& validate, KXSuccessBlock success, KXErrorBlock error,
                                              KXFailureBlock failure);
    static KXRequest loadPhoneRegisterSMSCode(const std::string& mobile, const std::string& countryCode,
                                              KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    // GET api/auth/user.captcha: data {img, captchaKey}.
    static KXRequest loadVeriftyCode(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);

    // Sign-in by password. Silent: client 1 (every reply reaches success; check it with
    // isSignInReply), no captcha fields. Otherwise client 0 with captchaKey and captcha.
    static KXRequest loginWithAccount(const std::string& account, const std::string& password,
                                      const std::string& captchaKey, const std::string& captcha, bool isSilent,
                                      KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    static KXRequest loginWithAccount(const std::string& account, const std::string& password,
                                      const std::string& challenge, const std::string& seccode,
                                      const std::string& validate, KXSuccessBlock success, KXErrorBlock error,
                                      KXFailureBlock failure);
    // GET api/auth/user.logout with sid; changes no local state.
    static KXRequest logout(KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    static KXRequest phoneRegisterWithMobile(const std::string& mobile, const std::string& countryCode,
                                             const std::string& nickName, const std::string& passWord,
                                             const std::string& code, KXSuccessBlock success, KXErrorBlock error,
                                             KXFailureBlock failure);
    static KXRequest qqLoginWithToken(const std::string& accessToken, const std::string& openId, KXSuccessBlock success,
                                      KXErrorBlock error, KXFailureBlock failure);
    // Avatar upload (own client): field img_160_160 = the JPEG's Base64. Body "ok[...]" ->
    // success with the array of avatar URLs (error when the list is empty); any other body
    // -> error with an empty array.
    static KXRequest uploadAvatar(const std::string& jpegBase64, KXSuccessBlock success, KXErrorBlock error,
                                  KXFailureBlock failure);
    // POST api/user/user.edit?sid=<token> with the given profile fields.
    static KXRequest userEdit(const Json::Value& fields, KXSuccessBlock success, KXErrorBlock error, KXFailureBlock failure);
    static KXRequest userRegister(const std::string& account, const std::string& nickname, const std::string& password,
                                  const std::string& captchaKey, const std::string& aptcha, KXSuccessBlock success,
                                  KXErrorBlock error, KXFailureBlock failure);

    // A sign-in reply the app may act on: code 0 and a data object with a non-empty token.
    static bool isSignInReply(const Json::Value& reply);
    // The avatar URLs of an upload reply body; nothing when the body does not start with "ok".
    static std::optional<std::vector<std::string>> parseAvatarReply(const std::string& body);
};
