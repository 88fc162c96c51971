/*
 * Wraps one emoji keyboard in a plain view. The short create passes the app-wide emoji registry to
 * the long one, which does the building.
 */
#include "chat/KXRoomEmojiKeyBoard.h"

#include "chat/KXEmojiFile.h"

KXRoomEmojiKeyBoard::KXRoomEmojiKeyBoard(const ui::Rect& frame) : ui::View(frame) {}

std::shared_ptr<KXRoomEmojiKeyBoard> KXRoomEmojiKeyBoard::create(const ui::Rect& frame,
                                                                 std::weak_ptr<KXEmojiViewDelegate> delegate) {
    return create(frame, std::move(delegate), KXEmojiFile::sharedKXEmojiFile());
}

std::shared_ptr<KXRoomEmojiKeyBoard> KXRoomEmojiKeyBoard::create(const ui::Rect& frame,
                                                                 std::weak_ptr<KXEmojiViewDelegate> delegate,
                                                                 KXEmojiFile& registry) {
    auto holder = std::make_shared<KXRoomEmojiKeyBoard>(frame);
    holder->emojiView = KXEmojiView::create(std::move(delegate), registry);
    // The field and the subview are the same object, so callers can reach the keyboard through
    // emojiView.
    holder->addSubview(holder->emojiView);
    return holder;
}
