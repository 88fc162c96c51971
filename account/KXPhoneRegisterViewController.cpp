#include "account/KXPhoneRegisterViewController.h"

#include "account/KXAccountEnvironment.h"
#include "account/KXAccountUI.h"
#include "account/KXCountriesViewController.h"
#include "account/KXGTVerify.h"
#include "account/KXProtocolViewController.h"
#include "account/KXUser.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXSafe.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/ui/Constraint.h"

namespace {

constexpr const char* kCheckNetwork = "请检查网络";
constexpr double kRowHeight = 44;

std::shared_ptr<ui::Label> rowLabel(const std::string& text) {
    auto label = ui::Label::create();
    label->setText(text);
    label->setTextAlignment(ui::TextAlignment::Center);
    return label;
}

std::shared_ptr<ui::TextField> rowField(const std::string& placeholder, ui::KeyboardType keyboard) {
    auto field = ui::TextField::create();
    field->placeholder = placeholder;
    field->keyboardType = keyboard;
    field->clearButtonMode = ui::ViewMode::WhileEditing;
    return field;
}

}  // namespace

KXPhoneRegisterViewController::~KXPhoneRegisterViewController() {
    if (countryObserver_) base::NotificationCenter::defaultCenter().removeObserver(countryObserver_);
}

void KXPhoneRegisterViewController::viewDidLoad() {
    KXPopupPage::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle("注册");
    setupUI();
    mark();
    std::weak_ptr<KXPhoneRegisterViewController> weak = self();
    countryObserver_ = base::NotificationCenter::defaultCenter().addObserver(
        kNotificationSelectedCountry, [weak](const base::Notification& n) {
            auto page = weak.lock();
            const auto* picked = std::any_cast<Json::Value>(&n.object);
            if (page && picked) page->selectedCountry(*picked);
        });
}

