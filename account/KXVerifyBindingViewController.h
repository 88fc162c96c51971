#pragma once
// Verifying the bound phone of the signed-in user by a voice code: the service calls the
// number and reads the code aloud, the user types it and submits. A verified user
// (istrust 2) may use the room's lottery. Without a bound phone the page offers binding.
#include <memory>
#include <string>

#include <json/value.h>

#include "account/KXPopupPage.h"
#include "account/KXResendCountdown.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

class KXVerifyBindingViewController : public KXPopupPage {
public:
    static constexpr double kRowHeight = 35;
    static constexpr double kRowGap = 20;
    static constexpr int64_t kTrusted = 2;

    static std::shared_ptr<KXVerifyBindingViewController> create() {
        return std::make_shared<KXVerifyBindingViewController>();
    }
    ~KXVerifyBindingViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() const override { return false; }

    // Offers binding when the user has no bound phone (each time the page shows).
    void checkBindPhone();
    void verifyBtnClicked();
    void chooseCountryBtnClicked();
    void commitBtnClicked();
    void selectedCountry(const Json::Value& picked);
    // The calling code as both requests send it: "+" and the digits.
    std::string callingCode() const { return "+" + countryCode; }
    // The hint with the service's number after "请留意来自", the number in the accent blue.
    static ui::AttributedString hintText(const std::string& phone);

    std::shared_ptr<ui::ImageView> phoneIcon;
    std::shared_ptr<ui::Label> promptLabel;
    std::shared_ptr<ui::Label> phoneLabel;
    std::shared_ptr<ui::Button> verifyBtn;
    std::shared_ptr<ui::Button> countryBtn;
    std::shared_ptr<ui::TextField> verifyCodeTF;
    std::shared_ptr<ui::Label> hintLabel;
    std::shared_ptr<ui::Button> commitBtn;
    // The calling code without plus sign: "86" at start, then the code of the last pick.
    std::string countryCode = "86";
    std::shared_ptr<KXResendCountdown> countdown;

private:
    std::shared_ptr<KXVerifyBindingViewController> self() {
        return std::static_pointer_cast<KXVerifyBindingViewController>(shared_from_this());
    }
    void setupUI();
    static std::string boundPhone();

    base::NotificationCenter::ObserverId countryObserver_ = 0;
};
