#include "account/KXPhoneRegisterViewController.h"

#include <fstream>

#include "AccountPagesFixture.h"
#include "account/KXCountriesViewController.h"
#include "account/KXProtocolViewController.h"
#include "app/ui/KXNotifications.h"
#include "platform/ui/TableViewCell.h"

namespace {

constexpr const char* kSendCode = "api/auth/user.send_code";
constexpr const char* kRegister = "api/auth/user.mobile_register";
// Asked before the code itself. A reply with success 0 makes the page go on without captcha
// values, while a failed request ends the attempt.
constexpr const char* kChallenge = "api/auth/user.geetest_str";

class KXPhoneRegisterTest : public AccountPagesTest {
protected:
    std::shared_ptr<KXPhoneRegisterViewController> page;

    void openPage() {
        page = KXPhoneRegisterViewController::create();
        open(page);
    }
    // Puts the text in as the keyboard does, through the first responder, so that the field's
    // limit is applied. A failed ASSERT in such a helper ends the helper, not the test that called
    // it.
    void type(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
        ASSERT_TRUE(field->becomeFirstResponder());
        field->insertText(text);
    }
    // Values that pass each check of the page, so that a test can spoil one field and know which
    // check answered.
    void fillForm() {
        page->phoneNumTF->setText("13800000000");
        page->vertCodeTF->setText("123456");
        page->codeTF->setText("secret1");
        page->nickNameTF->setText("新人");
    }
    // Returns after the loop has gone idle, when a message for a bad number can be read. The
    // captcha may open later and has to be waited for.
    void tapGetCode() {
        ASSERT_TRUE(ui::test::tap(page->verityBtn));
        ui::test::runUntilIdle();
    }
};

TEST_F(KXPhoneRegisterTest, FieldsAreCutToTheirLimitsInUtf16Units) {
    openPage();
    struct Case {
        std::shared_ptr<ui::TextField> field;
        std::string typed, kept;
    };
    const std::string digits30 = "123456789012345678901234567890";
    // The limits are 24, 6, 20 and 24 units. An emoji takes two: 19 letters and one emoji make 21,
    // and a cut at 20 would leave half a pair, so the whole emoji goes and 19 letters stay. Twelve
    // emoji fill the 24 units of a nickname exactly.
    const Case cases[] = {
        {page->phoneNumTF, digits30, digits30.substr(0, 24)},
        {page->vertCodeTF, "1234567", "123456"},
        {page->codeTF, "abcdefghijklmnopqrstu", "abcdefghijklmnopqrst"},
        {page->codeTF, "abcdefghijklmnopqrs😀", "abcdefghijklmnopqrs"},  // the pair would be unit 21
        {page->nickNameTF, "新人新人新人新人新人新人新人新人新人新人新人新人新人", "新人新人新人新人新人新人新人新人新人新人新人新人"},
        {page->nickNameTF, "😀😀😀😀😀😀😀😀😀😀😀😀😀", "😀😀😀😀😀😀😀😀😀😀😀😀"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Two fields appear twice in the table, and text left from the case before would use up
        // part of the limit.
        c.field->setText("");
        type(c.field, c.typed);
        EXPECT_EQ(c.field->text(), c.kept);
    }
}

TEST_F(KXPhoneRegisterTest, GetCodeNeedsFourDigitsAndSendsTheSolvedCaptcha) {
    openPage();
    // Three digits are refused on the spot and the button stays on. Four are enough for the page,
    // whatever the country.
    page->phoneNumTF->setText("123");
    tapGetCode();
    EXPECT_EQ(lastMessage(), "请填写正确的手机号");
    EXPECT_TRUE(page->verityBtn->isEnabled());

    page->phoneNumTF->setText("1380");
    tapGetCode();
    // The button goes off with the tap, before the captcha has opened, so a second tap cannot
    // start another request meanwhile.
    EXPECT_FALSE(page->verityBtn->isEnabled());
    ASSERT_TRUE(waitFor([] { return ext::Captcha::shared().isViewOpen(); }));
    ext::Captcha::shared().slide("1");
    ASSERT_TRUE(waitFor([&] { return lastMessage() == "验证码已发送"; }));
    auto sent = api().lastRequest(kSendCode).form();
    EXPECT_EQ(sent["mobile"], "1380");
    EXPECT_EQ(sent["countryCode"], "+86");
    EXPECT_EQ(sent["geetest_challenge"], "standin-challenge-1");
    EXPECT_FALSE(sent["geetest_validate"].empty());
    // Lets late replies and timers run out, so that the next line tells of a lasting state and not
    // of a moment.
    settle();
    EXPECT_FALSE(page->verityBtn->isEnabled());  // a sent code keeps the button off
}

TEST_F(KXPhoneRegisterTest, GetCodeButtonComesBackAfterEveryOutcomeThatSentNoCode) {
    openPage();
    page->phoneNumTF->setText("13800000000");
    // One way an attempt can end. The server's replies are arranged before the tap, the captcha is
    // worked after it, and sendsCode tells whether a code request must have gone out by then.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> act;  // after the tap
        bool sendsCode;
        std::string message;  // alert or overlay
    };
    const Case cases[] = {
        {"captcha service refuses: code asked without captcha values, server refuses",
         [this] {
             Json::Value body;
             // A refusal inside a proper reply, unlike the status 500 of the last case: here the
             // code is still asked for, there it is not.
             body["success"] = 0;
             api().setReply(kChallenge, body);
             api().setError(kSendCode, 7, "手机号已注册");
         },
         [] {}, true, "手机号已注册"},
        {"no reply to the code request",
         [this] { api().setRawReply(kSendCode, standin::Reply::text("", 502)); },
         [] {
             // The view opens only after the challenge reply, so there is nothing to slide until
             // then.
             ASSERT_TRUE(base::RunLoop::main().runUntil([] { return ext::Captcha::shared().isViewOpen(); }, 5000));
             ext::Captcha::shared().slide("1");
         },
         true, "请检查网络"},
        {"captcha closed", [] {},
         [] {
             ASSERT_TRUE(base::RunLoop::main().runUntil([] { return ext::Captcha::shared().isViewOpen(); }, 5000));
             ext::Captcha::shared().userClose();
         },
         false, ""},
        {"captcha network failure", [this] { api().setRawReply(kChallenge, standin::Reply::text("", 500)); }, [] {},
         false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same page serves all cases, so replies, captcha and alerts are put back each time.
        // The button needs no help: that it is on again is what the previous case ended with.
        resetApi();
        ext::Captcha::shared().reset();
        ui::test::clearAlerts();
        c.arrange();
        // Taken before the tap, so the check below counts this case's requests and not those of
        // earlier ones.
        size_t codes = api().requestCount(kSendCode);
        ASSERT_TRUE(ui::test::tap(page->verityBtn));
        EXPECT_FALSE(page->verityBtn->isEnabled());
        c.act();
        ASSERT_TRUE(waitFor([&] { return page->verityBtn->isEnabled(); }));
        EXPECT_EQ(api().requestCount(kSendCode), codes + (c.sendsCode ? 1 : 0));
        // Picks the first case by the words in its name; with another name this check would be
        // skipped without a failure.
        if (c.sendsCode && std::string(c.name).find("without captcha") != std::string::npos) {
            EXPECT_EQ(api().lastRequest(kSendCode).form().count("geetest_challenge"), 0u);
        }
        // An empty message means that the text is not checked, not that nothing was shown.
        if (!c.message.empty()) {
            EXPECT_TRUE(lastAlertMessage() == c.message || lastMessage() == c.message);
        }
    }
}

TEST_F(KXPhoneRegisterTest, RegistrationChecksItsFormAndSignsInWithAToken) {
    openPage();
    struct Check {
        std::function<void()> spoil;
        std::string message;
    };
    // In each case one thing is wrong. mark() toggles the agreement, which is ticked when spoil
    // runs, so calling it takes the tick away.
    const Check checks[] = {
        {[this] { page->mark(); }, "请同意隐私条款"},
        {[this] { page->phoneNumTF->setText(""); }, "请输入手机号"},
        {[this] { page->vertCodeTF->setText(""); }, "请输入验证码"},
        {[this] { page->codeTF->setText("12345"); }, "密码长度不符合要求"},
        {[this] { page->nickNameTF->setText(""); }, "请输入昵称"},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.message);
        // The first case leaves the agreement off; without this the later ones would all stop at
        // that message.
        if (!page->markBtn->isSelected()) page->mark();
        fillForm();
        c.spoil();
        ASSERT_TRUE(ui::test::tap(page->registBtn));
        ui::test::runUntilIdle();
        EXPECT_EQ(lastMessage(), c.message);
    }
    EXPECT_EQ(api().requestCount(kRegister), 0u);

    // A picked country changes the code sent; an empty token signs nobody in.
    base::NotificationCenter::defaultCenter().post(kNotificationSelectedCountry, Json::Value(), [] {
        Json::Value picked;
        picked["country"] = "中国香港";
        picked["code"] = "852";
        return picked;
    }());
    // The pick carries "852" without a plus sign. The page adds it for the label, and the same
    // "+852" goes out as countryCode below.
    EXPECT_EQ(page->codeLabel->text(), "+852");
    EXPECT_EQ(page->countryBtn->currentTitle(), "中国香港");
    Json::Value data;
    data["uid"] = "502";
    data["token"] = "";
    api().setData(kRegister, data);
    // Watching starts after the country notification, so the list can be expected to stay empty
    // until a sign-in.
    auto names = watchAll();
    fillForm();
    page->nickNameTF->setText("   ");  // spaces are a nickname to the page
    // Turned off by hand, the state a sent code leaves behind. A tap on the register button must
    // turn it on again.
    page->verityBtn->setEnabled(false);
    ASSERT_TRUE(ui::test::tap(page->registBtn));
    ui::test::runUntilIdle();
    EXPECT_TRUE(page->verityBtn->isEnabled());
    EXPECT_EQ(lastMessage(), "正在注册...");
    ASSERT_TRUE(waitForRequests(kRegister, 1));
    auto sent = api().lastRequest(kRegister).form();
    EXPECT_EQ(sent["countryCode"], "+852");
    EXPECT_EQ(sent["nickname"], "   ");
    EXPECT_EQ(sent["password"], "secret1");
    EXPECT_TRUE(names->empty());
    EXPECT_FALSE(state.user);

    // With a token: signed in, then the registration is announced.
    api().clearReply(kRegister);
    ASSERT_TRUE(ui::test::tap(page->registBtn));
    ASSERT_TRUE(waitFor([&] { return state.isLogin; }));
    EXPECT_EQ(state.user->token, "standin-token-502");
    // The order counts: whoever hears of the registration can already rely on the user being
    // signed in.
    EXPECT_EQ(*names, (std::vector<std::string>{KX_NOTIFICATION_USER_SIGN_IN, KX_NOTIFICATION_USER_REGISETER_SUCCEED}));
}

TEST_F(KXPhoneRegisterTest, AgreementLinkAndCountryButtonPushTheirPages) {
    openPage();
    ASSERT_TRUE(ui::test::tap(page->protocolBtn));
    // Time for the push to finish before the top page is read. The pop further down is not
    // animated, so the next tap finds the page in front at once.
    base::RunLoop::main().advance(500);
    EXPECT_TRUE(std::dynamic_pointer_cast<KXProtocolViewController>(popup_->topViewController()));
    popup_->popViewController(false);
    ASSERT_TRUE(ui::test::tap(page->countryBtn));
    base::RunLoop::main().advance(500);
    EXPECT_TRUE(std::dynamic_pointer_cast<KXCountriesViewController>(popup_->topViewController()));
}

TEST_F(KXPhoneRegisterTest, APickReachesEveryLivePhonePageAndPopsThePicker) {
    openPage();
    auto other = KXPhoneRegisterViewController::create();
    other->view();  // a second live page (loaded, observing)
    ASSERT_TRUE(ui::test::tap(page->countryBtn));
    base::RunLoop::main().advance(500);
    auto picker = std::dynamic_pointer_cast<KXCountriesViewController>(popup_->topViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), "选择国家和地区");
    ui::test::runUntilIdle();
    auto first = picker->tableView->cellForRow({0, 0});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->textLabel()->text(), "中国 (+86)");

    // Row 0 is China with +86, so the second row is picked to have a change that can be seen.
    ASSERT_GT(picker->countries.size(), 1u);
    // Calls the delegate directly, as a tap on the row would. From there the pick travels by
    // notification to both pages.
    picker->tableView->tableDelegate()->didSelectRow(*picker->tableView, {0, 1});
    base::RunLoop::main().advance(500);
    EXPECT_EQ(popup_->topViewController(), page);
    // The picker has been popped, but the local pointer keeps it alive, so its lists can still be
    // read. The other page was never in the popup and follows all the same.
    EXPECT_EQ(page->codeLabel->text(), "+" + picker->codes[1]);
    EXPECT_EQ(page->countryBtn->currentTitle(), picker->countries[1]);
    EXPECT_EQ(other->codeLabel->text(), "+" + picker->codes[1]);
}

