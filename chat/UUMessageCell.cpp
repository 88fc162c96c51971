/*
 * Fills a list row from a precomputed frame and passes long presses on to a delegate. The
 * constructor builds the two subviews once; setMessageFrame then replaces the text and the label's
 * frame, and layoutSubviews fits the hairline to the current bounds. The cell owns the frame but
 * holds the message weakly, so a press looks it up again through messageData().
 */
#include "chat/UUMessageCell.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/LongPressGestureRecognizer.h"

UUMessageCell::UUMessageCell(ui::TableViewCellStyle style, const std::string& reuseId)
    : ui::TableViewCell(style, reuseId) {
    setBackgroundColor(ui::Color::whiteColor());
    selectionStyle = ui::CellSelectionStyle::None;

    message = ui::Label::create({12, 12, UUMessage::textWidth(), 36});
    message->setNumberOfLines(0);
    message->setLineBreakMode(ui::LineBreakMode::WordWrap);
    message->setBackgroundColor(ui::Color::whiteColor());
    addSubview(message);

    line = ui::View::create();
    line->setAlpha(0.6);
    line->setBackgroundColor(ui::Color::rgb(170, 170, 170));
    addSubview(line);

    // The recogniser must not keep the row alive.
    UUMessageCell* self = this;
    addGestureRecognizer(std::make_shared<ui::LongPressGestureRecognizer>(
        [self](ui::GestureRecognizer& g) { self->contentLongTap(g); }));
    setUserInteractionEnabled(true);
}

std::shared_ptr<UUMessageCell> UUMessageCell::create(const std::string& reuseId) {
    return std::make_shared<UUMessageCell>(ui::TableViewCellStyle::Default, reuseId);
}

void UUMessageCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    // Centred, on the row's bottom, 0.95 of its width.
    const ui::Rect b = bounds();
    // A row 400 wide and 50 high gives w = 380, so the hairline starts at x = 10 and y = 49.5.
    double w = b.width() * 0.95;
    line->setFrame({(b.width() - w) / 2, b.height() - 0.5, w, 0.5});
    bringSubviewToFront(message);
    // Raised after the label, so the hairline ends up in front of it.
    bringSubviewToFront(line);
}

void UUMessageCell::setMessageFrame(std::shared_ptr<UUMessageFrame> frame) {
    messageFrame_ = std::move(frame);
    messageData_ = messageFrame_ ? messageFrame_->message : nullptr;
    message->layer().contents.reset();
    // Without a frame the row loses its text but the label keeps its last geometry.
    if (!messageFrame_) {
        message->setAttributedText(std::nullopt);
        return;
    }
    message->setFrame(messageFrame_->contentFrame);
    auto m = messageFrame_->message;
    message->setAttributedText(m ? std::optional<ui::AttributedString>(m->attrText) : std::nullopt);
    setNeedsLayout();
}

void UUMessageCell::contentLongTap(ui::GestureRecognizer& recognizer) {
    // One press passes through several states; reacting to Began alone gives the delegate one call
    // per press.
    if (recognizer.state() != ui::GestureState::Began) return;
    auto m = messageData();
    if (!m || m->type != UUMessage::TypeChat) return;
    if (auto d = delegate.lock()) d->cellContentDidLongTap(*this);
}

void UUMessageCell::makeMaskView(const std::shared_ptr<ui::View>& view, ui::ImagePtr image) {
    if (!view) return;
    auto mask = std::make_shared<ui::ImageView>(std::move(image));
    mask->setFrame(view->frame());
    view->layer().setMask(mask);
}
