#pragma once
// What the account pages need of the app's global state and of the popup they live in.
// The shell links this module, so it wires these hooks at start-up instead of the pages
// reaching it. Unwired (tests, tools), the pages keep the current user in this module and
// save it through KXUserStore, and they push, pop and dismiss through the UI kit's popup
// (or the presented controller above them).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/KXUser.h"

namespace ui {
class ViewController;
}

class KXAccountEnvironment {
public:
    using UserProvider = std::function<std::shared_ptr<KXUser>()>;
    using UserSetter = std::function<void(std::shared_ptr<KXUser>)>;
    using LoginSetter = std::function<void(bool)>;
    using Saver = std::function<void()>;
    // Answer true when the page was pushed (popped, dismissed); false lets the default try.
    using PagePusher = std::function<bool(ui::ViewController& from, std::shared_ptr<ui::ViewController> page)>;
    using PageAction = std::function<bool(ui::ViewController& page)>;

    // The current user (the global state's `user`); null when none.
    static void setUserProvider(UserProvider provider);
    static std::shared_ptr<KXUser> user();
    // Makes a user the current one (the global state's `setUser`).
    static void setUserSetter(UserSetter setter);
    static void setUser(std::shared_ptr<KXUser> user);
    // The global state's `setIsLogin`.
    static void setLoginSetter(LoginSetter setter);
    static void setIsLogin(bool isLogin);
    static bool isLogin();  // what the last setIsLogin said (unwired state only)
    // The global state's `saveData` (user and its secrets through the keychain).
    static void setSaver(Saver saver);
    static void saveData();

    // Pushes a page onto the popup that shows `from`, animated.
    static void setPagePusher(PagePusher pusher);
    static bool pushPage(ui::ViewController& from, std::shared_ptr<ui::ViewController> page);
    // Pops `page` off its popup's stack, animated.
    static void setPagePopper(PageAction popper);
    static bool popPage(ui::ViewController& page);
    // Closes the whole popup that shows `page`.
    static void setPopupDismisser(PageAction dismisser);
    static bool dismissPopup(ui::ViewController& page);

    // Signs out on this device: a new empty user keeping only the old account name, signed
    // out, saved, then KX_NOTIFICATION_USER_SIGN_OUT (the global state's `resetUserData`).
    using SignOut = std::function<void()>;
    static void setSignOut(SignOut signOut);
    static void signOutLocally();

    // Pages of modules above this one that the account pages open; unwired (or null), a
    // plain placeholder page with the title.
    using PageFactory = std::function<std::shared_ptr<ui::ViewController>()>;
    static void setBarrageSettingsFactory(PageFactory factory);
    static std::shared_ptr<ui::ViewController> barrageSettingsPage();

    // Where a new avatar picture comes from. The picker calls `done` once, on the main
    // loop, with the picture's bytes, or with nothing when the user cancelled or there is
    // no such source. Unwired: no camera, and the album is the picture files of
    // photoDirectory().
    enum class PictureSource { Camera, Album };
    using PictureDone = std::function<void(std::optional<std::vector<uint8_t>> bytes)>;
    using PicturePicker = std::function<void(ui::ViewController& from, PictureSource source, PictureDone done)>;
    static void setPicturePicker(PicturePicker picker);
    // False when nothing can answer for that source (the page tells the user).
    static bool pickPicture(ui::ViewController& from, PictureSource source, PictureDone done);
    // Setting "account.photoDir", else the documents folder + "/Pictures".
    static std::string photoDirectory();

    // The service's telephone number the voice code comes from (setting "account.servicePhone").
    static std::string servicePhone();
    // The support QQ group named in the feedback placeholder (setting "account.supportQQGroup").
    static std::string supportQQGroup();
    // The app's store identifier for "评价我们" (setting "account.appStoreId").
    static std::string appStoreId();

    // The QQ app id (setting "share.qqAppId") and the start of the service's default
    // avatar address (setting "hosts.picture", else the API host, + "/avatar/00/000/0_0000000000").
    static std::string qqAppId();
    static std::string defaultAvatarPrefix();

    // Where the account pages' resources are ("privacy-frame.html", "phoneCode.plist"):
    // setting "account.resourceDir", else base::resourceDir("account/resources") (source
    // tree, beside the executable, or its install prefix).
    static std::string resourcePath(const std::string& name);

    // Unwires every hook and forgets the module's own user.
    static void reset();
};
