#pragma once
// What the emoji keyboard asks of its owner (the room chat bar); every call is optional.
#include <cstdint>

#include "chat/KXEmoji.h"

class KXEmojiViewDelegate {
public:
    virtual ~KXEmojiViewDelegate() = default;
    // A usable emoji was tapped.
    virtual void emojiViewEmoji(const KXEmoji& emoji) { (void)emoji; }
    virtual void emojiViewDelete() {}
    virtual void emojiViewSend() {}
    // 1: a locked mascot emoji or the tip page's add button; 0: the tip page's tip button.
    virtual void emojiGoType(int64_t type) { (void)type; }
};
