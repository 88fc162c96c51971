/*
 * Switches one bar between three positions: at rest, raised for the emoji keys, and raised above
 * the system keyboard. isEmoji_show and isKB_show record which input was opened, and the button
 * handlers choose their branch from them. Springs (springTo) serve the emoji keys and timed
 * animations (moveTop) serve the system keyboard; each cancels the springs that would compete for
 * the frame. Text typed in the field and text from the emoji keys both end in sendMessage(), and
 * the callers clear the field after it. The overlay set as gestureView is shown while an input is
 * open, so that a tap outside can close it.
 */
#include "chat/KXRoomBar.h"

#include <algorithm>

#include "Network/Barrage/BarrageTool.h"
#include "app/ui/CommonFunc.h"
#include "app/ui/KXNotifications.h"
#include "app/ui/KXString.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXEmojiFile.h"
#include "chat/KXUtf16.h"
#include "platform/base/Dispatch.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SpringAnimation.h"

// The registry is kept by reference and has to outlive the bar.
KXRoomBar::KXRoomBar(const ui::Rect& frame, KXEmojiFile& registry) : ui::View(frame), registry_(registry) {}

KXRoomBar::~KXRoomBar() { base::NotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<KXRoomBar> KXRoomBar::create(const ui::Rect& frame) {
    return create(frame, KXEmojiFile::sharedKXEmojiFile());
}

std::shared_ptr<KXRoomBar> KXRoomBar::create(const ui::Rect& frame, KXEmojiFile& registry) {
    // build() calls shared_from_this(), which works only once a shared_ptr owns the bar, so it
    // cannot run in the constructor.
    auto bar = std::make_shared<KXRoomBar>(frame, registry);
    bar->build();
    return bar;
}

void KXRoomBar::build() {
    setBackgroundColor(ui::Color::whiteColor());
    // The resting position is read once, here, so the frame passed to create() must already be the
    // final one. A startY of 500 gives an endY of 295.
    startY = frame().y();
    endY = startY - kEmojiHeight;
    auto self = std::static_pointer_cast<KXRoomBar>(shared_from_this());
    std::weak_ptr<KXRoomBar> weak = self;

    // Placed directly under the row; raising the bar by kEmojiHeight brings it into view. The bar
    // keeps weak pointers to this and the other subviews, so every use has to lock them first.
    auto holder = KXRoomEmojiKeyBoard::create({0, kRowHeight, bounds().width(), kEmojiHeight},
                                              std::weak_ptr<KXEmojiViewDelegate>(self), registry_);
    addSubview(holder);
    emojiKb = holder;

    auto rowView = ui::View::create();
    rowView->setBackgroundColor(ui::Color::rgb(235, 239, 245));
    addSubview(rowView);
    ui::make(rowView).top().width().centerX().equalTo(self);
    ui::make(rowView).height().equalTo(kRowHeight);
    row = rowView;

    auto emoji = ui::Button::create(ui::ButtonType::Custom);
    emoji->setBackgroundColor(ui::Color::clear());
    emoji->setImage(ui::Image::named("ic_emoji"));
    emoji->setImage(ui::Image::named("ic_emoji"), ui::StateSelected);
    emoji->setIdentifier("emojiBtn");
    emoji->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->sendEmoji();
    });
    rowView->addSubview(emoji);
    ui::make(emoji).width().height().equalTo(44.0);
    ui::make(emoji).left().equalTo(rowView).offset(10);
    ui::make(emoji).centerY().equalTo(rowView);
    emojiBtn = emoji;

    auto gift = ui::Button::create(ui::ButtonType::Custom);
    gift->setBackgroundColor(ui::Color::clear());
    gift->setImage(ui::Image::named("ic_room_present"));
    gift->setIdentifier("giftBtn");
    gift->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = weak.lock()) s->sendGiftBtnClicked();
    });
    rowView->addSubview(gift);
    ui::make(gift).width().height().equalTo(emoji);
    ui::make(gift).centerY().equalTo(emoji);
    ui::make(gift).right().equalTo(rowView).offset(-10);
    giftBtn = gift;

    auto field = ui::TextField::create();
    field->setBackgroundColor(ui::Color::whiteColor());
    field->layer().cornerRadius = 5;
    field->layer().borderWidth = 1;
    field->layer().borderColor = ui::Color::rgb(0, 159, 249);
    field->leftView = ui::View::create({0, 0, 10, 10});
    field->leftViewMode = ui::ViewMode::Always;
    field->setDelegate(std::weak_ptr<ui::TextFieldDelegate>(self));
    field->setIdentifier("chatTF");
    rowView->addSubview(field);
    ui::make(field).height().equalTo(40.0);
    ui::make(field).centerY().equalTo(emoji);
    ui::make(field).left().equalTo(ui::rightOf(emoji)).offset(5);
    ui::make(field).right().equalTo(ui::leftOf(gift)).offset(-5);
    chatTF = field;

    // The bar stores this handler itself, so a strong capture would keep the bar alive forever.
    barHandle_ = [weak] {
        if (auto s = weak.lock()) s->gestureViewTapSpace();
    };

    auto& nc = base::NotificationCenter::defaultCenter();
    nc.addObserver(ui::kKeyboardWillShow, [weak](const base::Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillShow(n);
    }, this);
    nc.addObserver(ui::kKeyboardWillHide, [weak](const base::Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillHide(n);
    }, this);
    // Observed as the bar always has; a frame change alone moves nothing.
    nc.addObserver(ui::kKeyboardWillChangeFrame, [](const base::Notification&) {}, this);
}

