/*
 * Builds the notice dialog in two steps: create constructs the object, then fills it, so
 * titleLabel and msgTextView are null in a dialog made by the constructor alone.
 */
#include "chat/KXSendNoticeView.h"

std::shared_ptr<KXSendNoticeView> KXSendNoticeView::create() {
    auto dialog = std::make_shared<KXSendNoticeView>();
    dialog->addAllSubViews();
    return dialog;
}

void KXSendNoticeView::addAllSubViews() {
    auto container = ui::View::create({0, 0, 270, 144});

    titleLabel = ui::Label::create({15, 5, 240, 20});
    // The 140 here repeats KXRoomBarrageView::kNoticeMaxLength as plain text; change both
    // together.
    titleLabel->setText("通知内容(140字以内)");
    titleLabel->setNumberOfLines(3);
    titleLabel->setTextAlignment(ui::TextAlignment::Left);
    titleLabel->setFont(ui::Font::system(12));
    titleLabel->setTextColor(ui::Color::rgb(84, 84, 84));
    container->addSubview(titleLabel);

    const ui::Color grey = ui::Color::white(0.5, 1);
    msgTextView = ui::TextView::create({15, 35, 240, 90});
    msgTextView->setBackgroundColor(ui::Color::whiteColor());
    msgTextView->layer().borderColor = grey;
    msgTextView->layer().borderWidth = 0.5;
    msgTextView->setPlaceholder("内容");
    msgTextView->setPlaceholderColor(grey);
    msgTextView->textColor = grey;
    msgTextView->textContainerInset = {5, 5, 5, 5};
    container->addSubview(msgTextView);

    containerView = container;
    // The order gives the button indices: kCancelIndex is the first title and kSendIndex the
    // second.
    setButtonTitles({"取消", "发送"});
}
