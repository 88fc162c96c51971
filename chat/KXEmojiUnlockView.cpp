#include "chat/KXEmojiUnlockView.h"

#include "chat/KXEmojiColors.h"
#include "platform/ui/Image.h"

KXEmojiUnlockView::KXEmojiUnlockView(const ui::Rect& frame) : ui::View(frame) {}

std::shared_ptr<KXEmojiUnlockView> KXEmojiUnlockView::create(const ui::Rect& frame) {
    auto view = std::make_shared<KXEmojiUnlockView>(frame);
    view->build();
    return view;
}

void KXEmojiUnlockView::build() {
    setBackgroundColor(KXEmojiColors::panelGrey());
    const ui::Rect b = bounds();

    tipLabel = ui::Label::create(b);
    tipLabel->setText("暂无可用维娘表情");
    tipLabel->setTextAlignment(ui::TextAlignment::Center);
    addSubview(tipLabel);

    std::weak_ptr<KXEmojiUnlockView> weak = std::static_pointer_cast<KXEmojiUnlockView>(shared_from_this());

    auto intro = ui::Image::named("pic_emoji");
    introduceBtn = ui::Button::create(ui::ButtonType::Custom);
    introduceBtn->setImage(intro);
    ui::Size s = intro ? intro->size() : ui::Size{};
    introduceBtn->setFrame({(b.width() - s.width) / 2, (b.height() - s.height) / 2, s.width, s.height});
    introduceBtn->setHidden(true);
    introduceBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock())
            if (auto d = self->delegate.lock()) d->goGirlIntroduce();
    });
    addSubview(introduceBtn);

    auto add = ui::Image::named("wn_btn_add");
    addBtn = ui::Button::create(ui::ButtonType::Custom);
    addBtn->setImage(add);
    ui::Size a = add ? add->size() : ui::Size{};
    addBtn->setFrame({introduceBtn->frame().x(), introduceBtn->frame().y(), a.width, a.height});
    addBtn->setHidden(true);
    addBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock())
            if (auto d = self->delegate.lock()) d->goUnlockGirlEmotion();
    });
    addSubview(addBtn);
}
