#pragma once
// Stand-in for the slide-captcha service's client: the same calls and results as the real
// one (a challenge fetched from the app's server, a captcha view that reports a code, a
// result dictionary and a message). The view (CaptchaView) is a window above the app's that
// a person solves with a drag; tests may slide in code instead. It records what it fetched
// and showed.
//
// The challenge fetch is always asynchronous: the report or the network error comes later
// on the main loop, never inside the call.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

namespace io {
class HttpClient;
}
namespace base {
class RunLoop;
}

namespace ext {

class CaptchaView;

class CaptchaDelegate {
public:
    virtual ~CaptchaDelegate() = default;
    // The challenge could not be fetched or read (transport error, HTTP status other than
    // 200, a body that is not a JSON object, a time-out).
    virtual void captchaNetworkError(const std::string& /*reason*/) {}
};

struct CaptchaOptions {
    bool debugMode = true;
    bool httpsEnabled = true;
    std::string language = "en";
    bool defaultActivityIndicator = false;
    bool frameShadow = true;
    // Background behind the captcha view: red, green, blue (0-255) and alpha.
    double backgroundRed = 0, backgroundGreen = 0, backgroundBlue = 0, backgroundAlpha = 0;
};

// What the challenge reply held (keys "gt", "challenge", "success", taken as they came).
struct CaptchaChallenge {
    std::string gt;
    std::string challenge;
    Json::Value success;
};

class Captcha {
public:
    using Report = std::function<void(const CaptchaChallenge&)>;
    // code ("1" = solved), result {geetest_challenge, geetest_seccode, geetest_validate}, message.
    using FinishHandler = std::function<void(const std::string& code, const Json::Value& result, const std::string& message)>;
    using CloseHandler = std::function<void()>;

    static Captcha& shared();

    void setDelegate(std::weak_ptr<CaptchaDelegate> delegate);
    std::shared_ptr<CaptchaDelegate> delegate() const { return delegate_.lock(); }
    CaptchaOptions options;

    // GET of the address; the report (or the delegate's network error) comes on the main loop.
    void fetchChallenge(const std::string& url, double timeoutSeconds, Report report);
    // Opens the captcha view for the last challenge fetched. Only the last handlers are kept.
    void openCaptchaView(bool animated, FinishHandler finish, CloseHandler close);
    void closeCaptchaView();
    bool isViewOpen() const { return viewOpen_; }
    // The view while one was opened (its window is shown while the captcha is open).
    CaptchaView* view() const { return view_.get(); }

    // --- for tests ---
    // The user slides: code "1" solves (the view closes itself, the result is built from the
    // challenge unless one is given); any other code is a wrong slide (the view stays open).
    void slide(const std::string& code, const Json::Value& result = Json::Value(), const std::string& message = "");
    // The user closes the view with its close button.
    void userClose();
    // Addresses fetched, oldest first.
    const std::vector<std::string>& fetchedUrls() const { return fetched_; }
    // Challenges the view was opened with, oldest first.
    const std::vector<CaptchaChallenge>& shownChallenges() const { return shown_; }
    // The result a solved slide of this challenge yields by default.
    static Json::Value resultFor(const std::string& challenge);
    // Drops handlers, delegate, records and the HTTP client (call before resetting the main loop).
    void reset();

private:
    Captcha();
    ~Captcha();
    io::HttpClient& client();
    void viewClosed();

    std::weak_ptr<CaptchaDelegate> delegate_;
    std::unique_ptr<io::HttpClient> client_;
    std::unique_ptr<CaptchaView> view_;
    base::RunLoop* clientLoop_ = nullptr;
    CaptchaChallenge last_;
    FinishHandler finish_;
    CloseHandler close_;
    bool viewOpen_ = false;
    std::vector<std::string> fetched_;
    std::vector<CaptchaChallenge> shown_;
};

}  // namespace ext
