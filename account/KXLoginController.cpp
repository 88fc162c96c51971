/*
 * Signs a user in by password or through QQ, stores the result in KXAccountEnvironment and tells
 * other pages with KX_NOTIFICATION_USER_SIGN_IN. A password sign-in first goes through the slide
 * captcha of KXGTVerify; if no usable challenge comes, isGTLogin turns false and the page falls
 * back to a picture code. The QQ path runs as a chain: authorize, server sign-in, user refresh, QQ
 * profile, avatar upload. Closures held by the page's own controls use weak pointers, while
 * running requests hold the page strongly until they answer.
 */
#include "account/KXLoginController.h"

#include "account/KXAccountEnvironment.h"
#include "account/KXAccountUI.h"
#include "account/KXGTVerify.h"
#include "account/KXPhoneRegisterViewController.h"
#include "account/KXUser.h"
#include "app/net/HttpTool.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {

constexpr const char* kCheckNetwork = "请检查网络";
// Seconds between clearing the overlay and raising the alert when the server refuses a password
// sign-in.
constexpr double kRefusedAlertDelay = 0.25;

// Base64 broken into lines of 64 characters, as the avatar upload has always sent it.
std::string base64Lines(const std::string& bytes) {
    std::string flat = CommonFunc::base64Encode(bytes);
    std::string out;
    // The break is written before each line except the first, so the text does not end in one. 132
    // characters give lines of 64, 64 and 4 with two breaks; empty input gives an empty text.
    for (size_t i = 0; i < flat.size(); i += 64) {
        if (i) out += "\r\n";
        out += flat.substr(i, 64);
    }
    return out;
}

// The search resumes where the erased part stood, so "a-normal-normal" becomes "a". part must not
// be empty: an empty text is found at every position and erases nothing, so the loop would not
// end.
std::string removeAll(std::string text, const std::string& part) {
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

}  // namespace

// The observer is registered in viewDidLoad, so a page that was never loaded has nothing to
// remove.
KXLoginController::~KXLoginController() {
    if (registerObserver_) base::NotificationCenter::defaultCenter().removeObserver(registerObserver_);
}

void KXLoginController::viewDidLoad() {
    KXPopupPage::viewDidLoad();
    setTitle("登录");
    // The button and the observer live as long as the page keeps them; a strong pointer in their
    // closures would keep the page from being destroyed, and its destructor is what removes the
    // observer.
    std::weak_ptr<KXLoginController> weak = self();
    navigationItem().title = "登录";
    navigationItem().rightBarButtonItem = ui::BarButtonItem::withTitle("注册账号", [weak] {
        if (auto s = weak.lock()) s->toRegister();
    });
    // Each loaded page starts with the slide captcha. Only the failure block in requestGTest
    // switches this off, and nothing in this class's code shown in that flow switches it back.
    isGTLogin = true;
    view()->setBackgroundColor(KXAccountUI::pageBackground());
    setupUI();
    // Must follow setupUI, which creates the picture view. The picture and its key are loaded
    // while the view is still hidden, so the fallback can be used as soon as it appears.
    veriedImg();
    registerObserver_ = base::NotificationCenter::defaultCenter().addObserver(
        KX_NOTIFICATION_USER_REGISETER_SUCCEED, [weak](const base::Notification&) {
            if (auto s = weak.lock()) s->registerSuccceed();
        });
}

