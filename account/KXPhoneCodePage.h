#pragma once
// What the phone binding and verification pages share: the country button and the calling
// code it picked (sent as "+" and the digits), the get-code button with its own resend
// countdown, stopped when the page closes, and the code request's three outcomes.
#include <functional>
#include <memory>
#include <string>

#include <json/value.h>

#include "account/KXPopupPage.h"
#include "account/KXResendCountdown.h"
#include "app/net/KXNetTypes.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"

class KXPhoneCodePage : public KXPopupPage {
public:
    ~KXPhoneCodePage() override;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;

    void chooseCountryBtnClicked();
    void selectedCountry(const Json::Value& picked);
    // The calling code as the requests send it.
    std::string callingCode() const { return "+" + countryCode; }

    std::shared_ptr<ui::Button> countryBtn;
    std::shared_ptr<ui::Button> verifyBtn;
    // The calling code without plus sign: "86" at start, then the code of the last pick.
    std::string countryCode = "86";
    std::shared_ptr<KXResendCountdown> countdown;

protected:
    using CodeRequest = std::function<KXRequest(KXSuccessBlock, KXErrorBlock, KXFailureBlock)>;
    // The get-code button held while the request runs: a sent code starts the countdown
    // ("发送成功"); a refusal (its message, as an alert a quarter second later or as an
    // overlay) or no reply ("请检查网络") gives the button back.
    void sendCode(const CodeRequest& request, bool refusalAsAlert);
    // Once verifyBtn exists.
    void makeCountdown();
    // The "选择地区:" row at y in box: its label and countryBtn, which opens the country list.
    void addCountryRow(ui::View& box, double y, double height);

private:
    base::NotificationCenter::ObserverId countryObserver_ = 0;
};