TEST_F(AccountPagesTest, PickerListsOnlyCountriesThatHaveACode) {
    testsupport::TempDir dir(false);
    auto write = [&](const std::string& name, const std::string& body) {
        std::ofstream(dir.file(name)) << body;
        return dir.file(name);
    };
    std::vector<std::string> countries, codes;
    // Integers and strings both come out as text, and &amp; is decoded. Lists of unequal length
    // are handed on as they are: three names, two codes.
    KXCountriesViewController::readPhoneCodes(
        write("short.plist",
              "<plist><dict><key>countries</key><array><string>A</string><string>B &amp; C</string><string>D</string>"
              "</array><key>codes</key><array><integer>1</integer><string>44</string></array></dict></plist>"),
        countries, codes);
    EXPECT_EQ(countries, (std::vector<std::string>{"A", "B & C", "D"}));
    EXPECT_EQ(codes, (std::vector<std::string>{"1", "44"}));
    // The vectors still hold the names read before; a file that cannot be read has to empty them.
    KXCountriesViewController::readPhoneCodes(dir.file("missing.plist"), countries, codes);
    EXPECT_TRUE(countries.empty());

    auto picker = KXCountriesViewController::create();
    picker->view();
    picker->countries = {"A", "B", "D"};
    picker->codes = {"1", "44"};
    // Three names and two codes give two rows, so a name without a code is not offered.
    EXPECT_EQ(picker->numberOfRows(*picker->tableView, 0), 2);
    auto picks = watch(kNotificationSelectedCountry);
    // Index 2 is valid for the names but past the end of the codes, so the handler must check
    // before it reads a code.
    picker->didSelectRow(*picker->tableView, {0, 2});  // no code: nothing to pick
    EXPECT_TRUE(picks->empty());
}

}  // namespace
