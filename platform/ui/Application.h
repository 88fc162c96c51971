#pragma once
// The application object: status bar, orientation, external URLs and the life-cycle
// notifications (posted through base::NotificationCenter).
#include <string>
#include <vector>

namespace ui {

enum class StatusBarStyle { Default = 0, LightContent = 1 };
enum class StatusBarAnimation { None = 0, Fade = 1, Slide = 2 };
enum class InterfaceOrientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 4,
                                  LandscapeRight = 3 };
inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

extern const char* const kApplicationDidEnterBackground;
extern const char* const kApplicationWillEnterForeground;
extern const char* const kApplicationDidBecomeActive;
extern const char* const kApplicationWillResignActive;
extern const char* const kApplicationWillTerminate;
// userInfo {"orientation": the new value}
extern const char* const kApplicationWillChangeStatusBarOrientation;
extern const char* const kApplicationDidChangeStatusBarOrientation;

class Application {
public:
    static Application& shared();

    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden, StatusBarAnimation animation = StatusBarAnimation::None);
    StatusBarAnimation lastStatusBarAnimation() const { return lastStatusBarAnimation_; }
    StatusBarStyle statusBarStyle() const { return statusBarStyle_; }
    void setStatusBarStyle(StatusBarStyle s) { statusBarStyle_ = s; }
    InterfaceOrientation statusBarOrientation() const { return orientation_; }
    // Posts the will-change and did-change notifications.
    void setStatusBarOrientation(InterfaceOrientation o);
    bool idleTimerDisabled = false;

    // External URLs are only recorded: the kit opens nothing.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return opened_; }

    bool isActive() const { return active_; }
    // Drive the life cycle (tests, the shell's signal handling).
    void enterBackground();
    void becomeActive();
    void terminate();

    void reset();

private:
    bool statusBarHidden_ = false;
    StatusBarAnimation lastStatusBarAnimation_ = StatusBarAnimation::None;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    InterfaceOrientation orientation_ = InterfaceOrientation::LandscapeRight;
    std::vector<std::string> opened_;
    bool active_ = true;
};

}  // namespace ui
