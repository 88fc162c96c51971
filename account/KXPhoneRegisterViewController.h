#pragma once
// Registration with a phone number: country and calling code, an SMS code asked for behind
// the slide captcha (without it when the captcha service gives no challenge), password and
// nickname; a reply with a token signs the new user in. Pushed by the sign-in page, whose
// popup closes on KX_NOTIFICATION_USER_REGISETER_SUCCEED; the page never closes itself.
#include <memory>
#include <string>

#include <json/value.h>

#include "account/KXPopupPage.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

class KXPhoneRegisterViewController : public KXPopupPage, public ui::TextFieldDelegate {
public:
    // Longest texts, in UTF-16 units.
    static constexpr size_t kPhoneLimit = 24;
    static constexpr size_t kCodeLimit = 6;
    static constexpr size_t kPasswordLimit = 20;
    static constexpr size_t kNicknameLimit = 24;
    static constexpr size_t kMinPasswordLength = 6;

    static std::shared_ptr<KXPhoneRegisterViewController> create() {
        return std::make_shared<KXPhoneRegisterViewController>();
    }
    ~KXPhoneRegisterViewController() override;

    void viewDidLoad() override;

    void chooseCountries();
    void veriedPhone();
    void safeType();
    void regist();
    void mark();
    void privateProtocol();
    // Cuts the edited field to its limit.
    void codeTFChanged(ui::TextField& field);
    bool textFieldShouldReturn(ui::TextField& field) override;
    void seconderyValidate(const std::string& code, const Json::Value& result, const std::string& message);

    std::shared_ptr<ui::Button> countryBtn;
    std::shared_ptr<ui::Label> codeLabel;
    std::shared_ptr<ui::TextField> phoneNumTF;
    std::shared_ptr<ui::TextField> vertCodeTF;
    std::shared_ptr<ui::TextField> codeTF;
    std::shared_ptr<ui::TextField> nickNameTF;
    std::shared_ptr<ui::Button> verityBtn;
    std::shared_ptr<ui::Button> eyeBtn;
    std::shared_ptr<ui::Button> registBtn;
    std::shared_ptr<ui::Button> markBtn;
    std::shared_ptr<ui::Button> protocolBtn;

private:
    std::shared_ptr<KXPhoneRegisterViewController> self() {
        return std::static_pointer_cast<KXPhoneRegisterViewController>(shared_from_this());
    }
    void setupUI();
    void sendMsgVerifyCode();
    void requestVerifyCode();
    void selectedCountry(const Json::Value& picked);
    // The outcome blocks of both SMS requests.
    void smsSucceeded(const Json::Value& reply);
    void smsRefused(const Json::Value& reply);
    void smsFailed();
    void enableCodeButtonLater();

    base::NotificationCenter::ObserverId countryObserver_ = 0;
};
