#include "account/KXLoginController.h"

#include "AccountPagesFixture.h"
#include "account/KXPhoneRegisterViewController.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXNotifications.h"
#include "platform/ui/NavigationItem.h"

namespace {

constexpr const char* kLogin = "api/auth/user.login";
constexpr const char* kCaptchaPicture = "api/auth/user.captcha";
constexpr const char* kChallenge = "api/auth/user.geetest_str";

class KXLoginControllerTest : public AccountPagesTest {
protected:
    std::shared_ptr<KXLoginController> page;

    void openPage() {
        page = KXLoginController::create();
        open(page);
        // The first image captcha is loaded as the page opens.
        ASSERT_TRUE(waitFor([&] { return page->veriftyCodeKey == "key-1"; }));
    }
    void fill(const std::string& account, const std::string& password) {
        page->accountTF->setText(account);
        page->pwdTF->setText(password);
    }
    void press() {
        ASSERT_TRUE(ui::test::tap(page->loginBtn));
        ui::test::runUntilIdle();
    }
    // Presses "登录" and waits for the slide captcha to open.
    void pressUntilCaptcha() {
        press();
        ASSERT_TRUE(waitFor([] { return ext::Captcha::shared().isViewOpen(); }));
    }
    void captchaServiceRefuses() {
        Json::Value body;
        body["success"] = 0;
        api().setReply(kChallenge, body);
    }
};

TEST_F(KXLoginControllerTest, ChecksOnlyThatBothFieldsHoldTextAndSendsThemAsTyped) {
    openPage();
    struct Case {
        std::string account, password, message;
    };
    const Case cases[] = {
        {"", "", "请输入账号"},
        {"", "secret", "请输入账号"},
        {"demo", "", "请输入密码"},
        // No other check: a phone number, a one-character password, spaces all pass.
        {"13800000000", "1", ""},
        {" demo ", " pw ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account + "/" + c.password);
        ext::Captcha::shared().reset();
        ui::test::clearOverlays();
        fill(c.account, c.password);
        size_t fetches = api().requestCount(kChallenge);
        press();
        if (!c.message.empty()) {
            settle();
            EXPECT_EQ(lastMessage(), c.message);
            EXPECT_EQ(api().requestCount(kChallenge), fetches);
            continue;
        }
        ASSERT_TRUE(waitFor([] { return ext::Captcha::shared().isViewOpen(); }));
        size_t logins = api().requestCount(kLogin);
        ext::Captcha::shared().slide("1");
        ASSERT_TRUE(waitForRequests(kLogin, logins + 1));
        auto form = api().lastRequest(kLogin).form();
        EXPECT_EQ(form["account"], c.account);
        EXPECT_EQ(form["password"], c.password);
    }
}

TEST_F(KXLoginControllerTest, SlideCaptchaSignInStoresTheUserWithoutQQCredentialsAndCloses) {
    auto previous = std::make_shared<KXUser>();
    previous->account = "old-account";
    previous->accessToken = "old-qq-token";
    previous->openId = "old-open-id";
    state.user = previous;
    openPage();
    EXPECT_EQ(page->accountTF->text(), "old-account");  // the account survives a sign-out
    auto names = watchAll();
    fill("demo", "pw-123456");
    pressUntilCaptcha();
    ext::Captcha::shared().slide("1");
    ASSERT_TRUE(waitFor([&] { return !popupShown(); }));

    auto sent = api().lastRequest(kLogin).form();
    EXPECT_EQ(sent["geetest_challenge"], "standin-challenge-1");
    EXPECT_EQ(sent["geetest_validate"], "validate-standin-challenge-1");
    EXPECT_EQ(sent["geetest_seccode"], "validate-standin-challenge-1|jordan");
    EXPECT_EQ(sent.count("captchaKey"), 0u);  // image fields only after a fallback
    EXPECT_EQ(sent.count("captcha"), 0u);

    ASSERT_TRUE(state.user);
    EXPECT_NE(state.user, previous);
    EXPECT_EQ(state.user->uid, "501");
    EXPECT_EQ(state.user->token, "standin-token-501");
    EXPECT_TRUE(state.isLogin);
    EXPECT_GE(state.saves, 1);
    EXPECT_EQ(state.savedUser["token"].asString(), "standin-token-501");
    for (const char* secret : {"accessToken", "openId", "password"}) EXPECT_FALSE(state.savedUser.isMember(secret)) << secret;
    EXPECT_EQ(std::count(names->begin(), names->end(), KX_NOTIFICATION_USER_SIGN_IN), 1);
}

TEST_F(KXLoginControllerTest, ARefusedSlideSignInAlertsLaterAndKeepsTheSlideCaptcha) {
    openPage();
    api().setError(kLogin, 1, "密码错误");
    fill("demo", "wrong-pw");
    pressUntilCaptcha();
    ext::Captcha::shared().slide("1");
    ASSERT_TRUE(waitForRequests(kLogin, 1));
    ASSERT_TRUE(waitFor([&] { return overlaysOn(page->containerView.get()).empty(); }));
    EXPECT_TRUE(ui::test::shownAlerts().empty());
    ui::test::advance(300);
    EXPECT_EQ(lastAlertMessage(), "密码错误");
    EXPECT_TRUE(popupShown());
    EXPECT_FALSE(state.isLogin);
    EXPECT_TRUE(page->verifyCodeTF->isHidden());

    size_t captchaPictures = api().requestCount(kCaptchaPicture);
    pressUntilCaptcha();  // the next press runs the slide captcha again
    EXPECT_EQ(api().requestCount(kChallenge), 2u);
    EXPECT_EQ(api().requestCount(kCaptchaPicture), captchaPictures);
}

TEST_F(KXLoginControllerTest, AfterTheCaptchaServiceFailsEveryPressUsesTheImageCaptcha) {
    openPage();
    captchaServiceRefuses();
    fill("demo", "pw-123456");
    press();
    ASSERT_TRUE(waitFor([&] { return !page->verifyCodeTF->isHidden(); }));
    ui::test::runUntilIdle();
    EXPECT_FALSE(page->isGTLogin);
    EXPECT_FALSE(page->verifyCodeBtn->isHidden());
    EXPECT_EQ(lastMessage(), "请输入验证码");
    EXPECT_EQ(api().requestCount(kLogin), 0u);

    // Empty code: refused on the page.
    press();
    EXPECT_EQ(lastMessage(), "请输入验证码");

    // A refused image sign-in: alert later, new picture, empty code field.
    api().reset();
    api().setError(kLogin, 2, "验证码错误");
    Json::Value second;
    second["img"] = url("pictures/captcha-2.png");
    second["captchaKey"] = "key-2";
    api().setData(kCaptchaPicture, second);
    page->verifyCodeTF->setText("abcd");
    press();
    EXPECT_EQ(lastMessage(), "正在登录...");
    ASSERT_TRUE(waitFor([&] { return page->veriftyCodeKey == "key-2"; }));
    ui::test::runUntilIdle();
    auto sent = api().lastRequest(kLogin).form();
    EXPECT_EQ(sent["captchaKey"], "key-1");
    EXPECT_EQ(sent["captcha"], "abcd");
    EXPECT_EQ(sent.count("geetest_challenge"), 0u);
    EXPECT_EQ(page->verifyCodeTF->text(), "");
    ui::test::advance(300);
    EXPECT_EQ(lastAlertMessage(), "验证码错误");

    // The next press signs in with the new key, and no slide captcha is fetched again.
    api().clearReply(kLogin);
    page->verifyCodeTF->setText("wxyz");
    ASSERT_TRUE(page->verifyCodeTF->becomeFirstResponder());
    page->verifyCodeTF->pressReturn();  // the code field's return key signs in too
    ASSERT_TRUE(waitFor([&] { return !popupShown(); }));
    EXPECT_EQ(api().lastRequest(kLogin).form()["captchaKey"], "key-2");
    EXPECT_EQ(api().requestCount(kChallenge), 1u);  // only the first press asked
    EXPECT_TRUE(state.isLogin);
}

TEST_F(KXLoginControllerTest, NoUsableReplyIsReportedAndSignsNobodyIn) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"no reply", [this] { api().setRawReply(kLogin, standin::Reply::text("bad gateway", 502)); }},
        {"no data", [this] {
             Json::Value reply;
             reply["code"] = 0;
             reply["message"] = "ok";
             api().setReply(kLogin, reply);
         }},
        {"empty token", [this] {
             Json::Value data;
             data["uid"] = "9";
             data["token"] = "";
             api().setData(kLogin, data);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetApi();
        ext::Captcha::shared().reset();
        state = {};
        openPage();
        auto signIns = watch(KX_NOTIFICATION_USER_SIGN_IN);
        c.arrange();
        fill("demo", "pw-123456");
        pressUntilCaptcha();
        ext::Captcha::shared().slide("1");
        ASSERT_TRUE(waitFor([&] { return lastMessage() == "请检查网络"; }));
        settle();
        EXPECT_TRUE(popupShown());
        EXPECT_TRUE(signIns->empty());
        EXPECT_FALSE(state.isLogin);
        EXPECT_FALSE(state.user);
        popup_->dismiss();
        base::RunLoop::main().advance(1000);
    }
}

TEST_F(KXLoginControllerTest, RegisterButtonPushesPhoneRegistrationAndItsSuccessClosesThePopup) {
    openPage();
    ASSERT_TRUE(page->navigationItem().rightBarButtonItem);
    EXPECT_EQ(page->navigationItem().rightBarButtonItem->title, "注册账号");
    ASSERT_TRUE(ui::test::tap(popup_->rightButton()));
    base::RunLoop::main().advance(500);
    ASSERT_EQ(popup_->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<KXPhoneRegisterViewController>(popup_->topViewController()));

    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_REGISETER_SUCCEED);
    base::RunLoop::main().advance(500);
    EXPECT_FALSE(popupShown());
}

