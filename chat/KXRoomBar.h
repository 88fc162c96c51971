#pragma once
// The room's chat bar at the bottom of the chat panel: a 60-point row (emoji button, text
// field, small-gift button) with the emoji keyboard below it. It rides up with the system
// keyboard, springs up 205 points to show the emoji keyboard, lets only signed-in viewers
// with a bound phone chat, and sends lines through the chat client.
#include <functional>
#include <memory>
#include <string>

#include "chat/KXEmojiViewDelegate.h"
#include "chat/KXRoomBarDelegate.h"
#include "chat/KXRoomEmojiKeyBoard.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

class KXEmojiFile;

class KXRoomBar : public ui::View, public ui::TextFieldDelegate, public KXEmojiViewDelegate {
public:
    static constexpr double kRowHeight = 60;
    static constexpr double kEmojiHeight = 205;
    // The chat panel's distance from the top of the screen, as the room page places it.
    static constexpr double kPanelTop = 150;
    // Used when the keyboard reports no height.
    static constexpr double kFallbackKeyboardHeight = 426;
    static constexpr double kGiftDelaySeconds = 0.5;
    static constexpr double kSpringSpeed = 50;
    static constexpr double kSpringBounciness = 5;

    // The registry (for whole-emoji backspace and the keyboard) defaults to the shared one.
    static std::shared_ptr<KXRoomBar> create(const ui::Rect& frame);
    static std::shared_ptr<KXRoomBar> create(const ui::Rect& frame, KXEmojiFile& registry);
    KXRoomBar(const ui::Rect& frame, KXEmojiFile& registry);
    ~KXRoomBar() override;
    std::string className() const override { return "KXRoomBar"; }

    void showWithAnimation();
    void hideWithAnimation();
    // Signed in and a phone bound; otherwise posts the login or bind-phone request.
    bool checkUserCanChat();
    // The overlay's tap handler (holds the bar weakly).
    std::function<void()> barHandle() const { return barHandle_; }
    void setGestureView(std::weak_ptr<ui::View> view) { gestureView = std::move(view); }

    // Button actions and what the room page may call.
    void sendEmoji();
    void sendGiftBtnClicked();
    void sendSmallGift();
    void sendMessage();
    void gestureViewTapSpace();

    // --- ui::TextFieldDelegate
    bool textFieldShouldBeginEditing(ui::TextField&) override;
    void textFieldDidBeginEditing(ui::TextField&) override { editing_ = true; }
    void textFieldDidEndEditing(ui::TextField&) override { editing_ = false; }
    bool textFieldShouldReturn(ui::TextField&) override;
    // --- KXEmojiViewDelegate (no emojiGoType: locked mascot taps do nothing here)
    void emojiViewEmoji(const KXEmoji& emoji) override;
    void emojiViewDelete() override;
    void emojiViewSend() override;

    double startY = 0;
    double endY = 0;
    bool isKB_show = false;
    bool isEmoji_show = false;
    std::weak_ptr<KXRoomEmojiKeyBoard> emojiKb;
    std::weak_ptr<ui::View> gestureView;
    std::weak_ptr<KXRoomBarDelegate> delegate;
    std::weak_ptr<ui::TextField> chatTF;
    std::weak_ptr<ui::Button> emojiBtn;
    std::weak_ptr<ui::Button> giftBtn;
    std::weak_ptr<ui::View> row;

private:
    void build();
    void keyboardWillShow(const base::Notification& n);
    void keyboardWillHide(const base::Notification& n);
    void moveTop(double y, const Json::Value& keyboardInfo);
    void springTo(double y, const std::string& key);
    void setGestureViewHidden(bool hidden);
    bool systemKeyboardUp() const;

    KXEmojiFile& registry_;
    std::function<void()> barHandle_;
    // The field opened the keyboard: its hide arrives after the field let go.
    bool editing_ = false;
};