void KXPhoneRegisterViewController::setupUI() {
    auto* box = containerView.get();
    std::weak_ptr<KXPhoneRegisterViewController> weak = self();
    auto on = [page = self()](void (KXPhoneRegisterViewController::*action)()) {
        return base::weakCall(page, action);
    };
    std::shared_ptr<ui::View> previous;
    // One row: a label on the left, then the given views; a hairline under it.
    auto addRow = [&](const std::shared_ptr<ui::Label>& label, double labelWidth) {
        box->addSubview(label);
        if (previous) {
            ui::make(label).top().equalTo(ui::bottomOf(previous));
        } else {
            ui::make(label).top().equalTo(box).offset(10);
        }
        ui::make(label).left().equalTo(box).offset(8);
        ui::make(label).width().equalTo(labelWidth);
        ui::make(label).height().equalTo(kRowHeight);
        auto line = ui::View::create();
        line->setBackgroundColor(ui::Color::lightGray());
        box->addSubview(line);
        ui::make(line).top().equalTo(ui::bottomOf(label));
        ui::make(line).left().equalTo(box).offset(8);
        ui::make(line).right().equalTo(box).offset(-8);
        ui::make(line).height().equalTo(0.5);
        previous = line;
    };
    auto fill = [&](const std::shared_ptr<ui::View>& field, const std::shared_ptr<ui::View>& label,
                    const std::shared_ptr<ui::View>& trailing, double trailingWidth) {
        box->addSubview(field);
        ui::make(field).left().equalTo(ui::rightOf(label));
        ui::make(field).centerY().equalTo(label);
        ui::make(field).height().equalTo(33);
        if (trailing) {
            box->addSubview(trailing);
            ui::make(trailing).right().equalTo(box).offset(-8);
            ui::make(trailing).centerY().equalTo(label);
            ui::make(trailing).width().equalTo(trailingWidth);
            ui::make(trailing).height().equalTo(33);
            ui::make(field).right().equalTo(ui::leftOf(trailing));
        } else {
            ui::make(field).right().equalTo(box).offset(-8);
        }
    };

    auto countryLabel = rowLabel("国家/地区");
    addRow(countryLabel, 80);
    countryBtn = ui::Button::create(ui::ButtonType::Custom);
    countryBtn->setTitle("中国");
    countryBtn->setTitleColor(ui::Color::black());
    countryBtn->addTarget(ui::TouchUpInside, on(&KXPhoneRegisterViewController::chooseCountries));
    auto arrow = ui::Button::create(ui::ButtonType::Custom);
    arrow->setImage(ui::Image::named("bt_normal-register_arrow_default"));
    arrow->addTarget(ui::TouchUpInside, on(&KXPhoneRegisterViewController::chooseCountries));
    fill(countryBtn, countryLabel, arrow, 30);

    codeLabel = rowLabel("+86");
    addRow(codeLabel, 60);
    phoneNumTF = rowField("请填写手机号码", ui::KeyboardType::NumberPad);
    verityBtn = ui::Button::create(ui::ButtonType::Custom);
    verityBtn->setImage(ui::Image::named("btn_yanzhengshouji_able"));
    verityBtn->setImage(ui::Image::named("btn_yanzhengshouji_disable"), ui::StateDisabled);
    verityBtn->addTarget(ui::TouchUpInside, on(&KXPhoneRegisterViewController::veriedPhone));
    fill(phoneNumTF, codeLabel, verityBtn, 60);

    auto codeRowLabel = rowLabel("");
    addRow(codeRowLabel, 80);
    vertCodeTF = rowField("请填写收到的验证码", ui::KeyboardType::NumberPad);
    fill(vertCodeTF, codeRowLabel, ui::ImageView::create(), 33);

    auto passwordLabel = rowLabel("密码");
    addRow(passwordLabel, 80);
    codeTF = rowField("请输入密码", ui::KeyboardType::ASCIICapable);
    codeTF->autocorrection = false;
    codeTF->autocapitalization = false;
    codeTF->secureTextEntry = false;
    eyeBtn = ui::Button::create(ui::ButtonType::Custom);
    eyeBtn->setImage(ui::Image::named("ic_normal-register_eyes"));
    eyeBtn->setImage(ui::Image::named("ic_normal-register_closed-eyes"), ui::StateSelected);
    eyeBtn->addTarget(ui::TouchUpInside, on(&KXPhoneRegisterViewController::safeType));
    fill(codeTF, passwordLabel, eyeBtn, 40);

    auto nicknameLabel = rowLabel("昵称");
    addRow(nicknameLabel, 80);
    nickNameTF = rowField("6-24位中英文/数字/下划线", ui::KeyboardType::Default);
    nickNameTF->returnKeyType = ui::ReturnKeyType::Done;
    nickNameTF->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self()));
    fill(nickNameTF, nicknameLabel, nullptr, 0);

    for (const auto& field : {phoneNumTF, vertCodeTF, codeTF, nickNameTF}) {
        std::weak_ptr<ui::TextField> weakField = field;
        field->addTarget(ui::EditingChanged, [weak, weakField] {
            auto s = weak.lock();
            auto f = weakField.lock();
            if (s && f) s->codeTFChanged(*f);
        });
    }

    registBtn = ui::Button::create(ui::ButtonType::Custom);
    registBtn->setTitle("注册并登录");
    registBtn->setTitleColor(ui::Color::whiteColor());
    registBtn->setBackgroundColor(ui::Color::rgb(0, 159, 249));
    registBtn->layer().cornerRadius = 5;
    registBtn->addTarget(ui::TouchUpInside, on(&KXPhoneRegisterViewController::regist));
    box->addSubview(registBtn);
    ui::make(registBtn).top().equalTo(ui::bottomOf(previous)).offset(20);
    ui::make(registBtn).left().equalTo(box).offset(8);
    ui::make(registBtn).right().equalTo(box).offset(-8);
    ui::make(registBtn).height().equalTo(44);

    markBtn = ui::Button::create(ui::ButtonType::Custom);
    markBtn->setImage(ui::Image::named("bt_normal-register_check_unpressed"));
    markBtn->setImage(ui::Image::named("bt_normal-register_check_pressed"), ui::StateSelected);
    markBtn->addTarget(ui::TouchUpInside, on(&KXPhoneRegisterViewController::mark));
    box->addSubview(markBtn);
    ui::make(markBtn).top().equalTo(ui::bottomOf(registBtn)).offset(8);
    ui::make(markBtn).left().equalTo(ui::leftOf(registBtn));
    ui::make(markBtn).width().height().equalTo(35);

    protocolBtn = ui::Button::create(ui::ButtonType::Custom);
    protocolBtn->setTitle("我已阅读并同意注册协议和隐私政策 >");
    protocolBtn->setTitleColor(ui::Color::lightGray());
    protocolBtn->addTarget(ui::TouchUpInside, on(&KXPhoneRegisterViewController::privateProtocol));
    box->addSubview(protocolBtn);
    ui::make(protocolBtn).left().equalTo(ui::rightOf(markBtn)).offset(8);
    ui::make(protocolBtn).centerY().equalTo(markBtn);
    ui::make(protocolBtn).height().equalTo(35);
    ui::make(protocolBtn).right().equalTo(ui::rightOf(registBtn));
}

