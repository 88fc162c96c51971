/*
 * Builds the feedback page in code and submits what the user typed. The submit button and the
 * return key of the contact field both lead to commitAdvice, which goes on only when
 * checkInfoValid finds text in both inputs. On success the page thanks the user on the main queue
 * and pops itself a second later; the other two outcomes are written to the log. setUpUI has to
 * run first, because the checks read the views it creates.
 */
#include "account/KXAdviceVC.h"

#include "account/KXAccountEnvironment.h"
#include "account/KXAccountUI.h"
#include "app/net/UserTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXString.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/ui/Label.h"

void KXAdviceVC::viewDidLoad() {
    KXBaseSettingController::viewDidLoad();
    view()->setBackgroundColor(KXAccountUI::pageBackground());
    setTitle("问题反馈");
    setUpUI();
}

void KXAdviceVC::setUpUI() {
    containerView = ui::View::create({0, 20, viewW, viewH});
    containerView->setBackgroundColor(ui::Color::clear());
    view()->addSubview(containerView);
    auto caption = [](const std::string& text, double y) {
        auto label = ui::Label::create({10, y, 80, 40});
        label->setText(text);
        label->setFont(ui::Font::system(16));
        return label;
    };
    // Each row is placed from the bottom edge of the one above, so a changed height moves
    // everything below it. In container points: caption 10 to 50, description 55 to 155, caption
    // 160 to 200, contact field 205 to 255, button 285 to 329.
    auto describe = caption("问题描述：", 10);
    containerView->addSubview(describe);

    inputView = KXInputView::create({0, describe->frame().maxY() + 5, viewW, 100});
    inputView->setBackgroundColor(ui::Color::whiteColor());
    inputView->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(self()));
    containerView->addSubview(inputView);

    auto contact = caption("联系方式：", inputView->frame().maxY() + 5);
    containerView->addSubview(contact);

    emailTextField = ui::TextField::create({0, contact->frame().maxY() + 5, viewW, 50});
    emailTextField->setBackgroundColor(ui::Color::whiteColor());
    emailTextField->placeholder = "QQ/手机/邮箱";
    emailTextField->returnKeyType = ui::ReturnKeyType::Done;
    // The field starts at x 0, so this blank view insets its text by 10 points, in line with the
    // captions.
    emailTextField->leftView = ui::View::create({0, 0, 10, 60});
    emailTextField->leftViewMode = ui::ViewMode::Always;
    emailTextField->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self()));
    containerView->addSubview(emailTextField);

    commitBtn = KXAccountUI::makePrimaryButton("提交");
    commitBtn->setFrame({10, emailTextField->frame().maxY() + 30, viewW - 20, 44});
    // The page owns the button and the button keeps this handler; a strong pointer here would form
    // a cycle that keeps both alive.
    std::weak_ptr<KXAdviceVC> weak = self();
    commitBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->commitAdvice();
    });
    containerView->addSubview(commitBtn);
}

bool KXAdviceVC::shouldChangeText(ui::TextView&, ui::TextRange, const std::string&) { return true; }

void KXAdviceVC::textViewDidChange(ui::TextView& view) {
    // The placeholder shows exactly while there is nothing typed, so it never covers text.
    if (&view == inputView.get()) inputView->placeHolderLabel->setHidden(!view.text().empty());
}

bool KXAdviceVC::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    commitAdvice();
    return true;
}

bool KXAdviceVC::checkInfoValid() {
    // Earlier notices go first, so a new attempt shows just its own result. With both inputs
    // empty, the missing description is the one reported.
    CommonFunc::clearAllMessages(view());
    if (KX::isEmpty(inputView->text())) {
        CommonFunc::showMessage("请输入建议", view());
        return false;
    }
    if (KX::isEmpty(emailTextField->text())) {
        CommonFunc::showMessage("请输入联系方式", view());
        return false;
    }
    return true;
}

void KXAdviceVC::commitAdvice() {
    if (!checkInfoValid()) return;
    std::weak_ptr<KXAdviceVC> weak = self();
    UserTool::commitAdvicesWithContent(
        inputView->text(), emailTextField->text(),
        [weak](const Json::Value& reply) {
            base::log(base::LogLevel::Info, "SUCCESS " + base::toJsonString(reply));
            base::dispatchMain([weak] {
                auto s = weak.lock();
                if (!s) return;
                CommonFunc::showMessage("提交成功，感谢您的反馈", s->view());
                // Holding the page weakly through the delay means that a page destroyed in that
                // second is simply not popped.
                base::dispatchAfter(1.0, [weak] {
                    if (auto s = weak.lock()) KXAccountEnvironment::popPage(*s);
                });
            });
        },
        [](const Json::Value& reply) { base::log(base::LogLevel::Info, "ERROR " + base::toJsonString(reply)); },
        [](const NetError& error) { base::log(base::LogLevel::Info, "FAILED " + error.message); });
}
