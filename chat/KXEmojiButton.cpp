#include "chat/KXEmojiButton.h"

#include "platform/ui/Image.h"

KXEmojiButton::KXEmojiButton(const ui::Rect& frame) : ui::Button(frame) {}

std::shared_ptr<KXEmojiButton> KXEmojiButton::create(const ui::Rect& frame) {
    return std::make_shared<KXEmojiButton>(frame);
}

void KXEmojiButton::setEmoji(std::shared_ptr<KXEmoji> emoji) {
    emoji_ = std::move(emoji);
    imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);
    setImage(emoji_ ? ui::Image::named(emoji_->emojiImage) : nullptr);
}
