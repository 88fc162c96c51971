#include "gifts/KXPlayerGiftUserDefBtn.h"

std::shared_ptr<KXPlayerGiftUserDefBtn> KXPlayerGiftUserDefBtn::create(const ui::Rect& frame) {
    return std::make_shared<KXPlayerGiftUserDefBtn>(frame);
}

ui::Rect KXPlayerGiftUserDefBtn::titleRectForContentRect(const ui::Rect&) const {
    ui::Rect b = bounds();
    double h = titleLabel()->intrinsicContentSize().height;
    if (h < 0) h = 0;
    return {0, (b.height() - h) / 2, b.width(), h};
}

ui::Rect KXPlayerGiftUserDefBtn::imageRectForContentRect(const ui::Rect& content) const {
    ui::Rect b = bounds();
    ui::Size s = currentImage() ? currentImage()->size() : ui::Size{};
    ui::Rect title = titleRectForContentRect(content);
    // Centre y = the title's top − the picture's height: the picture sits right above.
    double centreY = title.y() - s.height;
    return {(b.width() - s.width) / 2, centreY - s.height / 2, s.width, s.height};
}

void KXPlayerGiftUserDefBtn::layoutSubviews() {
    ui::Button::layoutSubviews();
    titleLabel()->setTextAlignment(ui::TextAlignment::Center);
}
