/*
 * Builds the registration form in code, checks the input and sends it together with the key of the
 * captcha picture on display. viewDidLoad creates the controls before it loads the first picture,
 * since the loader is given the image view and the container. The loader's callback fills
 * veriftyCodeKey, and goRegister sends that key with the typed code. A refused registration loads
 * a new picture, while a network error leaves the current picture and key for another try.
 */
#include "account/KXRegisterController.h"

#include <algorithm>

#include "account/KXAccountEnvironment.h"
#include "account/KXAccountUI.h"
#include "account/KXUser.h"
#include "app/net/HttpTool.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace {
constexpr const char* kCheckNetwork = "请检查网络";

// Account, password and nickname are taken literally, so the keyboard must not correct or
// capitalise what is typed.
std::shared_ptr<ui::TextField> asciiField(const std::string& placeholder) {
    auto field = KXAccountUI::makeInputField(placeholder);
    field->keyboardType = ui::KeyboardType::ASCIICapable;
    field->autocorrection = false;
    field->autocapitalization = false;
    return field;
}
}  // namespace

void KXRegisterController::viewDidLoad() {
    setTitle("注册");
    view()->setBackgroundColor(ui::Color::whiteColor());
    ui::Size screen = ui::Screen::main().bounds().size;
    double longer = std::max(screen.width, screen.height);
    // Sorting the two sides makes the size independent of the orientation at load time: 800 × 400
    // and 400 × 800 both give 440 × 140.
    double shorter = std::min(screen.width, screen.height);
    landscapeContentSizeInPopup = {longer * 0.55, shorter * 0.35};
    contentSizeInPopup = landscapeContentSizeInPopup;
    containerView = ui::View::create({0, 0, landscapeContentSizeInPopup.width, landscapeContentSizeInPopup.height});
    containerView->setBackgroundColor(ui::Color::clear());
    view()->addSubview(containerView);
    ui::make(containerView).center().equalTo(view());
    ui::make(containerView).size().equalTo(landscapeContentSizeInPopup);
    setupUI();
    veriedImg();
}

void KXRegisterController::setupUI() {
    auto* box = containerView.get();
    // The page owns the controls and the controls own their handlers, so a strong pointer in a
    // handler would form a cycle and the page would never be freed.
    std::weak_ptr<KXRegisterController> weak = self();
    // Returns the line so that the next row can hang from its bottom edge; the rows form a chain
    // from the top of the box downwards.
    auto divider = [box](const std::shared_ptr<ui::View>& above) {
        auto line = ui::View::create();
        line->setBackgroundColor(KXAccountUI::pageBackground());
        box->addSubview(line);
        ui::make(line).top().equalTo(ui::bottomOf(above));
        ui::make(line).left().right().equalTo(above);
        ui::make(line).height().equalTo(0.5);
        return line;
    };
    // Adds the field to the box before constraining it, because the constraints refer to the box
    // as a shared ancestor.
    auto row = [box](const std::shared_ptr<ui::View>& field, const ui::ViewAttribute& top) {
        box->addSubview(field);
        ui::make(field).top().equalTo(top);
        ui::make(field).centerX().equalTo(box);
        ui::make(field).width().equalTo(ui::widthOf(box)).multipliedBy(0.9);
        ui::make(field).height().equalTo(36);
    };

    accountTF = asciiField("请输入您的账号");
    row(accountTF, ui::topOf(box));
    pwdTF = asciiField("请输入您的密码");
    row(pwdTF, ui::bottomOf(divider(accountTF)));
    nicknameTF = asciiField("请输入您的昵称");
    row(nicknameTF, ui::bottomOf(divider(pwdTF)));

    verifyCodeTF = ui::TextField::create();
    verifyCodeTF->placeholder = "输入验证码";
    verifyCodeTF->textAlignment = ui::TextAlignment::Center;
    verifyCodeTF->layer().cornerRadius = 5;
    verifyCodeTF->setBackgroundColor(ui::Color::whiteColor());
    box->addSubview(verifyCodeTF);
    ui::make(verifyCodeTF).top().equalTo(ui::bottomOf(nicknameTF)).offset(10);
    ui::make(verifyCodeTF).left().equalTo(ui::leftOf(nicknameTF));
    ui::make(verifyCodeTF).width().equalTo(ui::widthOf(box)).multipliedBy(0.6);
    ui::make(verifyCodeTF).height().equalTo(36);

    verifyCodeBtn = ui::ImageView::create();
    verifyCodeBtn->setImage(ui::Image::named("code.jpg"));
    verifyCodeBtn->setUserInteractionEnabled(true);
    verifyCodeBtn->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer&) {
        if (auto s = weak.lock()) s->veriedImg();
    }));
    box->addSubview(verifyCodeBtn);
    // The picture has no width of its own: it takes what the code field leaves of the row. In a
    // box 440 wide the row is 396 and the field 264, so after the gap of 10 the picture gets 122.
    ui::make(verifyCodeBtn).left().equalTo(ui::rightOf(verifyCodeTF)).offset(10);
    ui::make(verifyCodeBtn).right().equalTo(ui::rightOf(nicknameTF));
    ui::make(verifyCodeBtn).top().height().equalTo(verifyCodeTF);

    loginBtn = KXAccountUI::makePrimaryButton("注册");
    loginBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->goRegister();
    });
    box->addSubview(loginBtn);
    ui::make(loginBtn).top().equalTo(ui::bottomOf(verifyCodeTF)).offset(10);
    ui::make(loginBtn).left().right().equalTo(nicknameTF);
    ui::make(loginBtn).height().equalTo(40);

    markBtn = ui::Button::create(ui::ButtonType::Custom);
    markBtn->setImage(ui::Image::named("bt_normal-register_check_unpressed"));
    markBtn->setImage(ui::Image::named("bt_normal-register_check_pressed"), ui::StateSelected);
    // The selected state is the only record of consent: mark() flips it and goRegister() reads it.
    // It starts selected.
    markBtn->setSelected(true);
    markBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->mark();
    });
    box->addSubview(markBtn);
    ui::make(markBtn).top().equalTo(ui::bottomOf(loginBtn)).offset(8);
    ui::make(markBtn).left().equalTo(ui::leftOf(loginBtn));
    ui::make(markBtn).width().height().equalTo(30);

    auto agreement = ui::Label::create();
    agreement->setText("我已阅读并同意注册协议和隐私政策 >");
    agreement->setFont(ui::Font::system(14));
    box->addSubview(agreement);
    ui::make(agreement).left().equalTo(ui::rightOf(markBtn)).offset(8);
    ui::make(agreement).centerY().equalTo(markBtn);
}

