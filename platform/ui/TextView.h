/*
 * Declares a scroll view that edits text and the delegate it consults, reusing ReturnKeyType from
 * TextField. The text is held here, but the placeholder string lives only in the label, which the
 * constructor creates and the accessors use without a null check. User edits go through
 * insertText, replace and deleteBackward, whose result tells whether the edit was applied; setText
 * bypasses both the delegate and the editable flag.
 */
#pragma once
// A multi-line text input with its own placeholder, insets and delegate.
#include "platform/ui/AttributedString.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

namespace ui {

class TextView;

// Every method has a default that permits or ignores, so an implementer overrides only what it
// needs. There is no should-end question, so a delegate cannot keep editing open.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual void textViewDidEndEditing(TextView&) {}
    // The range has already been clamped to the current text. Returning false leaves the text as
    // it was, and textViewDidChange is not called.
    virtual bool shouldChangeText(TextView&, TextRange /*range*/, const std::string& /*replacement*/) { return true; }
    virtual void textViewDidChange(TextView&) {}
};

class TextView : public ScrollView {
public:
    TextView();
    explicit TextView(const Rect& frame);
    static std::shared_ptr<TextView> create(const Rect& frame = {});
    std::string className() const override { return "TextView"; }

    const std::string& text() const { return text_; }
    void setText(const std::string& t);
    Font font = Font::system(12);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Left;
    EdgeInsets textContainerInset{8, 0, 8, 0};
    // When false, replace refuses edits and the view reports that it cannot become first
    // responder. Turning it off does not itself end editing already under way.
    bool editable = true;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    // Shown while the text is empty.
    void setPlaceholder(const std::string& p);
    const std::string& placeholder() const { return placeholderLabel_->text(); }
    void setPlaceholderColor(const Color& c) { placeholderLabel_->setTextColor(c); }
    const std::shared_ptr<Label>& placeholderLabel() const { return placeholderLabel_; }

    void setDelegate(std::weak_ptr<TextViewDelegate> d) { delegate_ = std::move(d); }
    bool canBecomeFirstResponder() const override { return editable; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool insertText(const std::string& t);
    bool replace(TextRange range, const std::string& replacement);
    bool deleteBackward();
    void layoutSubviews() override;
    void touchesEnded(const std::vector<Touch*>& touches) override;

private:
    std::string text_;
    std::shared_ptr<Label> placeholderLabel_;
    // Weak, so the view does not keep its delegate alive: the owner must hold it, and once it is
    // gone edits proceed as if permitted.
    std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace ui
