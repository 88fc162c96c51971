/*
 * Keeps the process-wide application state and announces changes to it through the default
 * notification center. State changes that match the current value post nothing for orientation and
 * activity.
 */
#include "platform/ui/Application.h"

#include "platform/base/NotificationCenter.h"

namespace ui {

const char* const kApplicationDidEnterBackground = "ui.applicationDidEnterBackground";
const char* const kApplicationWillEnterForeground = "ui.applicationWillEnterForeground";
const char* const kApplicationDidBecomeActive = "ui.applicationDidBecomeActive";
const char* const kApplicationWillResignActive = "ui.applicationWillResignActive";
const char* const kApplicationWillTerminate = "ui.applicationWillTerminate";
const char* const kApplicationWillChangeStatusBarOrientation = "ui.applicationWillChangeStatusBarOrientation";
const char* const kApplicationDidChangeStatusBarOrientation = "ui.applicationDidChangeStatusBarOrientation";

Application& Application::shared() {
    static Application a;
    return a;
}

void Application::setStatusBarHidden(bool hidden, StatusBarAnimation animation) {
    statusBarHidden_ = hidden;
    lastStatusBarAnimation_ = animation;
}

void Application::setStatusBarOrientation(InterfaceOrientation o) {
    if (o == orientation_) return;
    Json::Value info;
    info["orientation"] = (int)o;
    // Observers of this first notice still read the old orientation from the application and find
    // the new one in info; those of the second see it in both.
    base::NotificationCenter::defaultCenter().post(kApplicationWillChangeStatusBarOrientation, info);
    orientation_ = o;
    base::NotificationCenter::defaultCenter().post(kApplicationDidChangeStatusBarOrientation, info);
}

// Only records the URL and reports success; an empty one is refused and not recorded.
bool Application::openURL(const std::string& url) {
    if (url.empty()) return false;
    opened_.push_back(url);
    return true;
}

void Application::enterBackground() {
    if (!active_) return;
    // Cleared before either notice, so observers already see the application as inactive, and a
    // repeated call posts nothing.
    active_ = false;
    base::NotificationCenter::defaultCenter().post(kApplicationWillResignActive);
    base::NotificationCenter::defaultCenter().post(kApplicationDidEnterBackground);
}

void Application::becomeActive() {
    if (active_) return;
    active_ = true;
    base::NotificationCenter::defaultCenter().post(kApplicationWillEnterForeground);
    base::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActive);
}

void Application::terminate() { base::NotificationCenter::defaultCenter().post(kApplicationWillTerminate); }

// Assigns over the existing object, so references from shared() stay valid; observers get no
// notice.
void Application::reset() { *this = Application(); }

}  // namespace ui
