#pragma once
// Stand-in for the QQ sign-in service: the same calls and answers as the real one
// (authorise with permissions, then success with an access token and open id, or
// cancelled / failed / no network; a profile request answered with the QQ profile), but
// nothing leaves the machine. Tests choose the answers; every call is recorded.
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

namespace ext {

class QQAuthDelegate {
public:
    virtual ~QQAuthDelegate() = default;
    virtual void qqDidLogin() {}
    virtual void qqDidNotLogin(bool /*cancelled*/) {}
    virtual void qqDidNotNetWork() {}
    virtual void qqDidLogout() {}
    // The answer to getUserInfo: the QQ profile ("nickname", "figureurl_qq_2", ...).
    virtual void qqGetUserInfoResponse(const Json::Value& /*profile*/) {}
};

enum class QQAuthAnswer { Success, Cancelled, Failed, NoNetwork };

class QQAuth {
public:
    QQAuth(std::string appId, std::weak_ptr<QQAuthDelegate> delegate);
    static std::shared_ptr<QQAuth> create(std::string appId, std::weak_ptr<QQAuthDelegate> delegate) {
        return std::make_shared<QQAuth>(std::move(appId), std::move(delegate));
    }

    const std::string& appId() const { return appId_; }
    // Asks the user to sign in; the delegate hears the outcome on the main loop.
    void authorize(const std::vector<std::string>& permissions, bool inSafari);
    // After a sign-in: the credentials the service handed over ("" before).
    const std::string& accessToken() const { return accessToken_; }
    const std::string& openId() const { return openId_; }
    // Asks for the QQ profile; the delegate hears qqGetUserInfoResponse on the main loop.
    void getUserInfo();

    // --- for tests (process-wide) ---
    struct Script {
        QQAuthAnswer answer = QQAuthAnswer::Success;
        std::string accessToken = "qq-access-token";
        std::string openId = "qq-open-id";
        Json::Value profile = Json::Value(Json::objectValue);
    };
    static Script& script();
    struct Call {
        std::string appId;
        std::string what;  // "authorize" or "getUserInfo"
        std::vector<std::string> permissions;
        bool inSafari = false;
    };
    static std::vector<Call>& calls();
    static void reset();

private:
    std::string appId_;
    std::weak_ptr<QQAuthDelegate> delegate_;
    std::string accessToken_;
    std::string openId_;
};

}  // namespace ext
