#pragma once
// The keyboard's bottom bar: the pack buttons in a scroll strip and, over its right end, the
// blue send area with the send button. The send area slides out for sticker packs.
#include <memory>

#include "chat/KXEmojiScrollView.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

class KXEmojiBottom : public ui::View {
public:
    static constexpr double kSendAreaWidth = KXEmojiScrollView::kSendAreaWidth;
    static constexpr double kSlideSeconds = 0.5;

    explicit KXEmojiBottom(const ui::Rect& frame);
    static std::shared_ptr<KXEmojiBottom> create(const ui::Rect& frame);
    std::string className() const override { return "KXEmojiBottom"; }

    std::shared_ptr<KXEmojiScrollView> scrollView;
    std::shared_ptr<ui::View> sendArea;
    std::shared_ptr<ui::Button> send;

    // true slides the send area out to the right, false brings it back; already there: nothing.
    void rightButtonAnimationHidden(bool hidden);

private:
    void build();
};