bool KXRoomBar::systemKeyboardUp() const { return isKB_show; }

void KXRoomBar::setGestureViewHidden(bool hidden) {
    if (auto g = gestureView.lock()) g->setHidden(hidden);
}

void KXRoomBar::moveTop(double y, const Json::Value& info) {
    // A keyboard move takes over from a spring still running.
    ui::SpringAnimation::remove(this, "up");
    ui::SpringAnimation::remove(this, "down");
    const double duration = ui::Keyboard::animationDuration(info);
    // The curve goes into bits 16 to 19 of the options, so a curve of 7 becomes 458752; without
    // one the value is 0.
    const unsigned curve = info["curve"].isNumeric() ? (info["curve"].asUInt() & 0xF) << 16 : 0;
    std::weak_ptr<View> weak = shared_from_this();
    ui::Animator::animate(duration, 0, ui::AnimationOptionBeginFromCurrentState | curve, [weak, y] {
        if (auto v = weak.lock()) {
            // The frame is read when the block runs, so only y is changed and the current x and
            // size are kept.
            ui::Rect f = v->frame();
            v->setFrame({f.x(), y, f.width(), f.height()});
        }
    });
}

void KXRoomBar::keyboardWillShow(const base::Notification& n) {
    auto field = chatTF.lock();
    // Only this bar's own field may move it, and only once per opening: further show notifications
    // are ignored until a hide has cleared isKB_show.
    if (!field || !field->isFirstResponder() || isKB_show) return;
    setGestureViewHidden(false);
    isKB_show = true;
    double k = ui::Keyboard::endFrame(n.userInfo).height();
    if (k == 0) k = kFallbackKeyboardHeight;
    const double s = ui::Screen::main().shortSide();
    // kPanelTop is subtracted because the bar's y counts from the top of the panel, not of the
    // screen. The row's height comes off too, so that the row ends where the keyboard begins.
    moveTop(s - kPanelTop - k - kRowHeight, n.userInfo);
}

void KXRoomBar::keyboardWillHide(const base::Notification& n) {
    auto field = chatTF.lock();
    // The kit lets go of the field before it hides the keyboard: the field still counts as
    // the keyboard's owner until its editing has ended.
    if (!field || !(field->isFirstResponder() || editing_) || !isKB_show) return;
    setGestureViewHidden(true);
    isKB_show = false;
    moveTop(startY, n.userInfo);
}

// The key both names the spring and gives its direction, so callers must pass "up" or "down".
void KXRoomBar::springTo(double y, const std::string& key) {
    // The opposite spring would fight this one for the frame.
    ui::SpringAnimation::remove(this, key == "up" ? "down" : "up");
    auto spring = std::make_shared<ui::SpringAnimation>();
    ui::Rect f = frame();
    spring->toValue = {f.x(), y, f.width(), f.height()};
    spring->springSpeed = kSpringSpeed;
    spring->springBounciness = kSpringBounciness;
    ui::SpringAnimation::add(spring, this, key);
}

void KXRoomBar::showWithAnimation() {
    setGestureViewHidden(false);
    isEmoji_show = true;
    springTo(endY, "up");
}

void KXRoomBar::hideWithAnimation() {
    isEmoji_show = false;
    setGestureViewHidden(true);
    springTo(startY, "down");
}

bool KXRoomBar::checkUserCanChat() {
    auto& nc = base::NotificationCenter::defaultCenter();
    // Login is tested before the phone number, so a signed-out viewer gets the login request alone
    // and one call posts at most one notification.
    if (!KXChatEnvironment::isLogin()) {
        nc.post(KX_NOTIFICATION_USER_NEED_LOGIN);
        return false;
    }
    if (KX::isEmpty(KXChatEnvironment::bindMobile())) {
        nc.post(KX_NOTI_PLAYER_NEED_BINDMOBILE);
        return false;
    }
    return true;
}

