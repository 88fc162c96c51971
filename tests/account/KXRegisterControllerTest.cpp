/*
 * Drives account registration with a picture captcha, and the agreement page. The page loads a
 * picture and its key when it opens, checks the form in a fixed order, and sends the key along
 * with the typed code. A reply with a usable token stores the user, signs in and then announces
 * the registration, while a refusal loads a new picture and key. Tests wait for the first key
 * before they press the button, since a registration has to carry it.
 */
#include "account/KXRegisterController.h"

#include <fstream>

#include "AccountPagesFixture.h"
#include "account/KXProtocolViewController.h"
#include "app/ui/KXNotifications.h"

namespace {

constexpr const char* kRegister = "api/auth/user.register";
constexpr const char* kCaptchaPicture = "api/auth/user.captcha";

class KXRegisterControllerTest : public AccountPagesTest {
protected:
    std::shared_ptr<KXRegisterController> page;

    void openPage() {
        page = KXRegisterController::create();
        open(page);
        ASSERT_TRUE(waitFor([&] { return page->veriftyCodeKey == "key-1"; }));
    }
    void fill(const std::string& account, const std::string& password, const std::string& nickname,
              const std::string& code) {
        page->accountTF->setText(account);
        page->pwdTF->setText(password);
        page->nicknameTF->setText(nickname);
        page->verifyCodeTF->setText(code);
    }
    // The overlay is read straight after this, so the loop runs until idle first.
    void press() {
        ASSERT_TRUE(ui::test::tap(page->loginBtn));
        ui::test::runUntilIdle();
    }
};

TEST_F(KXRegisterControllerTest, ChecksTheFormInItsOrder) {
    openPage();
    EXPECT_TRUE(page->markBtn->isSelected());
    EXPECT_FALSE(page->pwdTF->secureTextEntry);
    struct Case {
        bool agreed;
        std::string account, password, nickname, code, message;
        // Compared by address only, to tell an overlay on the whole page from one on the content
        // area.
        const ui::View* shownOn;  // null: the content area
    };
    // Each message names the first thing wrong. The rows mend one field after another, which
    // brings out the order: agreement, account, password length, nickname, code. Password length
    // is counted in UTF-16 units with a least of 6, so an emoji counts as two.
    const Case cases[] = {
        {false, "", "", "", "", "请同意隐私条款", page->view().get()},
        {true, "", "", "", "", "请输入账号", nullptr},
        {true, "newbie", "12345", "", "", "密码长度不符合要求", nullptr},
        {true, "newbie", "abc😀", "n", "c", "密码长度不符合要求", nullptr},  // 5 UTF-16 units
        {true, "newbie", "123456", "", "", "请输入昵称", nullptr},
        {true, "newbie", "abcd😀", "", "", "请输入昵称", nullptr},  // 6 units pass
        {true, "newbie", "123456", "新人", "", "请输入验证码", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message + " " + c.password);
        // A tap toggles the mark, so it is tapped only when it differs from what the case wants.
        if (page->markBtn->isSelected() != c.agreed) {
            ASSERT_TRUE(ui::test::tap(page->markBtn));
        }
        fill(c.account, c.password, c.nickname, c.code);
        press();
        auto hud = ui::test::lastOverlay();
        ASSERT_TRUE(hud);
        EXPECT_EQ(hud->text(), c.message);
        EXPECT_EQ(hud->shownOn(), c.shownOn ? c.shownOn : page->containerView.get());
    }
    // A request sent late would still be caught by the count below.
    settle();
    EXPECT_EQ(api().requestCount(kRegister), 0u);
}

TEST_F(KXRegisterControllerTest, ARegistrationWithATokenSignsInThenAnnouncesTheRegistration) {
    openPage();
    auto names = watchAll();
    fill("newbie", "123456", "新人", "wxyz");
    press();
    ASSERT_TRUE(waitFor([&] { return state.isLogin; }));
    auto sent = api().lastRequest(kRegister).form();
    EXPECT_EQ(sent["account"], "newbie");
    EXPECT_EQ(sent["password"], "123456");
    EXPECT_EQ(sent["nickname"], "新人");
    EXPECT_EQ(sent["captchaKey"], "key-1");
    EXPECT_EQ(sent["captcha"], "wxyz");
    ASSERT_TRUE(state.user);
    EXPECT_EQ(state.user->token, "standin-token-502");
    EXPECT_EQ(state.saves, 1);
    // Other notifications may come in between, so the list is cut down to these two before their
    // order is compared.
    std::vector<std::string> posted;
    for (const auto& n : *names)
        if (n == KX_NOTIFICATION_USER_SIGN_IN || n == KX_NOTIFICATION_USER_REGISETER_SUCCEED) posted.push_back(n);
    EXPECT_EQ(posted, (std::vector<std::string>{KX_NOTIFICATION_USER_SIGN_IN, KX_NOTIFICATION_USER_REGISETER_SUCCEED}));
    EXPECT_TRUE(popupShown());  // the page never closes itself
}

TEST_F(KXRegisterControllerTest, AReplyWithoutAUsableTokenSignsNobodyIn) {
    // "<absent>" is a marker for this loop: the key is then left out of the reply. A token of
    // spaces must count as none, like the empty one.
    for (const char* token : {"<absent>", "", "   "}) {
        SCOPED_TRACE(token);
        resetApi();
        state = {};
        state.isLogin = true;  // whatever it was, the page marks the state signed out
        Json::Value data;
        data["uid"] = "502";
        if (std::string(token) != "<absent>") data["token"] = token;
        api().setData(kRegister, data);
        openPage();
        auto names = watchAll();
        fill("newbie", "123456", "新人", "wxyz");
        // Counted from here, so the wait does not depend on what earlier rounds sent.
        size_t before = api().requestCount(kRegister);
        press();
        ASSERT_TRUE(waitForRequests(kRegister, before + 1));
        // The state was set to signed in above, so its change shows that the reply has been
        // handled. Only after that do the checks for things that did not happen mean something.
        ASSERT_TRUE(waitFor([&] { return !state.isLogin; }));
        settle();
        EXPECT_FALSE(state.user);
        EXPECT_EQ(state.saves, 0);
        EXPECT_EQ(std::count(names->begin(), names->end(), KX_NOTIFICATION_USER_SIGN_IN), 0);
        EXPECT_EQ(std::count(names->begin(), names->end(), KX_NOTIFICATION_USER_REGISETER_SUCCEED), 0);
        // Closes this round's popup and lets it go away before the next round opens a new page.
        popup_->dismiss();
        base::RunLoop::main().advance(1000);
    }
}

TEST_F(KXRegisterControllerTest, ARefusedRegistrationReloadsThePictureButKeepsTheTypedCode) {
    openPage();
    // Set after openPage(), so the page holds "key-1" from its first picture and "key-2" can only
    // come from the reload.
    api().setError(kRegister, 4, "验证码错误");
    Json::Value second;
    second["img"] = url("pictures/captcha-2.png");
    second["captchaKey"] = "key-2";
    api().setData(kCaptchaPicture, second);
    fill("newbie", "123456", "新人", "wxyz");
    press();
    ASSERT_TRUE(waitFor([&] { return page->veriftyCodeKey == "key-2"; }));
    EXPECT_EQ(page->verifyCodeTF->text(), "wxyz");
    EXPECT_EQ(page->accountTF->text(), "newbie");
    ui::test::advance(300);
    EXPECT_EQ(lastAlertMessage(), "验证码错误");
    EXPECT_FALSE(state.isLogin);

    // No reply at all.
    api().setRawReply(kRegister, standin::Reply::text("", 502));
    press();
    ASSERT_TRUE(waitFor([&] { return lastMessage() == "请检查网络"; }));
}

TEST_F(AccountPagesTest, AgreementPageShowsTheLocalDocumentWithoutARequest) {
    auto page = KXProtocolViewController::create();
    open(page);
    EXPECT_EQ(page->title(), "用户协议");
    ASSERT_FALSE(page->html.empty()) << page->loadedPath;
    EXPECT_NE(page->webView->text().find("用户协议"), std::string::npos);
    // The web view is given text with the tags already taken out, so no angle bracket may be left.
    EXPECT_EQ(page->webView->text().find('<'), std::string::npos);
    EXPECT_EQ(page->webView->frame().size.width, 450);
    settle();
    EXPECT_TRUE(api().requests().empty());

    // The head is dropped with its title, &amp; becomes &, and a new paragraph starts a new line.
    // A line break inside a paragraph is only white space: "c", break, space, "d" becomes "c d".
    EXPECT_EQ(KXProtocolViewController::textOfHtml("<head><title>x</title></head><p>a &amp; b</p><p>c\n d</p>"),
              "a & b\nc d");
}

}  // namespace
