#pragma once
// The feedback page of the settings popup ("问题反馈"): a description and a contact, sent
// with the device's model, system and app version; a sent feedback thanks and returns to
// the settings list a second later.
#include <memory>
#include <string>

#include "account/KXBaseSettingController.h"
#include "account/KXInputView.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

class KXAdviceVC : public KXBaseSettingController, public ui::TextViewDelegate, public ui::TextFieldDelegate {
public:
    static std::shared_ptr<KXAdviceVC> create() { return std::make_shared<KXAdviceVC>(); }

    void viewDidLoad() override;
    void setUpUI();
    void commitAdvice();
    // Both texts given (spaces alone do not count); otherwise says which one is missing.
    bool checkInfoValid();

    bool shouldChangeText(ui::TextView& view, ui::TextRange range, const std::string& replacement) override;
    void textViewDidChange(ui::TextView& view) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

    std::shared_ptr<ui::View> containerView;
    std::shared_ptr<KXInputView> inputView;
    std::shared_ptr<ui::TextField> emailTextField;
    std::shared_ptr<ui::Button> commitBtn;

private:
    std::shared_ptr<KXAdviceVC> self() { return std::static_pointer_cast<KXAdviceVC>(shared_from_this()); }
};
