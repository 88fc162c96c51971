/*
 * Builds a text strip, moves it with the system keyboard through two notifications and hands the
 * typed text on. The factory adds the subviews after construction, because the callbacks need a
 * weak pointer taken from a shared owner. show() records the resting frame before it focuses the
 * field, and both keyboard handlers work out their target from that frame, so the strip has to be
 * opened through show(). The send button and the return key meet in sendBtnClick().
 */
#include "chat/KXPlayerKeyboardView.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"

KXPlayerKeyboardView::KXPlayerKeyboardView(const ui::Rect& frame, ControlStyle controlsGetter)
    : ui::View(frame), controls(std::move(controlsGetter)) {}

KXPlayerKeyboardView::~KXPlayerKeyboardView() { base::NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<KXPlayerKeyboardView> KXPlayerKeyboardView::initWithFrameControls(const ui::Rect& frame,
                                                                                 ControlStyle controlsGetter) {
    auto view = std::make_shared<KXPlayerKeyboardView>(frame, std::move(controlsGetter));
    view->addLandInput();
    return view;
}

void KXPlayerKeyboardView::addLandInput() {
    const double W = frame().width();
    setUserInteractionEnabled(true);
    setBackgroundColor(ui::Color::clear());

    inputBg = ui::View::create({0, 0, W, kStripHeight});
    inputBg->setBackgroundColor(ui::Color::white(0, 0.6));
    inputBg->setAutoresizingMask(ui::FlexibleTopMargin);
    addSubview(inputBg);

    std::weak_ptr<KXPlayerKeyboardView> weak = std::static_pointer_cast<KXPlayerKeyboardView>(shared_from_this());
    // The button's left edge, 6 points short of the strip's right side. With a width of 667, s is
    // 596 and the field below runs from 6 to 590, which leaves a 6-point gap between the two.
    const double s = W - 65 - 6;
    sendBtn = ui::Button::create(ui::ButtonType::Custom);
    sendBtn->setTitle("发送");
    sendBtn->setTitleColor(ui::Color::whiteColor());
    sendBtn->setBackgroundColor(ui::Color::rgb(0, 159, 249));
    sendBtn->layer().cornerRadius = 5;
    sendBtn->setClipsToBounds(true);
    sendBtn->setFrame({s, 0, 65, 30});
    // 22 is half of kStripHeight, so the 30-point controls sit in the middle of the strip.
    sendBtn->setCenter({sendBtn->center().x, 22});
    sendBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->sendBtnClick();
    });
    inputBg->addSubview(sendBtn);

    textField = ui::TextField::create({6, 0, s - 12, 30});
    textField->setCenter({textField->center().x, 22});
    textField->setBackgroundColor(ui::Color::rgb(205, 208, 208));
    textField->textAlignment = ui::TextAlignment::Left;
    textField->placeholder = "说点什么吧!";
    textField->setClipsToBounds(true);
    textField->layer().cornerRadius = 5;
    textField->setDelegate(std::weak_ptr<ui::TextFieldDelegate>(
        std::static_pointer_cast<KXPlayerKeyboardView>(shared_from_this())));
    textField->textColor = ui::Color::black();
    textField->font = ui::Font::system(16);
    textField->returnKeyType = ui::ReturnKeyType::Send;
    textField->leftView = ui::View::create({0, 0, 5, 30});
    textField->rightView = ui::View::create({0, 0, 5, 30});
    textField->leftViewMode = ui::ViewMode::Always;
    inputBg->addSubview(textField);

    setHidden(true);
    originRectOfSelf = ui::Rect();
    auto& nc = base::NotificationCenter::defaultCenter();
    nc.addObserver(ui::kKeyboardWillShow, [weak](const base::Notification& n) {
        if (auto self = weak.lock()) self->keyboardWillShow(n);
    }, this);
    nc.addObserver(ui::kKeyboardWillHide, [weak](const base::Notification& n) {
        if (auto self = weak.lock()) self->keyboardWillHide(n);
    }, this);
}

void KXPlayerKeyboardView::show() {
    // A zero rectangle means nothing is recorded yet. Later calls keep the first frame, since the
    // strip may by then stand raised above a keyboard.
    if (originRectOfSelf == ui::Rect()) originRectOfSelf = frame();
    setHidden(false);
    textField->becomeFirstResponder();
}

void KXPlayerKeyboardView::hide() {
    textField->resignFirstResponder();
    setHidden(true);
}

void KXPlayerKeyboardView::sendBtnClick() {
    // Copied before the delegate runs; the field is emptied afterwards whether or not a delegate
    // took the text.
    const std::string text = textField->text();
    if (auto d = delegate.lock()) d->kxKeyBoardView(*this, text);
    textField->setText("");
}

bool KXPlayerKeyboardView::isSelfNotification() const {
    if (!ui::isLandscape(ui::Application::shared().statusBarOrientation())) return false;
    // Without a getter the style counts as 0, so the strip still follows the keyboard in
    // landscape.
    const int64_t style = controls ? controls() : 0;
    return style != 1 && style != 2;
}

bool KXPlayerKeyboardView::shouldChangeCharacters(ui::TextField& field, ui::TextRange, const std::string& replacement) {
    // The return key arrives as a newline. Returning false keeps it out of the field, which
    // sendBtnClick() has just emptied.
    if (&field == textField.get() && replacement == "\n") {
        sendBtnClick();
        return false;
    }
    return true;
}

void KXPlayerKeyboardView::animateTo(const ui::Rect& target, const Json::Value& info) {
    // The animation options hold the curve in bits 16 to 19, so the number is cut to four bits and
    // shifted: 7 becomes 458752. A missing curve gives 0.
    const unsigned curve = info["curve"].isNumeric() ? (info["curve"].asUInt() & 0xF) << 16 : 0;
    std::weak_ptr<View> weak = shared_from_this();
    ui::Animator::animate(ui::Keyboard::animationDuration(info), 0, ui::AnimationOptionBeginFromCurrentState | curve,
                          [weak, target] {
                              if (auto v = weak.lock()) v->setFrame(target);
                          });
}

void KXPlayerKeyboardView::keyboardWillShow(const base::Notification& n) {
    if (!isSelfNotification()) return;
    const ui::Rect end = ui::Keyboard::endFrame(n.userInfo);
    if (end != keyboardViewRect) keyboardViewRect = end;
    // Measured from the resting frame, not the current one, so repeated notifications do not add
    // up: a resting y of 331 and a 200-point keyboard give 131 each time.
    const ui::Rect o = originRectOfSelf;
    animateTo({o.x(), o.y() - keyboardViewRect.height(), o.width(), o.height()}, n.userInfo);
}

void KXPlayerKeyboardView::keyboardWillHide(const base::Notification& n) {
    if (!isSelfNotification()) return;
    animateTo(originRectOfSelf, n.userInfo);
}
