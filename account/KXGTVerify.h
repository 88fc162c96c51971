#pragma once
// One slide captcha for a page: fetches a challenge from the API host, opens the captcha
// client's view and tells the page whether the user solved it, closed it, or whether no
// captcha could be shown (the page then does without, or falls back to another check).
// Each use creates a new one; the captcha client holds it while the flow runs.
#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "platform/ext/Captcha.h"

namespace ui {
class View;
}

class KXGTVerify : public ext::CaptchaDelegate, public std::enable_shared_from_this<KXGTVerify> {
public:
    using SuccessBlock = std::function<void(const std::string& code, const Json::Value& result, const std::string& message)>;
    using Block = std::function<void()>;

    static constexpr const char* kChallengePath = "api/auth/user.geetest_str";
    static constexpr double kTimeoutSeconds = 15;
    static constexpr size_t kCaptchaIdLength = 32;

    explicit KXGTVerify(Block netFailed);
    static std::shared_ptr<KXGTVerify> initWithNetFailed(Block netFailed);

    // The challenge address is the main API client's base address + "/" + kChallengePath.
    void requestGTestShowView(const std::shared_ptr<ui::View>& view, SuccessBlock gtSecond, Block gtClosed,
                              Block gtFailed);
    // The flow: loading overlay on the view, the challenge fetch, then the captcha view, a
    // failure (no usable challenge) or a network failure. Every block may be empty.
    void requestGTestUrlString(const std::string& url, const std::shared_ptr<ui::View>& view, SuccessBlock gtSecond,
                               Block gtClosed, Block gtFailed);
    void closeGTViewIfIsOpen();
    // The client, configured and delegated to this flow on first use.
    ext::Captcha& gtManager();

    // The reply's `success` as an integer: numbers as they are, texts by their leading digits.
    static long long successValue(const Json::Value& success);

    void captchaNetworkError(const std::string& reason) override;

private:
    void onChallenge(const ext::CaptchaChallenge& challenge, SuccessBlock gtSecond, Block gtClosed, Block gtFailed);

    Block netFailedBlock_;
    std::weak_ptr<ui::View> showView_;
    bool configured_ = false;
};