void KXPhoneRegisterViewController::codeTFChanged(ui::TextField& field) {
    size_t limit = &field == phoneNumTF.get()  ? kPhoneLimit
                   : &field == vertCodeTF.get() ? kCodeLimit
                   : &field == codeTF.get()     ? kPasswordLimit
                                                : kNicknameLimit;
    if (KXAccountUI::utf16Length(field.text()) > limit) field.setText(KXAccountUI::truncateUtf16(field.text(), limit));
}

bool KXPhoneRegisterViewController::textFieldShouldReturn(ui::TextField& field) {
    if (&field == nickNameTF.get()) {
        field.resignFirstResponder();
        regist();
    }
    return true;
}

void KXPhoneRegisterViewController::chooseCountries() {
    KXAccountEnvironment::pushPage(*this, KXCountriesViewController::create());
}

void KXPhoneRegisterViewController::selectedCountry(const Json::Value& picked) {
    codeLabel->setText("+" + KXSafe::stringFor(picked, "code"));
    countryBtn->setTitle(KXSafe::stringFor(picked, "country"));
    base::log(base::LogLevel::Debug, "phone registration: country " + picked.toStyledString());
}

void KXPhoneRegisterViewController::safeType() {
    eyeBtn->setSelected(!eyeBtn->isSelected());
    codeTF->becomeFirstResponder();
    codeTF->secureTextEntry = !codeTF->secureTextEntry;
}

void KXPhoneRegisterViewController::mark() { markBtn->setSelected(!markBtn->isSelected()); }

void KXPhoneRegisterViewController::privateProtocol() {
    view()->endEditing(true);
    KXAccountEnvironment::pushPage(*this, KXProtocolViewController::create());
}

// --- SMS code

void KXPhoneRegisterViewController::veriedPhone() {
    view()->endEditing(true);
    if (KXAccountUI::utf16Length(phoneNumTF->text()) <= 3) {
        CommonFunc::showMessage("请填写正确的手机号", containerView);
        return;
    }
    verityBtn->setEnabled(false);
    sendMsgVerifyCode();
}

void KXPhoneRegisterViewController::sendMsgVerifyCode() {
    std::weak_ptr<KXPhoneRegisterViewController> weak = self();
    // Without a code the user could not go on, so a closed captcha or one that could not be
    // fetched gives the get-code button back.
    auto giveBack = [weak] {
        if (auto s = weak.lock()) s->enableCodeButtonLater();
    };
    auto verify = KXGTVerify::initWithNetFailed(giveBack);
    verify->requestGTestShowView(
        containerView,
        [weak](const std::string& code, const Json::Value& result, const std::string& message) {
            if (auto s = weak.lock()) s->seconderyValidate(code, result, message);
        },
        giveBack,
        [weak] {
            if (auto s = weak.lock()) s->requestVerifyCode();
        });
}

