#pragma once
// One line handed to the flying barrage layer.
#include <cstdint>
#include <string>

#include "platform/ui/Color.h"

struct KXBarrageData {
    enum : int64_t { TypeChat = 0, TypeSystem = 1 };
    int64_t type = TypeChat;  // 0 chat line, 1 system line (gift, firework, server message)
    std::string text;
    ui::Color textColor = ui::Color::whiteColor();
};