// The controls form one vertical chain, each pinned to the bottom of the one above. The login
// button hangs below the picture-code field even while that field is hidden, so revealing the
// fallback does not move the rest of the page.
void KXLoginController::setupUI() {
    auto* box = containerView.get();
    std::weak_ptr<KXLoginController> weak = self();

    hintLabel = ui::Label::create();
    hintLabel->setText("登录后可发送弹幕，订阅主播，赠送礼物");
    hintLabel->setFont(ui::Font::system(12));
    hintLabel->setTextColor(ui::Color::gray());
    hintLabel->setTextAlignment(ui::TextAlignment::Center);
    box->addSubview(hintLabel);
    ui::make(hintLabel).top().equalTo(box).offset(30);
    ui::make(hintLabel).centerX().equalTo(box);

    accountTF = KXAccountUI::makeInputField("请输入您的账号/手机号");
    accountTF->keyboardType = ui::KeyboardType::ASCIICapable;
    accountTF->autocorrection = false;
    accountTF->autocapitalization = false;
    accountTF->clearButtonMode = ui::ViewMode::WhileEditing;
    // A stored user's account is filled in, so that a returning user need only type the password.
    if (auto user = KXAccountEnvironment::user()) accountTF->setText(user->account);
    box->addSubview(accountTF);
    ui::make(accountTF).top().equalTo(ui::bottomOf(hintLabel)).offset(10);
    ui::make(accountTF).centerX().equalTo(box);
    ui::make(accountTF).width().equalTo(ui::widthOf(box)).multipliedBy(0.9);
    ui::make(accountTF).height().equalTo(44);

    auto divider = ui::View::create();
    divider->setBackgroundColor(KXAccountUI::pageBackground());
    box->addSubview(divider);
    ui::make(divider).top().equalTo(ui::bottomOf(accountTF));
    ui::make(divider).centerX().equalTo(box);
    ui::make(divider).width().equalTo(ui::widthOf(accountTF));
    ui::make(divider).height().equalTo(0.5);

    pwdTF = KXAccountUI::makeInputField("请输入您的密码");
    pwdTF->secureTextEntry = true;
    pwdTF->clearButtonMode = ui::ViewMode::WhileEditing;
    box->addSubview(pwdTF);
    ui::make(pwdTF).top().equalTo(ui::bottomOf(divider));
    ui::make(pwdTF).centerX().equalTo(box);
    ui::make(pwdTF).width().height().equalTo(accountTF);

    verifyCodeTF = ui::TextField::create();
    verifyCodeTF->placeholder = "请输入验证码";
    verifyCodeTF->textAlignment = ui::TextAlignment::Center;
    verifyCodeTF->layer().cornerRadius = 5;
    verifyCodeTF->setBackgroundColor(ui::Color::whiteColor());
    verifyCodeTF->clearButtonMode = ui::ViewMode::WhileEditing;
    verifyCodeTF->returnKeyType = ui::ReturnKeyType::Done;
    // Return in this field submits the form, which is why it needs the page as its delegate; see
    // textFieldShouldReturn.
    verifyCodeTF->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self()));
    verifyCodeTF->setHidden(true);
    box->addSubview(verifyCodeTF);
    ui::make(verifyCodeTF).top().equalTo(ui::bottomOf(pwdTF)).offset(10);
    ui::make(verifyCodeTF).left().equalTo(ui::leftOf(pwdTF));
    // In a box 400 wide the password field spans 20 to 380. The code field takes 260 of that, up
    // to 280, and after the gap of 10 the picture fills 290 to 380, which makes it 90 wide.
    ui::make(verifyCodeTF).width().equalTo(ui::widthOf(box)).multipliedBy(0.65);
    ui::make(verifyCodeTF).height().equalTo(44);

    verifyCodeBtn = ui::ImageView::create();
    verifyCodeBtn->setImage(ui::Image::named("code.jpg"));
    verifyCodeBtn->setUserInteractionEnabled(true);
    verifyCodeBtn->setHidden(true);
    // Tapping the picture fetches another one, for a code the user cannot read.
    verifyCodeBtn->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto s = weak.lock()) s->veriedImg();
    }));
    box->addSubview(verifyCodeBtn);
    ui::make(verifyCodeBtn).left().equalTo(ui::rightOf(verifyCodeTF)).offset(10);
    ui::make(verifyCodeBtn).right().equalTo(ui::rightOf(pwdTF));
    ui::make(verifyCodeBtn).top().height().equalTo(verifyCodeTF);

    loginBtn = KXAccountUI::makePrimaryButton("登录");
    loginBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->goLogin();
    });
    box->addSubview(loginBtn);
    ui::make(loginBtn).top().equalTo(ui::bottomOf(verifyCodeTF)).offset(10);
    ui::make(loginBtn).centerX().equalTo(box);
    ui::make(loginBtn).width().height().equalTo(accountTF);

    auto otherLabel = ui::Label::create();
    otherLabel->setText("其他方式登录");
    otherLabel->setFont(ui::Font::system(12));
    otherLabel->setTextColor(ui::Color::gray());
    box->addSubview(otherLabel);
    ui::make(otherLabel).top().equalTo(ui::bottomOf(loginBtn)).offset(30);
    ui::make(otherLabel).centerX().equalTo(box);

    qqBtn = ui::Button::create(ui::ButtonType::Custom);
    qqBtn->setImage(ui::Image::named("ic_qq"));
    qqBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->goQQLogin();
    });
    box->addSubview(qqBtn);
    ui::make(qqBtn).top().equalTo(ui::bottomOf(otherLabel)).offset(10);
    ui::make(qqBtn).centerX().equalTo(box);
    ui::make(qqBtn).width().height().equalTo(50);

    auto qqLabel = ui::Label::create();
    qqLabel->setText("QQ登录");
    qqLabel->setFont(ui::Font::system(14));
    box->addSubview(qqLabel);
    ui::make(qqLabel).top().equalTo(ui::bottomOf(qqBtn)).offset(5);
    ui::make(qqLabel).centerX().equalTo(box);
}

