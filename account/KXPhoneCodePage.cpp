#include "account/KXPhoneCodePage.h"

#include "account/KXAccountEnvironment.h"
#include "account/KXAccountUI.h"
#include "account/KXCountriesViewController.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"

KXPhoneCodePage::~KXPhoneCodePage() {
    if (countryObserver_) base::NotificationCenter::defaultCenter().removeObserver(countryObserver_);
    if (countdown) countdown->stop();
}

void KXPhoneCodePage::viewDidLoad() {
    KXPopupPage::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    containerView->setBackgroundColor(ui::Color::whiteColor());
    countryCode = "86";
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    countryObserver_ = base::NotificationCenter::defaultCenter().addObserver(
        kNotificationSelectedCountry, [weak](const base::Notification& n) {
            auto page = std::static_pointer_cast<KXPhoneCodePage>(weak.lock());
            const auto* picked = std::any_cast<Json::Value>(&n.object);
            if (page && picked) page->selectedCountry(*picked);
        });
}

void KXPhoneCodePage::viewDidDisappear(bool animated) {
    KXPopupPage::viewDidDisappear(animated);
    // Covered by a page pushed over it the countdown goes on; popped or closed, it ends.
    if (!isOpenPage() && countdown) countdown->stop();
}

void KXPhoneCodePage::addCountryRow(ui::View& box, double y, double height) {
    box.addSubview(KXAccountUI::makeRowLabel("选择地区:", {10, y, 90, height}));
    countryBtn = KXAccountUI::makeCountryButton({100, y, 100, height});
    auto page = std::static_pointer_cast<KXPhoneCodePage>(shared_from_this());
    countryBtn->addTarget(ui::TouchUpInside, base::weakCall(page, &KXPhoneCodePage::chooseCountryBtnClicked));
    box.addSubview(countryBtn);
}

void KXPhoneCodePage::makeCountdown() {
    countdown = KXResendCountdown::create(verifyBtn, KXAccountUI::codeButtonBlue());
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    countdown->isOpen = [weak] {
        auto page = std::static_pointer_cast<KXPhoneCodePage>(weak.lock());
        return page && page->isOpenPage();
    };
}

void KXPhoneCodePage::chooseCountryBtnClicked() {
    view()->endEditing(true);
    KXAccountEnvironment::pushPage(*this, KXCountriesViewController::create());
}

void KXPhoneCodePage::selectedCountry(const Json::Value& picked) {
    countryCode = KXSafe::stringFor(picked, "code");
    countryBtn->setTitle(KXSafe::stringFor(picked, "country"));
    base::log(base::LogLevel::Debug, title() + ": country " + picked.toStyledString());
}

void KXPhoneCodePage::sendCode(const CodeRequest& request, bool refusalAsAlert) {
    // One request at a time: the button comes back when the request sent no code.
    countdown->hold();
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto page = [weak] { return std::static_pointer_cast<KXPhoneCodePage>(weak.lock()); };
    request(
        [page](const Json::Value&) {
            auto s = page();
            if (!s) return;
            CommonFunc::showMessage("发送成功", s->containerView);
            s->countdown->start();
        },
        [page, refusalAsAlert](const Json::Value& reply) {
            auto s = page();
            if (!s) return;
            s->countdown->release();
            std::string message = KXSafe::stringFor(reply, "message");
            if (refusalAsAlert) {
                base::dispatchAfter(0.25, [message] { CommonFunc::showAlert(message); });
            } else {
                CommonFunc::showMessage(message, s->containerView);
            }
        },
        [page](const NetError&) {
            auto s = page();
            if (!s) return;
            s->countdown->release();
            CommonFunc::showMessage("请检查网络", s->containerView);
        });
}
