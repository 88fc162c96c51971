#pragma once
// The sign-in page, always the root of a new popup: account name or phone and password
// behind the slide captcha (falling back to the server's image captcha for as long as the
// page is open once the captcha service gives no challenge), or QQ. A sign-in replaces the
// current user, saves it, posts KX_NOTIFICATION_USER_SIGN_IN and closes the popup.
#include <memory>
#include <string>

#include <json/value.h>

#include "account/KXPopupPage.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ext/QQAuth.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

struct KXUser;

// Posted after a QQ sign-in replaced the default avatar; user info {"avator": address}.
inline constexpr const char* kNotificationUpdateAvator = "updateAvator";

class KXLoginController : public KXPopupPage, public ui::TextFieldDelegate, public ext::QQAuthDelegate {
public:
    static std::shared_ptr<KXLoginController> create() { return std::make_shared<KXLoginController>(); }
    ~KXLoginController() override;

    void viewDidLoad() override;

    // Actions.
    void toRegister();
    void registerSuccceed();
    void goLogin();
    void veriedImg();
    void goQQLogin();
    bool textFieldShouldReturn(ui::TextField& field) override;

    // The solved slide captcha's report.
    void seconderyValidate(const std::string& code, const Json::Value& result, const std::string& message);

    // QQ sign-in service answers.
    void qqDidLogin() override;
    void qqDidNotLogin(bool cancelled) override;
    void qqDidNotNetWork() override;
    void qqGetUserInfoResponse(const Json::Value& profile) override;

    std::shared_ptr<ui::Label> hintLabel;
    std::shared_ptr<ui::TextField> accountTF;
    std::shared_ptr<ui::TextField> pwdTF;
    std::shared_ptr<ui::TextField> verifyCodeTF;
    std::shared_ptr<ui::ImageView> verifyCodeBtn;
    std::shared_ptr<ui::Button> loginBtn;
    std::shared_ptr<ui::Button> qqBtn;
    std::string veriftyCodeKey;
    std::shared_ptr<ext::QQAuth> oauth;
    // True: the next sign-in goes through the slide captcha. Cleared for good by its failure.
    bool isGTLogin = true;
    // The hidden picture that carries the QQ avatar to the upload (null before).
    std::shared_ptr<ui::ImageView> avatarLoader;

private:
    std::shared_ptr<KXLoginController> self() {
        return std::static_pointer_cast<KXLoginController>(shared_from_this());
    }
    void setupUI();
    void requestGTest();
    void normalLogin();
    // Stores the user of a password sign-in reply; false when the reply holds none.
    bool storePasswordSignIn(const Json::Value& reply);
    void signInWithoutUser();
    void dismissLater();
    void requestUserInfo();
    void uploadQQAvatar(const std::string& address, std::shared_ptr<KXUser> user);

    base::NotificationCenter::ObserverId registerObserver_ = 0;
};
