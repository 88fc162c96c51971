/*
 * Stores text and its style, and measures them through TextMeasure for layout and drawing. The
 * setters here mark the intrinsic size stale, which leads layout back to intrinsicContentSize and
 * from there to sizeThatFits. text_ mirrors the characters of attributed_ when that is set, and
 * content() picks which of the two gets measured.
 */
#include "platform/ui/Label.h"

#include <algorithm>

namespace ui {

Label::Label() { setUserInteractionEnabled(false); }
Label::Label(const Rect& frame) : Label() { setFrame(frame); }
std::shared_ptr<Label> Label::create(const Rect& frame) { return std::make_shared<Label>(frame); }

void Label::setText(const std::string& t) {
    // Equal characters are not enough to skip: attributed text must still be dropped to go back to
    // plain.
    if (t == text_ && !attributed_) return;
    text_ = t;
    attributed_.reset();
    invalidateIntrinsicContentSize();
}

void Label::setAttributedText(std::optional<AttributedString> a) {
    attributed_ = std::move(a);
    text_ = attributed_ ? attributed_->string() : std::string();
    invalidateIntrinsicContentSize();
}

void Label::setFont(const Font& f) {
    font_ = f;
    invalidateIntrinsicContentSize();
}

void Label::setNumberOfLines(int n) {
    numberOfLines_ = std::max(0, n);
    invalidateIntrinsicContentSize();
}

void Label::setPreferredMaxLayoutWidth(double w) {
    preferredMaxLayoutWidth_ = w;
    invalidateIntrinsicContentSize();
}

AttributedString Label::content() const { return attributed_ ? *attributed_ : AttributedString(text_); }

Size Label::sizeThatFits(Size size) const {
    if (text_.empty() && !attributed_) return {0, 0};
    // A width of 0 or less means no limit. A single line is also measured without limit, so its
    // result can be wider than the size offered.
    double maxW = size.width > 0 ? size.width - textInsets.left - textInsets.right : TextMeasure::kUnbounded;
    if (numberOfLines_ == 1) maxW = TextMeasure::kUnbounded;
    TextLayout l = TextMeasure::layout(content(), font_, textColor_, maxW, numberOfLines_, LineBreakMode::WordWrap);
    return {l.size.width + textInsets.left + textInsets.right, l.size.height + textInsets.top + textInsets.bottom};
}

Size Label::intrinsicContentSize() const {
    // Several lines need a width to wrap at: the preferred one first, else the current bounds.
    // With no preference and bounds 200 wide, insets of 10 on each side leave 180 for the text.
    double w = numberOfLines_ == 1 ? 0 : preferredMaxLayoutWidth_;
    if (numberOfLines_ != 1 && w <= 0 && bounds().width() > 0) w = bounds().width();
    return sizeThatFits({w, 0});
}

TextLayout Label::textLayout() const {
    Rect r = bounds().inset(textInsets);
    // The tiny slack keeps rounding from dropping the last line when the bounds exactly match the
    // measured height.
    return TextMeasure::layout(content(), font_, textColor_, r.width(), numberOfLines_, lineBreakMode_, r.height() > 0 ? r.height() + 1e-6 : TextMeasure::kUnbounded);
}

Rect Label::textRectForBounds(const Rect& b) const {
    Rect r = b.inset(textInsets);
    TextLayout l = TextMeasure::layout(content(), font_, textColor_, r.width(), numberOfLines_, lineBreakMode_);
    // Clamped to the inset area, so text that is too large starts at its left and top edge instead
    // of getting a negative offset.
    double h = std::min(l.size.height, r.height());
    double w = std::min(l.size.width, r.width());
    double x = r.x();
    if (alignment_ == TextAlignment::Center) x += (r.width() - w) / 2;
    else if (alignment_ == TextAlignment::Right) x += r.width() - w;
    double y = r.y();
    if (verticalAlignment == VerticalAlignment::Middle) y += (r.height() - h) / 2;
    else if (verticalAlignment == VerticalAlignment::Bottom) y += r.height() - h;
    return {x, y, w, h};
}

}  // namespace ui
