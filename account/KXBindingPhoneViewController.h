#pragma once
// Binding a phone number to the signed-in account: number, country or region, an SMS code
// and submit. A binding the service accepts is followed by a refresh of the user's record,
// which is stored and announced with KX_NOTIFICATION_USER_SIGN_IN before the popup closes.
// Opened by the room (bind-phone popup), the verification page and the personal page.
#include <memory>
#include <string>

#include <json/value.h>

#include "account/KXPhoneCodePage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

class KXBindingPhoneViewController : public KXPhoneCodePage {
public:
    // Longest texts, in UTF-16 units.
    static constexpr size_t kPhoneLimit = 20;
    static constexpr size_t kCodeLimit = 6;
    static constexpr double kRowHeight = 44;
    static constexpr double kRowGap = 20;

    static std::shared_ptr<KXBindingPhoneViewController> create() {
        return std::make_shared<KXBindingPhoneViewController>();
    }
    void viewDidLoad() override;

    void verifyBtnClicked();
    void commitBtnClicked();
    // Cuts the edited field to its limit.
    void textChanged(ui::TextField& field);

    std::shared_ptr<ui::ImageView> phoneIcon;
    std::shared_ptr<ui::Label> promptLabel;
    std::shared_ptr<ui::TextField> phoneNumTF;
    std::shared_ptr<ui::TextField> verifyCodeTF;
    std::shared_ptr<ui::Button> commitBtn;

private:
    std::shared_ptr<KXBindingPhoneViewController> self() {
        return std::static_pointer_cast<KXBindingPhoneViewController>(shared_from_this());
    }
    void setupUI();
    void refreshUser();
    void acceptUserInfo(const Json::Value& reply);
    void showFailure(const std::string& message);
};
