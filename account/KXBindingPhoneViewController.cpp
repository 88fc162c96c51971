/*
 * Lays out the phone binding form and carries a binding through to the stored user. The get-code
 * button asks for an SMS code through sendCode; the submit button runs a chain in which each step
 * starts from the success of the one before: bindPhoneWithMobile, refreshUser, acceptUserInfo,
 * then the closing of the popup. Refusals and network failures along that chain end in
 * showFailure, which leaves the form open for another try.
 */
#include "account/KXBindingPhoneViewController.h"

#include "account/KXAccountEnvironment.h"
#include "account/KXAccountUI.h"
#include "account/KXCountriesViewController.h"
#include "account/KXUser.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/PopupController.h"

namespace {
constexpr const char* kCheckNetwork = "请检查网络";
}  // namespace

void KXBindingPhoneViewController::viewDidLoad() {
    // Has to come first: setupUI dereferences containerView, which this class does not create
    // itself.
    KXPhoneCodePage::viewDidLoad();
    setTitle("绑定手机");
    setupUI();
}

void KXBindingPhoneViewController::setupUI() {
    auto& box = *containerView;
    const double width = box.bounds().width();
    std::weak_ptr<KXBindingPhoneViewController> weak = self();
    // Makes a button handler from a member function. The strong pointer captured here goes away
    // with this local when setupUI returns; the buttons keep what base::weakCall returns.
    auto on = [page = self()](void (KXBindingPhoneViewController::*action)()) {
        return base::weakCall(page, action);
    };

    promptLabel = KXAccountUI::addPhoneHeader(box, "需要绑定手机才能领取奖励", &phoneIcon);

    // Rows are 44 high with gaps of 20, so each starts 64 below the last: the header at 10, then
    // 74, 138, 202 and the submit button at 266.
    double y = 10 + kRowHeight + kRowGap;
    verifyBtn = KXAccountUI::makeCodeButton({width - 10 - 100, y, 100, kRowHeight});
    verifyBtn->addTarget(ui::TouchUpInside, on(&KXBindingPhoneViewController::verifyBtnClicked));
    // The field ends at width - 120 and the button starts at width - 110, which leaves 10 points
    // between them.
    phoneNumTF = KXAccountUI::makeFormField("请输入您的手机号", {10, y, width - 10 - 100 - 20, kRowHeight});
    phoneNumTF->keyboardType = ui::KeyboardType::PhonePad;
    phoneNumTF->clearButtonMode = ui::ViewMode::WhileEditing;
    box.addSubview(phoneNumTF);
    box.addSubview(verifyBtn);
    makeCountdown();

    y += kRowHeight + kRowGap;
    addCountryRow(box, y, kRowHeight);

    y += kRowHeight + kRowGap;
    box.addSubview(KXAccountUI::makeRowLabel("验证码:", {10, y, 90, kRowHeight}));
    verifyCodeTF = KXAccountUI::makeFormField("验证码是六位数字", {100, y, width - 110, kRowHeight});
    verifyCodeTF->keyboardType = ui::KeyboardType::NumberPad;
    verifyCodeTF->textAlignment = ui::TextAlignment::Center;
    verifyCodeTF->clearButtonMode = ui::ViewMode::WhileEditing;
    box.addSubview(verifyCodeTF);

    for (const auto& field : {phoneNumTF, verifyCodeTF}) {
        // The field stores this handler, so holding the field or the page strongly would keep them
        // alive through their own callback.
        std::weak_ptr<ui::TextField> weakField = field;
        field->addTarget(ui::EditingChanged, [weak, weakField] {
            auto s = weak.lock();
            auto f = weakField.lock();
            if (s && f) s->textChanged(*f);
        });
    }

    y += kRowHeight + kRowGap;
    commitBtn = KXAccountUI::makePrimaryButton("提交");
    commitBtn->setFrame({10, y, width - 20, kRowHeight});
    commitBtn->addTarget(ui::TouchUpInside, on(&KXBindingPhoneViewController::commitBtnClicked));
    box.addSubview(commitBtn);
}

