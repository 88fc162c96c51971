#pragma once
// The player's control layer in chat mode: a coloured header strip with a back button and a
// "返回直播" (back to live) button, both reported to the control delegate. The back button
// fades out 3 s after the last touch and comes back on a tap; the strip and the back-to-live
// button stay.
#include <cstdint>
#include <memory>

#include "platform/ui/ImageView.h"
#include "room/KXControlBase.h"
#include "room/KXPlayerButton.h"
#include "room/KXPlayerControlsDelegate.h"

class KXPlayerControls;

class KXChatControl : public KXControlBase,
                      public KXPlayerButtonDelegate,
                      public std::enable_shared_from_this<KXChatControl> {
public:
    static constexpr double kAutoHideSeconds = 3.0;
    static constexpr double kFadeSeconds = 0.3;
    static constexpr int64_t kChatStyle = 2;

    static std::shared_ptr<KXChatControl> initWithParentView(const std::shared_ptr<KXPlayerControls>& parent,
                                                             std::weak_ptr<KXChatControlDelegate> delegate);
    KXChatControl() = default;
    ~KXChatControl() override;
    KXChatControl(const KXChatControl&) = delete;
    KXChatControl& operator=(const KXChatControl&) = delete;

    void backBtnClick();
    void liveBtnClick();
    // The header strip's size (zero without one).
    ui::Size getSize() const;

    void setSubviewShow(bool show, bool animate);
    void willShow(bool show, bool isAnimate) override;
    void hideControl() override;
    void gestureTap() override;
    void controlStyleWillChange(int64_t style) override;
    void controlStyleDidChange(int64_t style) override;

    void playerButtonTouchedDown(KXPlayerButton& button) override;
    void playerButtonTouchedUpInside(KXPlayerButton& button) override;
    void playerButtonTouchedUpOutside(KXPlayerButton& button) override;
    void playerButtonTouchCancelled(KXPlayerButton& button) override;

    std::weak_ptr<KXPlayerControls> parentView;
    std::weak_ptr<KXChatControlDelegate> controlDelegate;
    std::shared_ptr<ui::ImageView> bg;
    std::shared_ptr<KXPlayerButton> backBtn;
    std::shared_ptr<KXPlayerButton> liveBtn;

private:
    void initUI();
    void scheduleHide();
};
