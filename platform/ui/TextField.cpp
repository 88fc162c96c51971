/*
 * Runs the editing life of a single-line field: a delegate is asked first, then the state changes,
 * then the delegate and the control's action targets are told. insertText and deleteBackward both
 * funnel into replace, which does the clamping and the asking, while clear has its own delegate
 * question. Callbacks may release the field, so these methods hold a shared pointer to it; the
 * field must therefore be owned by a shared_ptr, as create arranges.
 */
#include "platform/ui/TextField.h"

#include "platform/ui/Keyboard.h"

namespace ui {

TextField::TextField() = default;
TextField::TextField(const Rect& frame) : Control(frame) {}
std::shared_ptr<TextField> TextField::create(const Rect& frame) { return std::make_shared<TextField>(frame); }

std::string TextField::displayText() const {
    if (!secureTextEntry) return text_;
    std::string s;
    // One bullet per character, not per byte, so a two-byte letter still shows as one.
    for (size_t i = 0, n = text::length(text_); i < n; ++i) s += "\u2022";
    return s;
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    auto keep = shared_from_this();
    auto d = delegate();
    if (d && !d->textFieldShouldBeginEditing(*this)) return false;
    // The keyboard and the did-begin notices come only after the base class accepts, so a refusal
    // leaves no keyboard showing and tells nobody that editing began.
    if (!Control::becomeFirstResponder()) return false;
    Keyboard::shared().show();
    if (d) d->textFieldDidBeginEditing(*this);
    sendActions(EditingDidBegin);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    auto keep = shared_from_this();
    auto d = delegate();
    if (d && !d->textFieldShouldEndEditing(*this)) return false;
    Control::resignFirstResponder();
    Keyboard::shared().hide();
    if (d) d->textFieldDidEndEditing(*this);
    sendActions(EditingDidEnd);
    return true;
}

bool TextField::replace(TextRange range, const std::string& replacement) {
    size_t len = text::length(text_);
    // The range is clamped before the delegate sees it. For "abc", location 2 with length 5
    // becomes length 1, and location 9 becomes an empty range at 3, which appends.
    if (range.location > len) range.location = len;
    if (range.location + range.length > len) range.length = len - range.location;
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->shouldChangeCharacters(*this, range, replacement)) return false;
    text_ = text::replace(text_, range, replacement);
    sendActions(EditingChanged);
    return true;
}

bool TextField::insertText(const std::string& t) { return replace({text::length(text_), 0}, t); }

bool TextField::deleteBackward() {
    size_t len = text::length(text_);
    // An empty field returns false without asking the delegate.
    if (len == 0) return false;
    return replace({len - 1, 1}, "");
}

bool TextField::clear() {
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
    text_.clear();
    sendActions(EditingChanged);
    return true;
}

// Does not end editing itself; the field stays first responder unless the delegate or an action
// resigns it.
void TextField::pressReturn() {
    auto keep = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldReturn(*this)) return;
    sendActions(EditingDidEndOnExit);
}

void TextField::touchesEnded(const std::vector<Touch*>& t) {
    Control::touchesEnded(t);
    if (isEnabled()) becomeFirstResponder();
}

}  // namespace ui