void KXRoomBar::sendEmoji() {
    if (!checkUserCanChat()) return;
    auto field = chatTF.lock();
    // The emoji keys are open without the keyboard, so the button goes back to typing;
    // keyboardWillShow() then moves the bar.
    if (isEmoji_show && !systemKeyboardUp()) {
        if (field) field->becomeFirstResponder();
    } else if (!isEmoji_show && !systemKeyboardUp()) {
        showWithAnimation();
    } else {
        if (auto b = emojiBtn.lock()) b->setSelected(true);
        // The field lets go before the spring starts. The other way round, keyboardWillHide()
        // could cancel the "up" spring through moveTop(), send the bar back to startY and hide the
        // overlay.
        if (field) field->resignFirstResponder();
        showWithAnimation();
    }
}

// Returning false stops the keyboard from opening. Otherwise the selected state that sendEmoji()
// may have set on the button is undone.
bool KXRoomBar::textFieldShouldBeginEditing(ui::TextField&) {
    if (!checkUserCanChat()) return false;
    if (auto b = emojiBtn.lock()) b->setSelected(false);
    return true;
}

void KXRoomBar::sendGiftBtnClicked() {
    if (!isEmoji_show && !systemKeyboardUp()) {
        sendSmallGift();
        return;
    }
    // With the keyboard up, giving up the field is enough, since keyboardWillHide() brings the bar
    // down. The gift request waits kGiftDelaySeconds so that the bar can move first.
    if (systemKeyboardUp()) {
        if (auto field = chatTF.lock()) field->resignFirstResponder();
    } else {
        hideWithAnimation();
    }
    std::weak_ptr<KXRoomBar> weak = std::static_pointer_cast<KXRoomBar>(shared_from_this());
    base::dispatchAfter(kGiftDelaySeconds, [weak] {
        if (auto s = weak.lock()) s->sendSmallGift();
    });
}

// Asks for a login only, not for a bound phone. After the delay above, the login state is the one
// at that later moment.
void KXRoomBar::sendSmallGift() {
    if (KXChatEnvironment::isLogin()) {
        if (auto d = delegate.lock()) d->barGiftBtnClicked();
    } else {
        base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_NEED_LOGIN);
    }
}

void KXRoomBar::sendMessage() {
    // The bar goes down before the connection is tested, so it also closes when the alert is
    // shown.
    hideWithAnimation();
    BarrageTool& client = KXChatEnvironment::chatClient();
    if (client.connectState != BarrageTool::StateLoggedIn) {
        CommonFunc::showAlert("还没有连接到弹幕服务器");
        return;
    }
    auto field = chatTF.lock();
    client.sendMsgCommand(field ? field->text() : std::string(), false);
}

bool KXRoomBar::textFieldShouldReturn(ui::TextField& field) {
    // Holds the field for the whole method, whatever the callbacks below release.
    auto keep = field.shared_from_this();
    sendMessage();
    // The hide notification replaces the "down" spring from sendMessage() with a keyboard-timed
    // move to the same startY.
    field.resignFirstResponder();
    field.setText("");
    return true;
}

void KXRoomBar::emojiViewEmoji(const KXEmoji& emoji) {
    if (emoji.emojiCode.empty()) return;
    if (auto field = chatTF.lock()) field->setText(field->text() + emoji.emojiText);
}

void KXRoomBar::emojiViewDelete() {
    auto field = chatTF.lock();
    if (!field) return;
    const std::string& t = field->text();
    if (t.empty()) return;
    // Only a text of at least four UTF-16 units that ends in ']' can lose a whole emoji. "hi[微笑]"
    // becomes "hi" when "[微笑]" is registered, while "abc]" goes on to dropLast().
    if (KXUtf16::length(t) > 3 && t.back() == ']') {
        auto names = KXEmojiFile::bracketedNames(t);
        if (!names.empty()) {
            const std::string& last = names.back();
            const auto& texts = registry_.emojiTexts();
            // Sizes here are bytes, unlike the length test above. The last name must also be the
            // very end of the text, or an emoji further left would be matched while other
            // characters stood behind it.
            const bool atEnd = t.size() >= last.size() && t.compare(t.size() - last.size(), last.size(), last) == 0;
            if (atEnd && std::find(texts.begin(), texts.end(), last) != texts.end()) {
                field->setText(t.substr(0, t.size() - last.size()));
                return;
            }
        }
    }
    field->setText(KXUtf16::dropLast(t));
}

void KXRoomBar::emojiViewSend() {
    auto field = chatTF.lock();
    // The emoji panel's send key ignores an empty field, so the bar stays open.
    if (!field || field->text().empty()) return;
    sendMessage();
    field->setText("");
}

void KXRoomBar::gestureViewTapSpace() {
    if (systemKeyboardUp()) {
        if (auto field = chatTF.lock()) field->resignFirstResponder();
    } else {
        hideWithAnimation();
    }
}
