#pragma once
// One emoji cell of the keyboard (the delete key is one without an emoji). Tag 1 marks a
// mascot emoji, whose look and use follow the unlock mask.
#include <memory>

#include "chat/KXEmoji.h"
#include "platform/ui/Button.h"

class KXEmojiButton : public ui::Button {
public:
    explicit KXEmojiButton(const ui::Rect& frame);
    static std::shared_ptr<KXEmojiButton> create(const ui::Rect& frame);
    std::string className() const override { return "KXEmojiButton"; }

    const std::shared_ptr<KXEmoji>& emoji() const { return emoji_; }
    // Shows the emoji's keyboard picture, fitted into the cell.
    void setEmoji(std::shared_ptr<KXEmoji> emoji);

private:
    std::shared_ptr<KXEmoji> emoji_;
};
