// The voice-code verification page over the stand-in: the binding offer, the voice-code
// request and its countdown, and a verification that is kept at once.
#include "account/KXVerifyBindingViewController.h"

#include "PhonePagesFixture.h"
#include "account/KXBindingPhoneViewController.h"
#include "platform/ui/Application.h"

namespace {

class KXVerifyBindingTest : public PhonePagesTest {
protected:
    std::shared_ptr<KXVerifyBindingViewController> page;

    void openPage() {
        page = KXVerifyBindingViewController::create();
        open(page);
    }
    size_t offers() const {
        size_t n = 0;
        for (const auto& alert : ui::test::shownAlerts())
            if (alert->message == "您没有绑定手机,请先绑定手机") ++n;
        return n;
    }
};

TEST_F(KXVerifyBindingTest, WithoutABoundPhoneEachShowOffersBinding) {
    signIn("");
    openPage();
    ASSERT_EQ(offers(), 1u);
    auto offer = ui::test::lastAlert();
    EXPECT_EQ(offer->title, "");
    EXPECT_EQ(offer->buttonTitles(), (std::vector<std::string>{"取消", "确定"}));
    offer->tapButton("取消");
    base::RunLoop::main().advance(1000);
    EXPECT_EQ(popup_->viewControllers().size(), 1u);

    // Back from the country picker: offered again; "确定" pushes the binding page 0.5 s later.
    page->chooseCountryBtnClicked();
    popup_->popViewController(true);
    ASSERT_EQ(offers(), 2u);
    ui::test::lastAlert()->tapButton("确定");
    base::RunLoop::main().advance(400);
    EXPECT_EQ(popup_->viewControllers().size(), 1u);
    base::RunLoop::main().advance(100);
    ASSERT_EQ(popup_->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<KXBindingPhoneViewController>(popup_->topViewController()));
    EXPECT_EQ(ui::Application::shared().statusBarStyle(), ui::StatusBarStyle::Default);
    EXPECT_FALSE(page->shouldAutorotate());

    // A user with a bound phone is not asked.
    ui::test::clearAlerts();
    signIn("13800000000");
    openPage();
    EXPECT_EQ(offers(), 0u);
    EXPECT_EQ(page->phoneLabel->text(), "手机号： 13800000000");
}

TEST_F(KXVerifyBindingTest, VoiceCodeGoesToTheBoundPhoneAndCountsDown) {
    signIn("13800000000");
    openPage();
    EXPECT_EQ(page->hintLabel->attributedText()->string(), "请留意来自400-000-0000或类似的电话,将为您播报语音验证码");
    ASSERT_TRUE(ui::test::tap(page->verifyBtn));
    ASSERT_TRUE(waitForRequests(kVoice, 1));
    auto sent = api().lastRequest(kVoice).form();
    EXPECT_EQ(sent["mobile"], "13800000000");
    EXPECT_EQ(sent["countryCode"], "+86");
    EXPECT_EQ(sent["sid"], "standin-token-501");
    EXPECT_EQ(sent.count("code"), 0u);
    EXPECT_EQ(lastMessage(), "发送成功");
    EXPECT_FALSE(page->verifyBtn->isEnabled());
    tick();
    EXPECT_EQ(buttonTitle(*page->verifyBtn), "59s重新发送");
    tick(60);
    EXPECT_TRUE(page->verifyBtn->isEnabled());

    // After a pick the code goes in the same "+" form; a call without reply gives the button back.
    pickCountry("中国台湾", "886");
    api().setRawReply(kVoice, standin::Reply::text("", 502));
    api().setDelay(kVoice, 1000);  // the button is looked at before the reply is in
    ASSERT_TRUE(ui::test::tap(page->verifyBtn));
    EXPECT_FALSE(page->verifyBtn->isEnabled());
    ASSERT_TRUE(waitFor([&] { return page->verifyBtn->isEnabled(); }));
    settle();
    EXPECT_EQ(lastMessage(), "请检查网络");
    EXPECT_EQ(api().lastRequest(kVoice).form()["countryCode"], "+886");

    // Without a session the stand-in refuses; the refusal's message shows and the button comes back.
    resetApi();
    signIn("13800000000", "");
    ASSERT_TRUE(ui::test::tap(page->verifyBtn));
    ASSERT_TRUE(waitFor([&] { return lastMessage() == "登录已失效"; }));
    EXPECT_TRUE(page->verifyBtn->isEnabled());
}

TEST_F(KXVerifyBindingTest, AVerifiedPhoneIsSavedAtOnceAndThePopupCloses) {
    signIn("13800000000");
    openPage();
    page->verifyCodeTF->setText("");
    ASSERT_TRUE(ui::test::tap(page->commitBtn));
    ui::test::runUntilIdle();
    EXPECT_EQ(lastMessage(), "请输入验证码");
    settle();
    EXPECT_EQ(api().requestCount(kVoice), 0u);

    // Refused and unanswered verifications leave the page open and the user unverified.
    api().setError(kVoice, 3, "验证码错误");
    page->verifyCodeTF->setText("000000");
    ASSERT_TRUE(ui::test::tap(page->commitBtn));
    ASSERT_TRUE(waitFor([&] { return lastMessage() == "验证码错误"; }));
    api().setRawReply(kVoice, standin::Reply::text("", 502));
    ASSERT_TRUE(ui::test::tap(page->commitBtn));
    ASSERT_TRUE(waitFor([&] { return lastMessage() == "请检查网络"; }));
    EXPECT_EQ(state.user->istrust, 0);
    EXPECT_EQ(state.saves, 0);

    // Spaces are a code to the page; the stand-in accepts it.
    resetApi();
    page->verifyCodeTF->setText("   ");
    ASSERT_TRUE(ui::test::tap(page->commitBtn));
    ASSERT_TRUE(waitFor([&] { return state.saves == 1; }));
    EXPECT_EQ(api().lastRequest(kVoice).form()["code"], "   ");
    EXPECT_EQ(state.user->istrust, KXVerifyBindingViewController::kTrusted);
    EXPECT_EQ(state.savedUser["istrust"].asInt(), 2);
    ui::test::runUntilIdle();
    EXPECT_EQ(lastMessage(), "验证成功");
    base::RunLoop::main().advance(900);
    EXPECT_TRUE(popupShown());
    base::RunLoop::main().advance(100);
    EXPECT_FALSE(popupShown());
}

}  // namespace