void KXRegisterController::mark() {
    view()->endEditing(true);
    markBtn->setSelected(!markBtn->isSelected());
}

void KXRegisterController::goRegister() {
    view()->endEditing(true);
    // The checks run in form order and stop at the first failure, so one message shows at a time.
    // Returning the call's result compiles only while showMessage returns void.
    if (!markBtn->isSelected()) return CommonFunc::showMessage("请同意隐私条款", view());
    if (accountTF->text().empty()) return CommonFunc::showMessage("请输入账号", containerView);
    // Five units are refused and six pass; a character outside the basic plane, such as most
    // emoji, counts as two.
    if (KXAccountUI::utf16Length(pwdTF->text()) < kMinPasswordLength)
        return CommonFunc::showMessage("密码长度不符合要求", containerView);
    if (nicknameTF->text().empty()) return CommonFunc::showMessage("请输入昵称", containerView);
    if (verifyCodeTF->text().empty()) return CommonFunc::showMessage("请输入验证码", containerView);

    // The refusal and error callbacks hold the page strongly, so its views still exist if the
    // reply comes after the popup has gone. The success callback needs nothing from the page.
    auto page = self();
    UserTool::userRegister(
        accountTF->text(), nicknameTF->text(), pwdTF->text(), veriftyCodeKey, verifyCodeTF->text(),
        [](const Json::Value& reply) {
            KXAccountUI::signInRegisteredUser(reply);
        },
        [page](const Json::Value& reply) {
            page->veriedImg();
            std::string message = KXSafe::stringFor(reply, "message");
            // The text is copied into the delayed block, which therefore depends on neither the
            // reply nor the page when it runs.
            base::dispatchAfter(0.25, [message] { CommonFunc::showAlert(message); });
        },
        [page](const NetError&) { CommonFunc::showMessage(kCheckNetwork, page->containerView); });
}

// Runs at load, on a tap on the picture and after a refusal. The previous key stays in place until
// the callback delivers the new one.
void KXRegisterController::veriedImg() {
    auto page = self();
    KXAccountUI::loadCaptchaPicture(verifyCodeBtn, containerView,
                                    [page](const std::string& key) { page->veriftyCodeKey = key; });
}
