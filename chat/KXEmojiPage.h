#pragma once
// A pack's button in the keyboard's bottom bar. It also remembers where the pack's pages lie
// in the page scroll view (only the x of the two points is used) and, for the mascot pack,
// the tip page shown over it while nothing is unlocked.
#include <memory>

#include "chat/KXEmojiM.h"
#include "platform/ui/Button.h"

class KXEmojiPage : public ui::Button {
public:
    explicit KXEmojiPage(const ui::Rect& frame);
    static std::shared_ptr<KXEmojiPage> create(const ui::Rect& frame);
    std::string className() const override { return "KXEmojiPage"; }

    std::shared_ptr<KXEmojiM> emojiM;
    std::weak_ptr<ui::View> unlockView;
    ui::Point offsetStart;
    ui::Point offsetEnd;
};