// --- QQ

class KXLoginQQTest : public KXLoginControllerTest {
protected:
    void SetUp() override {
        KXLoginControllerTest::SetUp();
        // The QQ profile picture, served by the stand-in.
        api().setRawReply("api/pictures/qq-avatar.jpg", standin::Reply::bytes(std::string("\xFF\xD8\xFF\xE0qq-jpeg", 10), "image/jpeg"));
        ext::QQAuth::script().profile["figureurl_qq_2"] = url("api/pictures/qq-avatar.jpg");
        api().setRawReply("api/user/upload.avatar",
                          standin::Reply::text("ok[\"http:\\/\\/pics\\/avatar\\/503-normal-normal.jpg\",\"http:\\/\\/pics\\/avatar\\/503-80.jpg\"]"));
        Json::Value info;
        info["uid"] = "503";
        info["slevel"]["level"] = 7;
        info["bindEmail"] = "qq@example.com";
        info["bindMobile"] = "13900000000";
        info["nickname"] = "not copied";
        api().setData("api/user/user.info", info);
    }
    void qqReplyWithAvatar(const std::string& avatar) {
        Json::Value data;
        data["uid"] = "503";
        data["account"] = "qq_503";
        data["nickname"] = "QQ用户";
        data["token"] = "standin-token-503";
        data["avatar"] = avatar;
        api().setData("api/auth/openid.qq_login_by_token", data);
    }
};

