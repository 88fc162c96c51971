#pragma once
// Verifying the bound phone of the signed-in user by a voice code: the service calls the
// number and reads the code aloud, the user types it and submits. A verified user
// (istrust 2) may use the room's lottery. Without a bound phone the page offers binding.
#include <memory>
#include <string>

#include <json/value.h>

#include "account/KXPhoneCodePage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

class KXVerifyBindingViewController : public KXPhoneCodePage {
public:
    static constexpr double kRowHeight = 35;
    static constexpr double kRowGap = 20;
    static constexpr int64_t kTrusted = 2;

    static std::shared_ptr<KXVerifyBindingViewController> create() {
        return std::make_shared<KXVerifyBindingViewController>();
    }
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotate() const override { return false; }

    // Offers binding when the user has no bound phone (each time the page shows).
    void checkBindPhone();
    void verifyBtnClicked();
    void commitBtnClicked();
    // The hint with the service's number after "请留意来自", the number in the accent blue.
    static ui::AttributedString hintText(const std::string& phone);

    std::shared_ptr<ui::ImageView> phoneIcon;
    std::shared_ptr<ui::Label> promptLabel;
    std::shared_ptr<ui::Label> phoneLabel;
    std::shared_ptr<ui::TextField> verifyCodeTF;
    std::shared_ptr<ui::Label> hintLabel;
    std::shared_ptr<ui::Button> commitBtn;

private:
    std::shared_ptr<KXVerifyBindingViewController> self() {
        return std::static_pointer_cast<KXVerifyBindingViewController>(shared_from_this());
    }
    void setupUI();
    static std::string boundPhone();
};
