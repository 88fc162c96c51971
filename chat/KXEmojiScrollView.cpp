#include "chat/KXEmojiScrollView.h"

#include <algorithm>

KXEmojiScrollView::KXEmojiScrollView(const ui::Rect& frame) : ui::ScrollView(frame) {
    showsHorizontalScrollIndicator = false;
    showsVerticalScrollIndicator = false;
    alwaysBounceVertical = false;
}

std::shared_ptr<KXEmojiScrollView> KXEmojiScrollView::create(const ui::Rect& frame) {
    return std::make_shared<KXEmojiScrollView>(frame);
}

void KXEmojiScrollView::setContentSize(ui::Size size) {
    double width = std::max(size.width + kSendAreaWidth, bounds().width() + 1);
    ui::ScrollView::setContentSize({width, size.height});
}
