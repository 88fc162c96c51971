#pragma once
// The room player view laid over the picture: the gesture layer (this view is its delegate),
// the full-screen button (posts "full"), the full-screen chat bar and the hot-word panel.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "room/KXGestureDelegate.h"
#include "room/KXGestureView.h"

class KXFullChatBar;
class KXHotWordsView;

class KXPlayerView : public ui::View, public KXGestureDelegate {
public:
    static constexpr const char* kEmptyTextMessage = "请输入内容";
    static constexpr double kChatBarHeight = 60;
    static constexpr double kHotWordsWidth = 150;

    static std::shared_ptr<KXPlayerView> initWithFrame(const ui::Rect& frame);
    explicit KXPlayerView(const ui::Rect& frame) : ui::View(frame) {}
    std::string className() const override { return "KXPlayerView"; }

    void addchatBar();
    void addHotwordView();
    // A tap on empty space: closes the chat keyboard and the hot-word panel.
    void gestureViewTapSpace();
    void fullScreenClicked();

    // --- KXGestureDelegate
    void gestureTap() override { gestureViewTapSpace(); }

    std::shared_ptr<KXGestureView> gestureView;
    std::shared_ptr<ui::Button> fullButton;
    std::weak_ptr<KXFullChatBar> chatBar;
    std::weak_ptr<KXHotWordsView> hotwordView;

private:
    void build();
    std::shared_ptr<KXPlayerView> self() { return std::static_pointer_cast<KXPlayerView>(shared_from_this()); }
};
