#pragma once
// One emoji of a pack. It stands in a chat line as its emojiText, a name in square brackets.
#include <string>

struct KXEmoji {
    std::string emojiName;   // shown in the keyboard's long-press preview
    std::string emojiText;   // "[name]": the text in a chat line and the registry's key
    std::string emojiImage;  // keyboard cell; a mascot emoji's locked look ("_unlock" appended: unlocked)
    std::string emojiCode;   // decimal bits in the unlock mask; <= 0 adds nothing, -1 never masked
    std::string emojiGif;    // image used inside the chat list
};
