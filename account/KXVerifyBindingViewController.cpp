/*
 * Lays out the page in one pass from top to bottom, then drives two requests from its buttons: one
 * asks for the voice code, the other submits what was typed. Both take the phone number from the
 * current user rather than from the label. A successful submission marks the user as verified,
 * saves, and closes the popup after a second; a refusal or a network failure only shows a message
 * and leaves the page open for another try.
 */
#include "account/KXVerifyBindingViewController.h"

#include "account/KXAccountEnvironment.h"
#include "account/KXAccountUI.h"
#include "account/KXBindingPhoneViewController.h"
#include "account/KXCountriesViewController.h"
#include "account/KXUser.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/PopupController.h"

namespace {
constexpr const char* kCheckNetwork = "请检查网络";
constexpr const char* kHint = "请留意来自或类似的电话,将为您播报语音验证码";
// Counted in characters, not in UTF-8 bytes, of which the same five characters take 15. It must
// change together with the wording of kHint.
constexpr size_t kHintSplit = 5;  // the number goes after "请留意来自"
}  // namespace

std::string KXVerifyBindingViewController::boundPhone() {
    auto user = KXAccountEnvironment::user();
    // With no user the result is empty, which checkBindPhone treats like a user without a phone.
    return user ? user->bindMobile : std::string();
}

ui::AttributedString KXVerifyBindingViewController::hintText(const std::string& phone) {
    const std::string head = ui::text::substring(kHint, {0, kHintSplit});
    const std::string tail = ui::text::substring(kHint, {kHintSplit, ui::text::length(kHint) - kHintSplit});
    ui::AttributedString text(head);
    text.append(phone, std::nullopt, KXAccountUI::accentBlue());
    text.append(tail);
    return text;
}

void KXVerifyBindingViewController::viewDidLoad() {
    KXPhoneCodePage::viewDidLoad();
    setTitle("验证手机");
    setupUI();
}

void KXVerifyBindingViewController::viewWillAppear(bool animated) {
    KXPhoneCodePage::viewWillAppear(animated);
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default);
    checkBindPhone();
}

void KXVerifyBindingViewController::setupUI() {
    auto& box = *containerView;
    const double width = box.bounds().width();
    auto on = [page = self()](void (KXVerifyBindingViewController::*action)()) {
        return base::weakCall(page, action);
    };

    promptLabel = KXAccountUI::addPhoneHeader(box, "需要验证手机才能领取奖励", &phoneIcon);

    // The first row starts at 10 + 44 + 20 = 74. Each following row is 35 + 20 = 55 lower, at 129
    // and 184, and the hint comes at 229.
    double y = 10 + 44 + kRowGap;
    // The label ends 120 from the right edge and the button starts 110 from it, which leaves a gap
    // of 10.
    phoneLabel = KXAccountUI::makeRowLabel("手机号： " + boundPhone(), {10, y, width - 10 - 100 - 20, kRowHeight});
    phoneLabel->setTextColor(ui::Color::black());
    box.addSubview(phoneLabel);
    verifyBtn = KXAccountUI::makeCodeButton({width - 10 - 100, y, 100, kRowHeight});
    verifyBtn->addTarget(ui::TouchUpInside, on(&KXVerifyBindingViewController::verifyBtnClicked));
    box.addSubview(verifyBtn);
    makeCountdown();

    y += kRowHeight + kRowGap;
    addCountryRow(box, y, kRowHeight);

    y += kRowHeight + kRowGap;
    box.addSubview(KXAccountUI::makeRowLabel("验证码:", {10, y, 90, kRowHeight}));
    verifyCodeTF = ui::TextField::create({100, y, width - 110, kRowHeight});
    verifyCodeTF->placeholder = "验证码是六位数字";
    verifyCodeTF->borderStyle = ui::BorderStyle::RoundedRect;
    verifyCodeTF->layer().cornerRadius = 5;
    verifyCodeTF->textAlignment = ui::TextAlignment::Center;
    box.addSubview(verifyCodeTF);

    y += kRowHeight + 10;
    hintLabel = ui::Label::create({10, y, width - 20, 40});
    hintLabel->setFont(ui::Font::system(12));
    hintLabel->setNumberOfLines(0);
    hintLabel->setAttributedText(hintText(KXAccountEnvironment::servicePhone()));
    box.addSubview(hintLabel);

    y += 40 + 10;
    commitBtn = KXAccountUI::makePrimaryButton("提交");
    commitBtn->setFrame({10, y, width - 20, 40});
    commitBtn->addTarget(ui::TouchUpInside, on(&KXVerifyBindingViewController::commitBtnClicked));
    box.addSubview(commitBtn);
}

void KXVerifyBindingViewController::checkBindPhone() {
    if (!boundPhone().empty()) return;
    auto alert = ui::AlertView::create("", "您没有绑定手机,请先绑定手机", "取消", {"确定"});
    std::weak_ptr<KXVerifyBindingViewController> weak = self();
    alert->onButton = [weak](ui::AlertBase& a, int index) {
        if (a.buttonTitles()[index] != "确定") return;
        // The page is held weakly across the half second, so if it is gone by then nothing is
        // pushed.
        base::dispatchAfter(0.5, [weak] {
            if (auto s = weak.lock()) KXAccountEnvironment::pushPage(*s, KXBindingPhoneViewController::create());
        });
    };
    alert->show();
}

// --- voice code

void KXVerifyBindingViewController::verifyBtnClicked() {
    view()->endEditing(true);
    // Read at the press and copied into the lambda, so the request uses these values whenever
    // sendCode runs it.
    const std::string mobile = boundPhone(), code = callingCode();
    sendCode([mobile, code](KXSuccessBlock ok, KXErrorBlock refused, KXFailureBlock failed) {
        return UserTool::loadBindPhoneVoiceCode(mobile, code, std::move(ok), std::move(refused), std::move(failed));
    }, false);
}

// --- verification

void KXVerifyBindingViewController::commitBtnClicked() {
    view()->endEditing(true);
    // Stops before the request; beyond being present, the code's form is left for the service to
    // judge.
    if (verifyCodeTF->text().empty()) {
        CommonFunc::showMessage("请输入验证码", containerView);
        return;
    }
    // The callbacks hold the page strongly, so it is still there when the reply comes and
    // containerView can be used without a check.
    auto page = self();
    UserTool::commitVerifyInfoWith(
        boundPhone(), callingCode(), verifyCodeTF->text(),
        [page](const Json::Value&) {
            CommonFunc::showMessage("验证成功", page->containerView);
            // The user is fetched again because the reply comes later and there may be none by
            // then. The change is in memory until saveData below.
            if (auto user = KXAccountEnvironment::user()) user->istrust = kTrusted;
            // Kept at once: a verification lost to a crash before the next save would be asked for again.
            KXAccountEnvironment::saveData();
            // From here a weak pointer is enough: the wait should not prolong the page's life, and
            // a page already gone needs no dismissal.
            std::weak_ptr<KXVerifyBindingViewController> weak = page;
            base::dispatchAfter(1.0, [weak] {
                if (auto s = weak.lock()) KXAccountEnvironment::dismissPopup(*s);
            });
        },
        [page](const Json::Value& reply) {
            // A refusal shows the service's own message, unlike a network failure, which has a
            // fixed text.
            CommonFunc::showMessage(KXSafe::stringFor(reply, "message"), page->containerView);
        },
        [page](const NetError&) { CommonFunc::showMessage(kCheckNetwork, page->containerView); });
}
