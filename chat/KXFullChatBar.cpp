/*
 * Builds the bar with its text field and hands the typed text to the send block on return. The
 * constructor only stores its arguments; the factory then builds the views and starts observing
 * the keyboard.
 */
#include "chat/KXFullChatBar.h"

#include "platform/ui/Constraint.h"

KXFullChatBar::KXFullChatBar(const ui::Rect& frame, SendHandle handle)
    : KXBaseChatBar(frame), sendMsgHandle(std::move(handle)) {}

std::shared_ptr<KXFullChatBar> KXFullChatBar::initWithFrameSendMsgHanle(const ui::Rect& frame, SendHandle handle) {
    auto bar = std::make_shared<KXFullChatBar>(frame, std::move(handle));
    // build() calls shared_from_this(), which needs a shared_ptr that already owns the bar, so the
    // constructor cannot call it.
    bar->build();
    bar->observeKeyboard();
    return bar;
}

void KXFullChatBar::build() {
    setBackgroundColor(ui::Color::black());
    auto field = ui::TextField::create();
    field->setBackgroundColor(ui::Color::lightGray());
    field->layer().cornerRadius = 5;
    field->returnKeyType = ui::ReturnKeyType::Send;
    field->placeholder = "加入弹幕大军";
    field->leftView = ui::View::create({0, 0, 20, 20});
    field->leftViewMode = ui::ViewMode::Always;
    field->setDelegate(std::weak_ptr<ui::TextFieldDelegate>(std::static_pointer_cast<KXFullChatBar>(shared_from_this())));
    field->setIdentifier("chatTF");
    addSubview(field);
    ui::make(field).edges().equalTo(shared_from_this()).insets({10, 5, 10, 5});
    chatTF = field;
    target = field;
}

bool KXFullChatBar::textFieldShouldReturn(ui::TextField& field) {
    // Holds the field until the method ends, so setText() still has a live object if the block
    // tears the bar down.
    auto keep = field.shared_from_this();
    if (sendMsgHandle) sendMsgHandle(field.text());
    field.setText("");
    return true;
}
