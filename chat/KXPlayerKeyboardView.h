#pragma once
// The full-screen live player's one-line chat input: a 44-point strip with a text field and
// a send button that rides up with the system keyboard (in the landscape live style only)
// and hands the typed text to its delegate. It checks nothing itself: emptiness, length and
// sign-in belong to whoever sends the line.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"

class KXPlayerKeyboardView;

class PlayerKeyboardDelegate {
public:
    virtual ~PlayerKeyboardDelegate() = default;
    virtual void kxKeyBoardView(KXPlayerKeyboardView& view, const std::string& text) {
        (void)view;
        (void)text;
    }
};

class KXPlayerKeyboardView : public ui::View, public ui::TextFieldDelegate {
public:
    static constexpr double kStripHeight = 44;
    // The player control container's style: 0 live, 1 video, 2 chat. The container is the
    // live overlay's; the view asks it through this getter (0 when it is gone).
    using ControlStyle = std::function<int64_t()>;

    KXPlayerKeyboardView(const ui::Rect& frame, ControlStyle controls);
    static std::shared_ptr<KXPlayerKeyboardView> initWithFrameControls(const ui::Rect& frame, ControlStyle controls);
    ~KXPlayerKeyboardView() override;
    std::string className() const override { return "KXPlayerKeyboardView"; }

    std::weak_ptr<PlayerKeyboardDelegate> delegate;
    ControlStyle controls;
    std::shared_ptr<ui::View> inputBg;
    std::shared_ptr<ui::TextField> textField;
    std::shared_ptr<ui::Button> sendBtn;
    ui::Rect keyboardViewRect;
    // The resting frame, recorded on the first show (zero until then).
    ui::Rect originRectOfSelf;

    void show();
    void hide();
    void sendBtnClick();
    // Keyboard moves concern this view only in the landscape live style.
    bool isSelfNotification() const;

    bool shouldChangeCharacters(ui::TextField& field, ui::TextRange range, const std::string& replacement) override;

private:
    void addLandInput();
    void keyboardWillShow(const base::Notification& n);
    void keyboardWillHide(const base::Notification& n);
    void animateTo(const ui::Rect& frame, const Json::Value& info);
};
