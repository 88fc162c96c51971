// The phone binding page over the stand-in: the SMS code and its countdown, the binding
// with the session token, the refresh that stores the bound phone, and what is refused.
#include "account/KXBindingPhoneViewController.h"

#include "PhonePagesFixture.h"
#include "account/KXVerifyBindingViewController.h"
#include "app/ui/KXNotifications.h"

namespace {

class KXBindingPhoneTest : public PhonePagesTest {
protected:
    std::shared_ptr<KXBindingPhoneViewController> page;

    void openPage() {
        page = KXBindingPhoneViewController::create();
        open(page);
    }
    void type(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
        field->setText("");
        ASSERT_TRUE(field->becomeFirstResponder());
        field->insertText(text);
    }
    void askCode() {
        ASSERT_TRUE(ui::test::tap(page->verifyBtn));
        ui::test::runUntilIdle();
    }
};

TEST_F(KXBindingPhoneTest, FieldsAreCutAndAPhoneOfSpacesAsksForANumber) {
    signIn();
    openPage();
    type(page->phoneNumTF, "123456789012345678901");
    EXPECT_EQ(page->phoneNumTF->text(), "12345678901234567890");
    type(page->verifyCodeTF, "1234567");
    EXPECT_EQ(page->verifyCodeTF->text(), "123456");

    page->phoneNumTF->setText("   ");
    askCode();
    EXPECT_EQ(lastMessage(), "请输入手机号");
    EXPECT_TRUE(page->verifyBtn->isEnabled());
    settle();
    EXPECT_EQ(api().requestCount(kBind), 0u);
}

TEST_F(KXBindingPhoneTest, SentCodeCountsDownSixtyOneTicksAndBothRequestsCarryThePlusForm) {
    signIn();
    openPage();
    page->phoneNumTF->setText("13800000000");
    askCode();
    EXPECT_FALSE(page->verifyBtn->isEnabled());  // one request at a time
    ASSERT_TRUE(waitForRequests(kBind, 1));
    auto sent = api().lastRequest(kBind).form();
    EXPECT_EQ(sent["sid"], "standin-token-501");
    EXPECT_EQ(sent["mobile"], "13800000000");
    EXPECT_EQ(sent["countryCode"], "+86");
    EXPECT_EQ(sent.count("code"), 0u);
    EXPECT_EQ(lastMessage(), "发送成功");

    EXPECT_FALSE(page->verifyBtn->isEnabled());
    EXPECT_EQ(buttonTitle(*page->verifyBtn), "60s重新发送");
    EXPECT_EQ(page->verifyBtn->backgroundColor(), ui::Color::gray());
    tick();
    EXPECT_EQ(buttonTitle(*page->verifyBtn), "59s重新发送");
    tick(59);
    EXPECT_EQ(buttonTitle(*page->verifyBtn), "0s重新发送");
    EXPECT_FALSE(page->verifyBtn->isEnabled());
    tick();
    EXPECT_TRUE(page->verifyBtn->isEnabled());
    EXPECT_EQ(buttonTitle(*page->verifyBtn), "获取验证码");
    EXPECT_EQ(page->verifyBtn->backgroundColor(), ui::Color::rgb(65, 193, 250));

    // A picked country: both requests carry "+" and its code.
    pickCountry("中国香港", "852");
    EXPECT_EQ(page->countryBtn->currentTitle(), "中国香港");
    askCode();
    ASSERT_TRUE(waitForRequests(kBind, 2));
    EXPECT_EQ(api().lastRequest(kBind).form()["countryCode"], "+852");
    EXPECT_EQ(buttonTitle(*page->verifyBtn), "60s重新发送");  // a fresh countdown starts at 60
    page->verifyCodeTF->setText("123");
    ASSERT_TRUE(ui::test::tap(page->commitBtn));
    ASSERT_TRUE(waitForRequests(kBind, 3));
    EXPECT_EQ(api().lastRequest(kBind).form()["countryCode"], "+852");
}

TEST_F(KXBindingPhoneTest, GetCodeButtonComesBackWhenNoCodeWasSent) {
    signIn();
    openPage();
    page->phoneNumTF->setText("13800000000");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string alert, message;
    };
    const Case cases[] = {
        {"refused", [this] { api().setError(kBind, 5, "手机号已被绑定"); }, "手机号已被绑定", ""},
        {"no reply", [this] { api().setRawReply(kBind, standin::Reply::text("", 502)); }, "", "请检查网络"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetApi();
        ui::test::clearAlerts();
        c.arrange();
        api().setDelay(kBind, 1000);  // the reply cannot be in before the button is looked at
        askCode();
        EXPECT_FALSE(page->verifyBtn->isEnabled());
        ASSERT_TRUE(waitFor([&] { return page->verifyBtn->isEnabled(); }));
        settle();
        if (!c.message.empty()) {
            EXPECT_EQ(lastMessage(), c.message);
        }
        if (!c.alert.empty()) {
            EXPECT_FALSE(ui::test::lastAlert());  // the refusal's alert waits a quarter second
            ui::test::advance(250);
            EXPECT_EQ(lastAlertMessage(), c.alert);
        }
        EXPECT_EQ(page->verifyBtn->backgroundColor(), ui::Color::rgb(65, 193, 250));
    }
}

TEST_F(KXBindingPhoneTest, TwoPagesCountDownApartAndAClosedPageStops) {
    signIn("13800000000");
    auto verify = KXVerifyBindingViewController::create();
    open(verify);
    ASSERT_TRUE(ui::test::tap(verify->verifyBtn));
    ASSERT_TRUE(waitForRequests(kVoice, 1));
    tick(10);
    EXPECT_EQ(buttonTitle(*verify->verifyBtn), "50s重新发送");

    // A binding page in a second popup over the first asks for an SMS code 10 s later.
    page = KXBindingPhoneViewController::create();
    auto second = ui::PopupController::create(page);
    second->presentInViewController(home_->presentedViewController());
    base::RunLoop::main().advance(500);
    ASSERT_TRUE(second->isPresented());
    page->phoneNumTF->setText("13900000000");
    askCode();
    ASSERT_TRUE(waitForRequests(kBind, 1));
    EXPECT_EQ(buttonTitle(*page->verifyBtn), "60s重新发送");
    tick(5);
    EXPECT_EQ(buttonTitle(*verify->verifyBtn), "45s重新发送");
    EXPECT_EQ(buttonTitle(*page->verifyBtn), "55s重新发送");

    // A page pushed over the binding page does not stop it.
    page->chooseCountryBtnClicked();
    base::RunLoop::main().advance(100);
    ASSERT_EQ(second->viewControllers().size(), 2u);
    tick();
    EXPECT_TRUE(page->countdown->isRunning());
    EXPECT_EQ(buttonTitle(*page->verifyBtn), "54s重新发送");

    // Closing the binding popup (its page still covered) stops that countdown at its next
    // tick; the other one goes on.
    second->dismiss();
    tick();
    EXPECT_FALSE(page->countdown->isRunning());
    EXPECT_EQ(buttonTitle(*page->verifyBtn), "54s重新发送");
    tick(3);
    EXPECT_EQ(buttonTitle(*page->verifyBtn), "54s重新发送");
    EXPECT_EQ(buttonTitle(*verify->verifyBtn), "40s重新发送");
    EXPECT_TRUE(verify->countdown->isRunning());
    // Closed while on top: stopped at once.
    popup_->dismiss();
    base::RunLoop::main().advance(100);
    EXPECT_FALSE(verify->countdown->isRunning());
}

TEST_F(KXBindingPhoneTest, BindingCarriesTheSessionStoresTheRefreshedPhoneAndCloses) {
    signIn();
    openPage();
    page->phoneNumTF->setText("13912345678");
    page->verifyCodeTF->setText("");
    ASSERT_TRUE(ui::test::tap(page->commitBtn));
    ui::test::runUntilIdle();
    EXPECT_EQ(lastMessage(), "请输入验证码");

    auto signIns = watch(KX_NOTIFICATION_USER_SIGN_IN);
    api().setDelay(kBind, 1000);  // the overlay is looked at before the reply is in
    page->verifyCodeTF->setText("1234");  // fewer than six digits: the service decides
    ASSERT_TRUE(ui::test::tap(page->commitBtn));
    ui::test::runUntilIdle();
    EXPECT_EQ(lastMessage(), "正在绑定...");
    ASSERT_TRUE(waitForRequests(kInfo, 1));
    auto bound = api().lastRequest(kBind).form();
    EXPECT_EQ(bound["sid"], "standin-token-501");
    EXPECT_EQ(bound["uid"], "501");
    EXPECT_EQ(bound["mobile"], "13912345678");
    EXPECT_EQ(bound["countryCode"], "+86");
    EXPECT_EQ(bound["code"], "1234");
    EXPECT_EQ(api().lastRequest(kInfo).params()["sid"], "standin-token-501");

    // The stand-in's record now has the phone; only three fields are copied, then saved.
    ASSERT_TRUE(waitFor([&] { return state.saves == 1; }));
    EXPECT_EQ(state.user->bindMobile, "13912345678");
    EXPECT_EQ(state.savedUser["bindMobile"].asString(), "13912345678");
    EXPECT_EQ(state.user->token, "standin-token-501");
    EXPECT_EQ(signIns->size(), 1u);
    ui::test::runUntilIdle();
    EXPECT_EQ(lastMessage(), "绑定成功");
    EXPECT_TRUE(popupShown());
    base::RunLoop::main().advance(1000);
    EXPECT_FALSE(popupShown());
}

TEST_F(KXBindingPhoneTest, RefusedOrUnrefreshedBindingLeavesTheUserAsItWas) {
    struct Case {
        const char* name;
        std::string token;
        std::function<void(standin::Api&)> arrange;
        std::string message;
        size_t infoRequests;
    };
    const Case cases[] = {
        {"no session", "", [](standin::Api&) {}, "登录已失效", 0},
        {"a token the service never gave", "forged-token-501", [](standin::Api&) {}, "登录已失效", 0},
        {"another user's session", "standin-token-777", [](standin::Api&) {}, "账号不符", 0},
        {"refresh refused", "standin-token-501", [](standin::Api& api) { api.setError(kInfo, 9, "查询失败"); },
         "查询失败", 1},
        {"refresh without reply",  "standin-token-501",
         [](standin::Api& api) { api.setRawReply(kInfo, standin::Reply::text("", 502)); }, "请检查网络", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetApi();
        c.arrange(api());
        signIn("", c.token);
        state.saves = 0;
        openPage();
        page->phoneNumTF->setText("13912345678");
        page->verifyCodeTF->setText("123456");
        const size_t binds = api().requestCount(kBind), infos = api().requestCount(kInfo);
        ASSERT_TRUE(ui::test::tap(page->commitBtn));
        ASSERT_TRUE(waitFor([&] { return lastMessage() == c.message; }));
        EXPECT_EQ(api().requestCount(kBind), binds + 1);
        EXPECT_EQ(api().requestCount(kInfo), infos + c.infoRequests);
        EXPECT_EQ(state.user->bindMobile, "");
        EXPECT_EQ(state.saves, 0);
        base::RunLoop::main().advance(1500);
        EXPECT_TRUE(popupShown());
        popup_->dismiss();
        base::RunLoop::main().advance(100);
    }
}

}  // namespace