void KXLoginController::toRegister() { KXAccountEnvironment::pushPage(*this, KXPhoneRegisterViewController::create()); }

// Closes the popup at once. It serves both the registration notification and normalLogin, which
// queues it through dispatchMain.
void KXLoginController::registerSuccceed() { KXAccountEnvironment::dismissPopup(*this); }

bool KXLoginController::textFieldShouldReturn(ui::TextField& field) {
    // Fields are told apart by address, so Return in a field other than the code field submits
    // nothing.
    if (&field == verifyCodeTF.get()) {
        goLogin();
        field.resignFirstResponder();
    }
    return true;
}

// --- password sign-in

void KXLoginController::goLogin() {
    view()->endEditing(true);
    if (accountTF->text().empty()) {
        CommonFunc::showMessage("请输入账号", containerView);
        return;
    }
    if (pwdTF->text().empty()) {
        CommonFunc::showMessage("请输入密码", containerView);
        return;
    }
    if (isGTLogin) {
        requestGTest();
    } else {
        normalLogin();
    }
}

void KXLoginController::requestGTest() {
    std::weak_ptr<KXLoginController> weak = self();
    // The flow object is a local variable; the callbacks it hands to the captcha client keep it
    // alive after this method returns. The empty block means a captcha network error just closes
    // the captcha and clears the overlay, leaving isGTLogin true so that the next tap tries the
    // slide again.
    auto verify = KXGTVerify::initWithNetFailed([] {});
    verify->requestGTestShowView(
        containerView,
        [weak](const std::string& code, const Json::Value& result, const std::string& message) {
            if (auto s = weak.lock()) s->seconderyValidate(code, result, message);
        },
        nullptr,
        [weak] {
            auto s = weak.lock();
            if (!s) return;
            // Set before the queued work runs, so the next goLogin takes normalLogin. The controls
            // are revealed in a separate main-queue step, which looks the page up again because it
            // may be gone by then.
            s->isGTLogin = false;
            base::dispatchMain([weak] {
                auto page = weak.lock();
                if (!page) return;
                CommonFunc::showMessage("请输入验证码", page->containerView);
                page->verifyCodeBtn->setHidden(false);
                page->verifyCodeTF->setHidden(false);
            });
        });
}

// Takes the solved captcha's result and sends its three geetest values along with the account and
// password. Without a code or a result object there is nothing to send, so no request is made.
void KXLoginController::seconderyValidate(const std::string& code, const Json::Value& result,
                                          const std::string& /*message*/) {
    if (code.empty() || !result.isObject()) return;
    if (code == "1") {
        // The strong pointer keeps the page alive until the reply comes, because the handlers use
        // its views and its storing methods.
        auto page = self();
        UserTool::loginWithAccount(
            accountTF->text(), pwdTF->text(), KXSafe::stringFor(result, "geetest_challenge"),
            KXSafe::stringFor(result, "geetest_seccode"), KXSafe::stringFor(result, "geetest_validate"),
            [page](const Json::Value& reply) {
                if (page->storePasswordSignIn(reply)) {
                    page->dismissLater();
                } else {
                    page->signInWithoutUser();
                }
            },
            [page](const Json::Value& reply) {
                CommonFunc::clearAllMessages(page->containerView);
                std::string message = KXSafe::stringFor(reply, "message");
                // Only the message text is captured, so the delayed alert does not depend on the
                // page still existing.
                base::dispatchAfter(kRefusedAlertDelay, [message] { CommonFunc::showAlert(message); });
            },
            [page](const NetError&) {
                CommonFunc::clearAllMessages(page->containerView);
                CommonFunc::showMessage(kCheckNetwork, page->view());
            });
    }
    // Removes the loading overlay that KXGTVerify put on containerView, since its success path
    // leaves it there. This runs right after the request is started, not when the reply comes.
    CommonFunc::clearAllMessages(containerView);
}

