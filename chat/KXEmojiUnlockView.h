#pragma once
// The tip page laid over the mascot pack while the user has nothing of it unlocked.
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class KXEmojiUnlockDelegate {
public:
    virtual ~KXEmojiUnlockDelegate() = default;
    virtual void goUnlockGirlEmotion() {}
    virtual void goGirlIntroduce() {}
};

class KXEmojiUnlockView : public ui::View {
public:
    explicit KXEmojiUnlockView(const ui::Rect& frame);
    static std::shared_ptr<KXEmojiUnlockView> create(const ui::Rect& frame);
    std::string className() const override { return "KXEmojiUnlockView"; }

    std::weak_ptr<KXEmojiUnlockDelegate> delegate;
    std::shared_ptr<ui::Label> tipLabel;
    // Both hidden: the introduction and the unlock entry are not offered yet.
    std::shared_ptr<ui::Button> introduceBtn;
    std::shared_ptr<ui::Button> addBtn;

private:
    void build();
};
