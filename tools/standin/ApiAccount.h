// Built-in answers of the account paths whose reply depends on the request.
//
// A session is a token the stand-in's sign-ins hand out: "standin-token-<uid>" with a
// decimal uid (the fixtures of user.login, user.register, user.mobile_register and
// openid.qq_login_by_token). Requests that act for a user without one get code 100
// ("登录已失效"), the service's answer to an invalid sign-in.
//
//   api/user/user.bind_mobile   sid required; a given uid must be the session's. Without
//                               `code`: the SMS code is "sent" (mobile required). With it:
//                               the phone is bound to the session's user.
//   api/user/user.mobile_voice  sid required. Without `code`: the call is "placed"; with it:
//                               verified.
//   api/user/user.info          the fixture, with the phone bound in this stand-in (if any)
//                               as bindMobile of a valid session.
//   api/auth/user.login         the fixture; account "demo" (uid 501) signs in with its bound
//                               phone (from then on also in user.info), account "nophone"
//                               as uid 502 without one.
#pragma once

#include <string>

namespace standin {

class Api;

constexpr const char* kDemoAccount = "demo";
constexpr const char* kDemoUid = "501";
constexpr const char* kDemoPhone = "13800000501";
// The user record's mark of a verified phone (the voice-code check's value).
constexpr int kVerifiedMark = 2;
constexpr const char* kNoPhoneAccount = "nophone";
constexpr const char* kNoPhoneUid = "502";

// The uid of a stand-in session token; "" when the text is not one.
std::string standinSessionUid(const std::string& token);
void installAccountHandlers(Api& api);

}  // namespace standin
