#pragma once
// A chat-list line with its row geometry, computed once when the message is assigned.
#include <memory>

#include "chat/UUMessage.h"
#include "platform/ui/Geometry.h"

struct UUMessageFrame {
    static constexpr double kMinTextHeight = 18;
    static constexpr double kMargin = 12;

    std::shared_ptr<UUMessage> message;
    ui::Rect contentFrame;  // the text inside the row
    ui::Rect cellFrame;     // the row's content
    double cellHeight = 0;

    // Stores the message, builds its text by its type and lays out the row.
    void setMessage(std::shared_ptr<UUMessage> message);
};
