#pragma once
// The room player view laid over the picture: the gesture layer (this view is its delegate),
// the full-screen button (posts "full"), the full-screen chat bar, the hot-word panel and
// the gift button with its gift panel (KXPlayerFullGiftView, sliding up from the bottom).
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "room/KXGestureDelegate.h"
#include "room/KXGestureView.h"

class KXFullChatBar;
class KXHotWordsView;
class KXPlayerFullGiftView;

class KXPlayerView : public ui::View, public KXGestureDelegate {
public:
    static constexpr const char* kEmptyTextMessage = "请输入内容";
    static constexpr double kChatBarHeight = 60;
    static constexpr double kHotWordsWidth = 150;
    static constexpr int kGiftButtonTag = 20005;

    static std::shared_ptr<KXPlayerView> initWithFrame(const ui::Rect& frame);
    explicit KXPlayerView(const ui::Rect& frame) : ui::View(frame) {}
    std::string className() const override { return "KXPlayerView"; }

    void addchatBar();
    void addHotwordView();
    // The gift panel, resting hidden just below the view; the room page sets its send handle.
    void addGiftView();
    // Signed in: opens the gift panel; otherwise asks for a sign-in.
    void giftButtonClicked();
    // A tap on empty space: closes the chat keyboard and the hot-word panel.
    void gestureViewTapSpace();
    void fullScreenClicked();

    // --- KXGestureDelegate
    // With the gift panel open a tap closes it (its keyboard first).
    void gestureTap() override;

    std::shared_ptr<KXGestureView> gestureView;
    std::shared_ptr<ui::Button> fullButton;
    std::weak_ptr<KXFullChatBar> chatBar;
    std::weak_ptr<KXHotWordsView> hotwordView;
    std::shared_ptr<ui::Button> giftButton;
    std::shared_ptr<KXPlayerFullGiftView> giftView;

private:
    void build();
    std::shared_ptr<KXPlayerView> self() { return std::static_pointer_cast<KXPlayerView>(shared_from_this()); }
};
