#pragma once
// One entry of the pack list: where a pack's property list is and how it starts.
#include <cstdint>
#include <string>

struct KXEmojiFileM {
    bool disable = false;  // the entry is switched off
    bool locked = false;   // initial locked state of the pack
    std::string path;      // resource name of the pack, without extension
    std::string Id;
    int64_t type = 0;      // 0 icon, 1 mascot, 2 sticker

    bool isDisable() const { return disable; }
};
