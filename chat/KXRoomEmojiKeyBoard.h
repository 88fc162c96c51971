#pragma once
// Holder of the room chat bar's emoji keyboard: the keyboard is its only subview.
#include <memory>

#include "chat/KXEmojiView.h"

class KXRoomEmojiKeyBoard : public ui::View {
public:
    explicit KXRoomEmojiKeyBoard(const ui::Rect& frame);
    static std::shared_ptr<KXRoomEmojiKeyBoard> create(const ui::Rect& frame, std::weak_ptr<KXEmojiViewDelegate> delegate);
    static std::shared_ptr<KXRoomEmojiKeyBoard> create(const ui::Rect& frame, std::weak_ptr<KXEmojiViewDelegate> delegate,
                                                       KXEmojiFile& registry);
    std::string className() const override { return "KXRoomEmojiKeyBoard"; }

    std::shared_ptr<KXEmojiView> emojiView;
};
