/*
 * Implements a multi-line editor whose edits all pass through replace, which asks the delegate,
 * stores the text with setText and then reports the change. setText keeps the placeholder's
 * visibility in step with the text and, called directly, notifies nobody. Starting to edit follows
 * a fixed order: the delegate's permission, the base class, the keyboard, then the did-begin call.
 */
#include "platform/ui/TextView.h"

#include "platform/ui/Keyboard.h"

namespace ui {

TextView::TextView() {
    placeholderLabel_ = Label::create();
    placeholderLabel_->setTextColor(Color::lightGray());
    placeholderLabel_->setNumberOfLines(0);
    addSubview(placeholderLabel_);
}
// Delegating to the default constructor makes the placeholder label exist before setFrame runs.
TextView::TextView(const Rect& frame) : TextView() { setFrame(frame); }
std::shared_ptr<TextView> TextView::create(const Rect& frame) { return std::make_shared<TextView>(frame); }

void TextView::setText(const std::string& t) {
    text_ = t;
    placeholderLabel_->setHidden(!text_.empty());
}

void TextView::setPlaceholder(const std::string& p) {
    placeholderLabel_->setText(p);
    placeholderLabel_->setHidden(!text_.empty());
    // The label's height depends on its text, so new text needs a new layout pass.
    setNeedsLayout();
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    auto d = delegate_.lock();
    if (d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!ScrollView::becomeFirstResponder()) return false;
    Keyboard::shared().show();
    if (d) d->textViewDidBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    // Nobody is asked before editing ends, so unlike a TextField this always returns true.
    ScrollView::resignFirstResponder();
    Keyboard::shared().hide();
    if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
    return true;
}

bool TextView::replace(TextRange range, const std::string& replacement) {
    if (!editable) return false;
    size_t len = text::length(text_);
    if (range.location > len) range.location = len;
    if (range.location + range.length > len) range.length = len - range.location;
    auto d = delegate_.lock();
    if (d && !d->shouldChangeText(*this, range, replacement)) return false;
    // Going through setText rather than assigning text_ hides or shows the placeholder as the text
    // fills or empties.
    setText(text::replace(text_, range, replacement));
    if (d) d->textViewDidChange(*this);
    return true;
}

bool TextView::insertText(const std::string& t) { return replace({text::length(text_), 0}, t); }

bool TextView::deleteBackward() {
    size_t len = text::length(text_);
    return len > 0 && replace({len - 1, 1}, "");
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    // Starts from the container insets and goes 5 points further in on each side: with the default
    // insets a 200-wide view leaves 190 for the placeholder.
    Rect r = bounds().inset(textContainerInset).insetBy(5, 0);
    Size s = placeholderLabel_->sizeThatFits({r.width(), 0});
    placeholderLabel_->setFrame({r.x(), r.y(), r.width(), s.height});
}

void TextView::touchesEnded(const std::vector<Touch*>&) { becomeFirstResponder(); }

}  // namespace ui
