#pragma once
// Registration by account name, password and nickname behind the server's image captcha;
// a reply with a token signs the new user in. Offered as a popup page (no page opens it
// today); it never closes itself.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

class KXRegisterController : public ui::ViewController {
public:
    static std::shared_ptr<KXRegisterController> create() { return std::make_shared<KXRegisterController>(); }
    // Password length the page asks for, in UTF-16 units (there is no upper limit here).
    static constexpr size_t kMinPasswordLength = 6;

    void viewDidLoad() override;

    void veriedImg();
    void mark();
    void goRegister();

    std::shared_ptr<ui::TextField> accountTF;
    std::shared_ptr<ui::TextField> pwdTF;
    std::shared_ptr<ui::TextField> nicknameTF;
    std::shared_ptr<ui::TextField> verifyCodeTF;
    std::shared_ptr<ui::ImageView> verifyCodeBtn;
    std::shared_ptr<ui::Button> loginBtn;
    std::shared_ptr<ui::Button> markBtn;
    std::shared_ptr<ui::View> containerView;
    std::string veriftyCodeKey;

private:
    std::shared_ptr<KXRegisterController> self() {
        return std::static_pointer_cast<KXRegisterController>(shared_from_this());
    }
    void setupUI();
};