TEST_F(KXLoginQQTest, DefaultAvatarIsReplacedByTheQQPictureAndTheUserSignedIn) {
    qqReplyWithAvatar(KXAccountEnvironment::defaultAvatarPrefix() + "_160.jpg");
    openPage();
    auto avatars = watch(kNotificationUpdateAvator);
    auto names = watchAll();
    ASSERT_TRUE(ui::test::tap(page->qqBtn));
    ASSERT_TRUE(waitFor([&] { return !popupShown(); }));

    ASSERT_FALSE(ext::QQAuth::calls().empty());
    EXPECT_EQ(ext::QQAuth::calls()[0].permissions, (std::vector<std::string>{"get_user_info", "get_simple_userinfo"}));
    EXPECT_FALSE(ext::QQAuth::calls()[0].inSafari);
    auto sent = api().lastRequest("api/auth/openid.qq_login_by_token").form();
    EXPECT_EQ(sent["accessToken"], "qq-access-token");
    EXPECT_EQ(sent["openId"], "qq-open-id");
    EXPECT_EQ(sent["appType"], "1");

    ASSERT_TRUE(state.user);
    EXPECT_TRUE(state.isLogin);
    EXPECT_EQ(state.user->accessToken, "qq-access-token");
    EXPECT_EQ(state.user->openId, "qq-open-id");
    EXPECT_EQ(state.user->bindEmail, "qq@example.com");
    EXPECT_EQ(state.user->bindMobile, "13900000000");
    ASSERT_TRUE(state.user->slevel);
    EXPECT_EQ(state.user->nickname, "QQ用户");  // only three fields come from the refresh
    EXPECT_EQ(std::count(names->begin(), names->end(), KX_NOTIFICATION_USER_SIGN_IN), 1);

    ASSERT_EQ(avatars->size(), 1u);
    EXPECT_EQ((*avatars)[0].userInfo["avator"].asString(), url("api/pictures/qq-avatar.jpg"));
    ASSERT_TRUE(waitFor([&] { return api().requestCount("api/user/upload.avatar") == 1; }));
    auto upload = api().lastRequest("api/user/upload.avatar");
    EXPECT_EQ(upload.query["sid"], "standin-token-503");
    std::string b64 = upload.form()["img_160_160"];
    EXPECT_EQ(CommonFunc::base64Decode(b64).value_or(""), std::string("\xFF\xD8\xFF\xE0qq-jpeg", 10));
    ASSERT_TRUE(waitFor([&] { return state.user->avatar == "http://pics/avatar/503.jpg"; }));
}

