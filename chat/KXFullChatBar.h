#pragma once
// The full-screen player's chat input: a black bar with one text field, shown above the
// system keyboard while the field is edited; the return key hands the text to a block and
// empties the field (the keyboard stays; the owner closes it).
#include <functional>
#include <memory>
#include <string>

#include "chat/KXBaseChatBar.h"
#include "platform/ui/TextField.h"

class KXFullChatBar : public KXBaseChatBar, public ui::TextFieldDelegate {
public:
    using SendHandle = std::function<void(const std::string& text)>;

    KXFullChatBar(const ui::Rect& frame, SendHandle handle);
    // The selector has always been spelt so.
    static std::shared_ptr<KXFullChatBar> initWithFrameSendMsgHanle(const ui::Rect& frame, SendHandle handle);
    std::string className() const override { return "KXFullChatBar"; }

    std::weak_ptr<ui::TextField> chatTF;
    SendHandle sendMsgHandle;

    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    void build();
};
