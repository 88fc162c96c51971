#pragma once
// A bar that waits hidden at the bottom of the screen and shows right above the system
// keyboard while its target view is being edited.
#include <memory>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/View.h"

class KXBaseChatBar : public ui::View {
public:
    explicit KXBaseChatBar(const ui::Rect& frame);
    ~KXBaseChatBar() override;
    std::string className() const override { return "KXBaseChatBar"; }

    double startY = 0;
    bool isKB_show = false;
    std::shared_ptr<ui::View> target;

    // Moves the top to y with the keyboard's duration and curve (options hold the curve).
    void animateWithViewY(double y, unsigned options, double duration);

protected:
    // Starts observing the keyboard; create() calls it once the bar is owned.
    void observeKeyboard();

private:
    void keyboardWillShow(const base::Notification& n);
    void keyboardWillHide(const base::Notification& n);
};