TEST_F(KXLoginQQTest, AnOwnAvatarIsKeptAndNothingIsUploaded) {
    qqReplyWithAvatar("http://pics/avatar/503-own.jpg");
    openPage();
    auto avatars = watch(kNotificationUpdateAvator);
    ASSERT_TRUE(ui::test::tap(page->qqBtn));
    ASSERT_TRUE(waitFor([&] { return !popupShown(); }));
    settle();
    EXPECT_TRUE(avatars->empty());
    EXPECT_EQ(api().requestCount("api/user/upload.avatar"), 0u);
    EXPECT_EQ(state.user->avatar, "http://pics/avatar/503-own.jpg");
}

TEST_F(KXLoginQQTest, QQAnswersAndRefusalsShowTheirMessages) {
    struct Case {
        const char* name;
        ext::QQAuthAnswer answer;
        std::function<void()> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"cancelled", ext::QQAuthAnswer::Cancelled, [] {}, "登录失败"},
        {"failed", ext::QQAuthAnswer::Failed, [] {}, "登录失败"},
        {"no network", ext::QQAuthAnswer::NoNetwork, [] {}, "网络差，请稍后重试"},
        {"token refused", ext::QQAuthAnswer::Success,
         [this] { api().setError("api/auth/openid.qq_login_by_token", 3, "授权已过期"); }, "授权已过期"},
        {"no reply", ext::QQAuthAnswer::Success,
         [this] { api().setRawReply("api/auth/openid.qq_login_by_token", standin::Reply::text("", 503)); }, "请检查网络"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetApi();
        state = {};
        ext::QQAuth::script().answer = c.answer;
        c.arrange();
        openPage();
        ASSERT_TRUE(ui::test::tap(page->qqBtn));
        ASSERT_TRUE(waitFor([&] { return lastMessage() == c.message; }));
        EXPECT_TRUE(popupShown());
        EXPECT_FALSE(state.isLogin);
        popup_->dismiss();
        base::RunLoop::main().advance(1000);
    }
}

TEST_F(KXLoginQQTest, AFailedRefreshKeepsThePageButStillAnnouncesTheSignIn) {
    qqReplyWithAvatar("http://pics/avatar/503-own.jpg");
    api().setError("api/user/user.info", 5, "查询失败");
    openPage();
    auto signIns = watch(KX_NOTIFICATION_USER_SIGN_IN);
    ASSERT_TRUE(ui::test::tap(page->qqBtn));
    ASSERT_TRUE(waitFor([&] { return lastMessage() == "查询失败"; }));
    settle();
    EXPECT_TRUE(popupShown());
    EXPECT_TRUE(state.isLogin);
    EXPECT_EQ(state.user->token, "standin-token-503");
    EXPECT_EQ(state.savedUser["accessToken"].asString(), "qq-access-token");
    EXPECT_EQ(signIns->size(), 1u);
}

}  // namespace
