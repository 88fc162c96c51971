#pragma once
// The application delegate: launch (hot-patch service, window with the main controller,
// start-up parts in their fixed order, push service, launch ad), the korvel:// scheme and
// push payloads that open a room, and the life-cycle calls that save the state.
//
// Every start-up step is recorded in steps() under its name, in the order it ran:
//   hotPatch window silentSignIn statistics purchaseProducts issueReports shareServices
//   updateCheck reachability httpDns idleTimer statusBar keyProviderCheck
//   push.cancelLocalNotifications push.start push.registerRemote
// The launch ad is the home page's (through the browse hooks), shown when it first appears.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

namespace ui {
class AlertBase;
class Window;
}
class MainController;

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    // The steps that belong to other modules, replaceable so that tests can watch them
    // without the network. Empty members take the defaults: the CDN tool's HTTP-DNS request,
    // the key provider's update check, the purchase store's product request.
    struct Hooks {
        std::function<void()> httpDns;
        std::function<void()> keyProviderCheck;
        std::function<void()> initProducts;
    };
    enum class SilentSignIn { None, QQ, Password };

    // The room dialog of the scheme and of pushes.
    static constexpr const char* kRoomDialogTitle = "提示";
    static constexpr const char* kRoomDialogMessage = "是否进入直播间？";
    static constexpr const char* kRoomDialogConfirm = "进入";

    explicit AppDelegate(Hooks hooks = {});
    ~AppDelegate();

    // The launch handler. Returns true.
    bool didFinishLaunching();
    void initParts();
    // When signed in: with the stored QQ token and open id, else with account and password.
    // A reply counts only with code 0 and a data object holding a non-empty token; anything
    // else keeps the stored user.
    void autoSilentLogin();
    SilentSignIn silentSignInMode() const { return silentMode_; }
    // Runs once the silent sign-in has an outcome (true: a new user was taken), or at once
    // with false when none was tried.
    std::function<void(bool signedIn)> silentSignInFinished;

    // korvel://...?roomid=N: asks the user, then posts KX_NOTIFICATION_ENTERROOM {"roomId"}.
    // False for another scheme or an id that is not a plain decimal number (no dialog).
    bool openURL(const std::string& url);
    // A push payload with "roomid": the same dialog, then {"roomId", "isAlreadyInRoom"} when a
    // room is open. False when the payload names no acceptable room.
    bool didReceiveRemoteNotification(const Json::Value& payload);

    void applicationDidEnterBackground();
    void applicationWillTerminate();

    const std::vector<std::string>& steps() const { return steps_; }
    const std::shared_ptr<ui::Window>& window() const { return window_; }
    const std::shared_ptr<MainController>& mainController() const { return main_; }

private:
    void step(const std::string& name) { steps_.push_back(name); }
    void silentDone(bool signedIn);
    void signInSucceeded(const Json::Value& reply, SilentSignIn mode);
    void askToEnterRoom(const std::string& roomId, const std::string& message, bool fromPush);

    Hooks hooks_;
    std::vector<std::string> steps_;
    std::shared_ptr<ui::Window> window_;
    std::shared_ptr<MainController> main_;
    SilentSignIn silentMode_ = SilentSignIn::None;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
