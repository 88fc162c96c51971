/*
 * Builds the placeholder label once, in the constructor, and adds it as a subview of the text
 * view.
 */
#include "account/KXInputView.h"

#include "account/KXAccountEnvironment.h"

std::shared_ptr<KXInputView> KXInputView::create(const ui::Rect& frame) { return std::make_shared<KXInputView>(frame); }

KXInputView::KXInputView(const ui::Rect& frame) : ui::TextView(frame) {
    initPlaceHolderView();
    textContainerInset = {10, 5, 10, 10};
}

std::string KXInputView::placeholderText(const std::string& group) {
    return "请尽量描述问题或者建议，为尽快解决问题请提供设备和网络信息，紧急情况可加群" + group + "咨询";
}

void KXInputView::initPlaceHolderView() {
    const auto b = bounds();
    // The size is taken from the bounds at construction: a 300 by 100 view gets a 280 by 80 label
    // at (10, 10). Nothing here recomputes it after a resize.
    placeHolderLabel = ui::Label::create({10, 10, b.width() - 20, b.height() - 20});
    placeHolderLabel->verticalAlignment = ui::VerticalAlignment::Top;
    placeHolderLabel->setFont(ui::Font::system(12));
    placeHolderLabel->setTextColor(ui::Color::gray());
    placeHolderLabel->setBackgroundColor(ui::Color::clear());
    placeHolderLabel->setNumberOfLines(0);
    placeHolderLabel->setText(placeholderText(KXAccountEnvironment::supportQQGroup()));
    // Touches must reach the text view under the label, or tapping the placeholder would not start
    // editing.
    placeHolderLabel->setUserInteractionEnabled(false);
    addSubview(placeHolderLabel);
}