void KXBindingPhoneViewController::textChanged(ui::TextField& field) {
    // Any field other than the phone number gets the code limit, so a further field wired to this
    // handler needs its own case. Pasting "12345678" into the code field leaves "123456".
    const size_t limit = &field == phoneNumTF.get() ? kPhoneLimit : kCodeLimit;
    if (KXAccountUI::utf16Length(field.text()) > limit) field.setText(KXAccountUI::truncateUtf16(field.text(), limit));
}

// --- SMS code

void KXBindingPhoneViewController::verifyBtnClicked() {
    view()->endEditing(true);
    if (CommonFunc::isEmptyString(phoneNumTF->text())) {
        CommonFunc::showMessage("请输入手机号", containerView);
        return;
    }
    // Copied at the tap, so the request uses these values even if the fields are edited before it
    // is made.
    const std::string mobile = phoneNumTF->text(), code = callingCode();
    sendCode([mobile, code](KXSuccessBlock ok, KXErrorBlock refused, KXFailureBlock failed) {
        return UserTool::loadBindPhoneSMSCode(mobile, code, std::move(ok), std::move(refused), std::move(failed));
    }, true);
}

// --- binding

void KXBindingPhoneViewController::commitBtnClicked() {
    view()->endEditing(true);
    if (CommonFunc::isEmptyString(verifyCodeTF->text())) {
        CommonFunc::showMessage("请输入验证码", containerView);
        return;
    }
    CommonFunc::showLoadingMessage("正在绑定...", containerView);
    // Strong on purpose in effect: while a request holds these callbacks the page exists, so an
    // accepted binding is still followed by the refresh after the popup has gone.
    auto page = self();
    UserTool::bindPhoneWithMobile(
        phoneNumTF->text(), callingCode(), verifyCodeTF->text(), [page](const Json::Value&) { page->refreshUser(); },
        [page](const Json::Value& reply) { page->showFailure(KXSafe::stringFor(reply, "message")); },
        [page](const NetError&) { page->showFailure(kCheckNetwork); });
}

void KXBindingPhoneViewController::refreshUser() {
    auto page = self();
    UserTool::getUserInfo([page](const Json::Value& reply) { page->acceptUserInfo(reply); },
                          [page](const Json::Value& reply) { page->showFailure(KXSafe::stringFor(reply, "message")); },
                          [page](const NetError&) { page->showFailure(kCheckNetwork); });
}

void KXBindingPhoneViewController::acceptUserInfo(const Json::Value& reply) {
    auto fresh = KXUser::fromJson(KXSafe::dictFor(reply, "data"));
    // Copies three fields into the existing user object instead of replacing it, so its other
    // members and the pointers held to it stay as they are.
    if (auto user = KXAccountEnvironment::user()) {
        user->slevel = fresh->slevel;
        user->bindEmail = fresh->bindEmail;
        user->bindMobile = fresh->bindMobile;
    }
    // The order counts: the new values are in place and saved before observers are told to look at
    // the user.
    KXAccountEnvironment::saveData();
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_IN);
    // From here on the page is held weakly. If it is destroyed before the message or during the
    // one-second wait, the remaining steps do nothing.
    std::weak_ptr<KXBindingPhoneViewController> weak = self();
    base::dispatchMain([weak] {
        auto s = weak.lock();
        if (!s) return;
        CommonFunc::clearAllMessages(s->containerView);
        CommonFunc::showMessage("绑定成功", s->containerView);
        base::dispatchAfter(1.0, [weak] {
            if (auto s = weak.lock()) KXAccountEnvironment::dismissPopup(*s);
        });
    });
}

void KXBindingPhoneViewController::showFailure(const std::string& message) {
    // Takes down the "正在绑定..." notice put up on submit, which would otherwise stay beside the
    // error.
    CommonFunc::clearAllMessages(containerView);
    CommonFunc::showMessage(message, containerView);
}
