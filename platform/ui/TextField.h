#pragma once
// A one-line text input. Editing starts with becomeFirstResponder (asking the delegate),
// shows the keyboard, and every change goes through the delegate's should-change answer.
// Ranges count characters (code points).
#include "platform/ui/AttributedString.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace ui {

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) {}
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) {}
    virtual bool shouldChangeCharacters(TextField&, TextRange /*range*/, const std::string& /*replacement*/) {
        return true;
    }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class BorderStyle { None, Line, Bezel, RoundedRect };
enum class ViewMode { Never, WhileEditing, UnlessEditing, Always };
enum class ReturnKeyType { Default, Go, Search, Send, Next, Done };
enum class KeyboardType { Default, ASCIICapable, NumberPad, PhonePad, EmailAddress, DecimalPad, URL };

class TextField : public Control {
public:
    TextField();
    explicit TextField(const Rect& frame);
    static std::shared_ptr<TextField> create(const Rect& frame = {});
    std::string className() const override { return "TextField"; }

    const std::string& text() const { return text_; }
    // Programmatic: no delegate question, no editing-changed action.
    void setText(const std::string& t) { text_ = t; }
    std::string placeholder;
    std::optional<Color> placeholderColor;
    Font font = Font::system(17);
    Color textColor = Color::black();
    TextAlignment textAlignment = TextAlignment::Left;
    BorderStyle borderStyle = BorderStyle::None;
    ViewMode clearButtonMode = ViewMode::Never;
    std::shared_ptr<View> leftView, rightView;
    ViewMode leftViewMode = ViewMode::Never, rightViewMode = ViewMode::Never;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    KeyboardType keyboardType = KeyboardType::Default;
    bool secureTextEntry = false;
    bool autocorrection = true;
    bool autocapitalization = true;
    // What a renderer shows: bullets for secure entry, else the text.
    std::string displayText() const;

    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
    bool isEditing() const { return isFirstResponder(); }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // User input (tests and the keyboard): each asks the delegate first. Returns whether applied.
    bool insertText(const std::string& t);
    bool replace(TextRange range, const std::string& replacement);
    bool deleteBackward();
    bool clear();
    // The return key: asks the delegate, then sends editing-did-end-on-exit.
    void pressReturn();

    void touchesEnded(const std::vector<Touch*>& touches) override;

private:
    std::string text_;
    std::weak_ptr<TextFieldDelegate> delegate_;
};

}  // namespace ui
