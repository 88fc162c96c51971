/*
 * Parses a message by its type, then derives the row's rectangles from the text layout, which is
 * read after parsing.
 */
#include "chat/UUMessageFrame.h"

#include <algorithm>

void UUMessageFrame::setMessage(std::shared_ptr<UUMessage> m) {
    message = std::move(m);
    if (message) {
        switch (message->type) {
            case UUMessage::TypeChat: message->parseChatMessageDict(); break;
            case UUMessage::TypeGift: message->parseGiftMessageDict(); break;
            case UUMessage::TypeWelcome: message->parseWelcomeMessageDict(); break;
            case UUMessage::TypeBlock: message->parseBlockUserMessageDict(); break;
            case UUMessage::TypeLogin: message->parseLoginDict(); break;
            default: break;  // no text
        }
    }
    ui::Size size = message && message->textLayout ? message->textLayout->size : ui::Size{};
    // Text 200 wide and 10 high is raised to 18, giving a row 224 wide and 42 high with the text
    // at (12, 12).
    double h = std::max(size.height, kMinTextHeight);
    contentFrame = {kMargin, kMargin, size.width, h};
    cellFrame = {0, 0, size.width + 2 * kMargin, h + 2 * kMargin};
    cellHeight = h + 2 * kMargin;
}