// The fallback sign-in. The typed code is sent with veriftyCodeKey, the key that veriedImg stored
// for the picture, so the two must belong to the same picture.
void KXLoginController::normalLogin() {
    if (verifyCodeTF->text().empty()) {
        CommonFunc::showMessage("请输入验证码", containerView);
        return;
    }
    CommonFunc::showLoadingMessage("正在登录...", containerView);
    auto page = self();
    UserTool::loginWithAccount(
        accountTF->text(), pwdTF->text(), veriftyCodeKey, verifyCodeTF->text(), false,
        [page](const Json::Value& reply) {
            // A successful reply may still lack a user. Only a stored sign-in goes on to close the
            // page; otherwise the user gets a message and can try again.
            if (!page->storePasswordSignIn(reply)) return page->signInWithoutUser();
            std::weak_ptr<KXLoginController> weak = page;
            base::dispatchMain([weak] {
                if (auto s = weak.lock()) s->registerSuccceed();
            });
        },
        [page](const Json::Value& reply) {
            CommonFunc::clearAllMessages(page->containerView);
            std::string message = KXSafe::stringFor(reply, "message");
            base::dispatchAfter(kRefusedAlertDelay, [message] { CommonFunc::showAlert(message); });
            // After a refusal the picture, its key and the typed text are all renewed, so the next
            // try starts from a fresh code. A network error leaves them as they are.
            page->veriedImg();
            std::weak_ptr<KXLoginController> weak = page;
            base::dispatchMain([weak] {
                if (auto s = weak.lock()) s->verifyCodeTF->setText("");
            });
        },
        [page](const NetError&) {
            CommonFunc::clearAllMessages(page->containerView);
            CommonFunc::showMessage(kCheckNetwork, page->containerView);
        });
}

// Shared by both password paths. It returns false before changing any state, so callers can treat
// that as a failed sign-in; on true the user is set, the notification is posted and the overlay is
// cleared, and closing the page is left to the caller.
bool KXLoginController::storePasswordSignIn(const Json::Value& reply) {
    // A reply without a signed-in user (no data, no token) is not a sign-in.
    if (!UserTool::isSignInReply(reply)) return false;
    auto user = KXUser::fromJson(KXSafe::dictFor(reply, "data"));
    KXAccountEnvironment::setUser(user);
    KXAccountEnvironment::setIsLogin(true);
    // A password sign-in has no QQ credentials, so both fields are blanked before saveData,
    // whereas qqDidLogin fills them in.
    user->accessToken.clear();
    user->openId.clear();
    KXAccountEnvironment::saveData();
    // Posted after the user and the login flag are set, so that observers which read the account
    // state find the new user.
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_IN);
    CommonFunc::clearAllMessages(containerView);
    return true;
}

// For a reply that counted as success but carried no signed-in user. It shows the same text as a
// network error and leaves the page open.
void KXLoginController::signInWithoutUser() {
    CommonFunc::clearAllMessages(containerView);
    CommonFunc::showMessage(kCheckNetwork, containerView);
}

// The close is queued instead of done inside the reply handler, and the weak pointer makes it do
// nothing if the page has gone in the meantime.
void KXLoginController::dismissLater() {
    std::weak_ptr<KXLoginController> weak = self();
    base::dispatchMain([weak] {
        if (auto s = weak.lock()) KXAccountEnvironment::dismissPopup(*s);
    });
}

// --- image captcha

void KXLoginController::veriedImg() {
    auto page = self();
    KXAccountUI::loadCaptchaPicture(verifyCodeBtn, containerView,
                                    [page](const std::string& key) { page->veriftyCodeKey = key; });
}

// --- QQ

void KXLoginController::goQQLogin() {
    oauth = ext::QQAuth::create(KXAccountEnvironment::qqAppId(), std::static_pointer_cast<ext::QQAuthDelegate>(self()));
    oauth->authorize({"get_user_info", "get_simple_userinfo"}, false);
}

void KXLoginController::qqDidNotLogin(bool /*cancelled*/) { CommonFunc::showMessage("登录失败", containerView); }

void KXLoginController::qqDidNotNetWork() { CommonFunc::showMessage("网络差，请稍后重试", containerView); }

void KXLoginController::qqDidLogin() {
    if (!oauth) return;
    CommonFunc::showLoadingMessage("正在登录...", containerView);
    auto page = self();
    // Copied now, because another tap on the QQ button would replace oauth before the reply
    // arrives; the stored user must get the credentials that this request was made with.
    std::string accessToken = oauth->accessToken();
    std::string openId = oauth->openId();
    UserTool::qqLoginWithToken(
        accessToken, openId,
        [page, accessToken, openId](const Json::Value& reply) {
            CommonFunc::clearAllMessages(page->containerView);
            if (!UserTool::isSignInReply(reply)) return page->signInWithoutUser();
            auto user = KXUser::fromJson(KXSafe::dictFor(reply, "data"));
            KXAccountEnvironment::setUser(user);
            // The credentials come from the QQ client rather than from the reply, so they are put
            // on the user by hand, before saveData.
            user->accessToken = accessToken;
            user->openId = openId;
            KXAccountEnvironment::setIsLogin(true);
            KXAccountEnvironment::saveData();
            // The sign-in notification is not posted here. requestUserInfo posts it if the refresh
            // fails; otherwise qqGetUserInfoResponse posts it at the end of the chain.
            page->requestUserInfo();
        },
        [page](const Json::Value& reply) {
            CommonFunc::clearAllMessages(page->containerView);
            CommonFunc::showMessage(KXSafe::stringFor(reply, "message"), page->containerView);
        },
        [page](const NetError&) {
            CommonFunc::clearAllMessages(page->containerView);
            CommonFunc::showMessage(kCheckNetwork, page->containerView);
        });
}

