#include "platform/ext/Captcha.h"

#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ext/CaptchaView.h"
#include "platform/ui/Window.h"
#include "platform/io/HttpClient.h"

namespace ext {

// The view's window unregisters itself when the shared client goes at exit: the list of
// windows is made first, so it outlives this.
Captcha::Captcha() { (void)ui::Window::allWindows(); }
Captcha::~Captcha() = default;

Captcha& Captcha::shared() {
    static Captcha captcha;
    return captcha;
}

void Captcha::setDelegate(std::weak_ptr<CaptchaDelegate> delegate) { delegate_ = std::move(delegate); }

io::HttpClient& Captcha::client() {
    // The client belongs to one loop; tests replace the main loop between cases.
    if (!client_ || clientLoop_ != &base::RunLoop::main()) {
        client_ = std::make_unique<io::HttpClient>(base::RunLoop::main());
        clientLoop_ = &base::RunLoop::main();
    }
    return *client_;
}

void Captcha::fetchChallenge(const std::string& url, double timeoutSeconds, Report report) {
    fetched_.push_back(url);
    io::HttpRequest request = io::HttpRequest::get(url);
    request.timeoutSeconds = timeoutSeconds;
    auto fail = [this](const std::string& reason) {
        base::log(base::LogLevel::Warning, "captcha: challenge not available: " + reason);
        if (auto d = delegate_.lock()) d->captchaNetworkError(reason);
    };
    client().send(std::move(request), [this, report = std::move(report), fail](const io::HttpResponse& response) {
        if (!response.ok()) return fail(response.error.message.empty() ? "transport error" : response.error.message);
        if (response.status != 200) return fail("HTTP status " + std::to_string(response.status));
        Json::Value body;
        if (!response.json(body) || !body.isObject()) return fail("reply is not a JSON object");
        CaptchaChallenge challenge;
        challenge.gt = body["gt"].isString() ? body["gt"].asString() : "";
        challenge.challenge = body["challenge"].isString() ? body["challenge"].asString() : "";
        challenge.success = body["success"];
        last_ = challenge;
        if (report) report(challenge);
    });
}

void Captcha::openCaptchaView(bool /*animated*/, FinishHandler finish, CloseHandler close) {
    finish_ = std::move(finish);
    close_ = std::move(close);
    viewOpen_ = true;
    shown_.push_back(last_);
    if (!view_) {
        view_ = std::make_unique<CaptchaView>();
        view_->onSlide = [this](bool solved) { slide(solved ? "1" : "0"); };
        view_->onClose = [this] { userClose(); };
    }
    view_->show(last_.challenge, options);
}

void Captcha::viewClosed() {
    viewOpen_ = false;
    if (view_) view_->hide();
}

void Captcha::closeCaptchaView() { viewClosed(); }

Json::Value Captcha::resultFor(const std::string& challenge) {
    Json::Value result(Json::objectValue);
    result["geetest_challenge"] = challenge;
    result["geetest_validate"] = "validate-" + challenge;
    result["geetest_seccode"] = "validate-" + challenge + "|jordan";
    return result;
}

void Captcha::slide(const std::string& code, const Json::Value& result, const std::string& message) {
    if (!viewOpen_) return;
    Json::Value answer = result.isNull() && code == "1" ? resultFor(last_.challenge) : result;
    if (code == "1") viewClosed();
    // The handler may start another captcha, which replaces the handlers.
    auto finish = finish_;
    if (finish) finish(code, answer, message);
}

void Captcha::userClose() {
    if (!viewOpen_) return;
    viewClosed();
    auto close = close_;
    if (close) close();
}

void Captcha::reset() {
    delegate_.reset();
    client_.reset();
    clientLoop_ = nullptr;
    last_ = {};
    finish_ = nullptr;
    close_ = nullptr;
    viewOpen_ = false;
    view_.reset();
    fetched_.clear();
    shown_.clear();
    options = {};
}

}  // namespace ext
