#include "chat/KXEmojiBottom.h"

#include "chat/KXEmojiColors.h"
#include "platform/ui/Animation.h"

KXEmojiBottom::KXEmojiBottom(const ui::Rect& frame) : ui::View(frame) {}

std::shared_ptr<KXEmojiBottom> KXEmojiBottom::create(const ui::Rect& frame) {
    auto bar = std::make_shared<KXEmojiBottom>(frame);
    bar->build();
    return bar;
}

void KXEmojiBottom::build() {
    const ui::Rect b = bounds();
    scrollView = KXEmojiScrollView::create(b);
    addSubview(scrollView);

    // Added last, so it lies over the right end of the pack buttons.
    sendArea = ui::View::create({b.width() - kSendAreaWidth, 0, kSendAreaWidth, b.height()});
    sendArea->setBackgroundColor(KXEmojiColors::sendBlue());
    addSubview(sendArea);

    send = ui::Button::create({0, 0, kSendAreaWidth, b.height()});
    send->setTitle("发送");
    send->titleLabel()->setFont(ui::Font::system(13));
    send->setTitleColor(KXEmojiColors::panelGrey());
    send->setBackgroundColor(KXEmojiColors::sendBlue());
    sendArea->addSubview(send);
}

void KXEmojiBottom::rightButtonAnimationHidden(bool hidden) {
    const double a = sendArea->frame().x();
    const double w = bounds().width();
    if (hidden && a < w) {
        auto area = sendArea;
        const double shift = area->bounds().width();
        ui::Animator::animate(kSlideSeconds, [area, shift] { area->setTransform(ui::AffineTransform::translation(shift, 0)); });
    } else if (!hidden && a >= w) {
        auto area = sendArea;
        ui::Animator::animate(kSlideSeconds, [area] { area->setTransform(ui::AffineTransform::identity()); });
    }
}