void KXLoginController::requestUserInfo() {
    auto page = self();
    // The user is signed in and stored whatever the refresh gives, so the other pages hear of
    // it even when the refresh fails (the page then stays open with the message).
    auto signedInAnyway = [] { base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_IN); };
    UserTool::getUserInfo(
        [page](const Json::Value& reply) {
            auto info = KXUser::fromJson(KXSafe::dictFor(reply, "data"));
            // Only these three fields are copied. Replacing the whole user with info would lose
            // the token and open id that qqDidLogin set by hand.
            if (auto user = KXAccountEnvironment::user()) {
                user->slevel = info->slevel;
                user->bindEmail = info->bindEmail;
                user->bindMobile = info->bindMobile;
            }
            KXAccountEnvironment::saveData();
            // The next link of the chain: the profile comes back through qqGetUserInfoResponse,
            // which announces the sign-in and closes the page.
            if (page->oauth) page->oauth->getUserInfo();
        },
        [page, signedInAnyway](const Json::Value& reply) {
            CommonFunc::showMessage(KXSafe::stringFor(reply, "message"), page->containerView);
            signedInAnyway();
        },
        [page, signedInAnyway](const NetError&) {
            CommonFunc::showMessage(kCheckNetwork, page->containerView);
            signedInAnyway();
        });
}

void KXLoginController::qqGetUserInfoResponse(const Json::Value& profile) {
    auto user = KXAccountEnvironment::user();
    std::string prefix = KXAccountEnvironment::defaultAvatarPrefix();
    // True when the avatar address starts with the default prefix, so a picture the user has
    // chosen is not replaced by the QQ one. An avatar shorter than the prefix does not match, and
    // compare from position 0 accepts an empty avatar.
    if (user && user->avatar.compare(0, prefix.size(), prefix) == 0) {
        std::string address = KXSafe::stringFor(profile, "figureurl_qq_2");
        Json::Value info(Json::objectValue);
        info["avator"] = address;
        // Observers get the QQ address straight away, without waiting for the download and upload
        // that follow.
        base::NotificationCenter::defaultCenter().post(kNotificationUpdateAvator, info);
        uploadQQAvatar(address, user);
    }
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_IN);
    // The page closes without waiting for the avatar, so the upload must be able to finish without
    // it.
    dismissLater();
}

// Downloads the QQ picture and sends it on as the user's avatar. The two download handlers hold
// different things: the image view weakly, since it goes away with the page, and the user
// strongly, so the new address can still be stored after the page has closed.
void KXLoginController::uploadQQAvatar(const std::string& address, std::shared_ptr<KXUser> user) {
    avatarLoader = ui::ImageView::create({0, 0, 200, 200});
    avatarLoader->setHidden(true);
    view()->addSubview(avatarLoader);
    std::weak_ptr<ui::ImageView> loader = avatarLoader;
    HttpTool::downloadImage(
        address, nullptr,
        [loader](std::shared_ptr<ui::Image> image, bool) {
            if (auto l = loader.lock()) l->setImage(std::move(image));
        },
        [user](std::shared_ptr<ui::Image> image) {
            // The picture's bytes as downloaded (the profile picture is a JPEG already).
            if (!image || image->data().empty()) return;
            std::string bytes(image->data().begin(), image->data().end());
            // No handlers are given for a refusal or a network error, so in those cases the user's
            // avatar stays as it was and no message appears.
            UserTool::uploadAvatar(
                base64Lines(bytes),
                [user](const Json::Value& urls) {
                    // The reply is expected to be a list of addresses, of which the first is used;
                    // an empty list or another type changes nothing. Removing "-normal" turns
                    // "a-normal.jpg" into "a.jpg".
                    if (urls.isArray() && !urls.empty() && urls[0].isString())
                        user->avatar = removeAll(urls[0].asString(), "-normal");
                },
                nullptr, nullptr);
        });
}