void KXPhoneRegisterViewController::seconderyValidate(const std::string& code, const Json::Value& result,
                                                      const std::string& /*message*/) {
    if (code.empty() || !result.isObject()) return;
    if (code == "1") {
        auto page = self();
        UserTool::loadPhoneRegisterSMSCode(
            phoneNumTF->text(), codeLabel->text(), KXSafe::stringFor(result, "geetest_challenge"),
            KXSafe::stringFor(result, "geetest_seccode"), KXSafe::stringFor(result, "geetest_validate"),
            [page](const Json::Value& reply) { page->smsSucceeded(reply); },
            [page](const Json::Value& reply) { page->smsRefused(reply); }, [page](const NetError&) { page->smsFailed(); });
    }
    CommonFunc::clearAllMessages(containerView);
}

void KXPhoneRegisterViewController::requestVerifyCode() {
    auto page = self();
    UserTool::loadPhoneRegisterSMSCode(
        phoneNumTF->text(), codeLabel->text(), [page](const Json::Value& reply) { page->smsSucceeded(reply); },
        [page](const Json::Value& reply) { page->smsRefused(reply); }, [page](const NetError&) { page->smsFailed(); });
}

void KXPhoneRegisterViewController::smsSucceeded(const Json::Value& reply) {
    CommonFunc::showMessage(KXSafe::stringFor(reply, "message"), containerView);
}

void KXPhoneRegisterViewController::smsRefused(const Json::Value& reply) {
    CommonFunc::showAlert(KXSafe::stringFor(reply, "message"));
    enableCodeButtonLater();
}

void KXPhoneRegisterViewController::smsFailed() {
    CommonFunc::showMessage(kCheckNetwork, containerView);
    enableCodeButtonLater();
}

void KXPhoneRegisterViewController::enableCodeButtonLater() {
    std::weak_ptr<KXPhoneRegisterViewController> weak = self();
    base::dispatchMain([weak] {
        if (auto s = weak.lock()) s->verityBtn->setEnabled(true);
    });
}

// --- registration

void KXPhoneRegisterViewController::regist() {
    view()->endEditing(true);
    if (!markBtn->isSelected()) return CommonFunc::showMessage("请同意隐私条款", containerView);
    if (phoneNumTF->text().empty()) return CommonFunc::showMessage("请输入手机号", containerView);
    if (vertCodeTF->text().empty()) return CommonFunc::showMessage("请输入验证码", containerView);
    if (KXAccountUI::utf16Length(codeTF->text()) < kMinPasswordLength)
        return CommonFunc::showMessage("密码长度不符合要求", containerView);
    if (nickNameTF->text().empty()) return CommonFunc::showMessage("请输入昵称", containerView);
    verityBtn->setEnabled(true);
    CommonFunc::showLoadingMessage("正在注册...", containerView);
    auto page = self();
    UserTool::phoneRegisterWithMobile(
        phoneNumTF->text(), codeLabel->text(), nickNameTF->text(), codeTF->text(), vertCodeTF->text(),
        [page](const Json::Value& reply) {
            CommonFunc::clearAllMessages(page->containerView);
            KXAccountUI::signInRegisteredUser(reply);
        },
        [page](const Json::Value& reply) {
            CommonFunc::clearAllMessages(page->containerView);
            std::string message = KXSafe::stringFor(reply, "message");
            base::dispatchAfter(0.25, [message] { CommonFunc::showAlert(message); });
        },
        [page](const NetError&) {
            CommonFunc::clearAllMessages(page->containerView);
            CommonFunc::showMessage(kCheckNetwork, page->containerView);
        });
}
