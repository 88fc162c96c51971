#pragma once
// The container of the player's control overlays, over the whole player area: it builds
// the overlay of its control style on first use (0 live, 2 chat; style 1, the video
// overlay, has none in the live room), tells the old and the new overlay about a style
// change, and forwards taps and pans on the video (its own gesture layer, under the
// overlays) and the player's events to the overlay of the current style.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/View.h"
#include "room/KXChatControl.h"
#include "room/KXGestureDelegate.h"
#include "room/KXGestureView.h"
#include "room/KXLiveControl.h"
#include "room/KXPlayerConfig.h"
#include "room/KXPlayerControlTarget.h"
#include "room/KXPlayerControlsDelegate.h"

class KXPlayerControls : public ui::View, public KXPlayerControlTarget, public KXGestureDelegate {
public:
    enum Style : int64_t { kLive = 0, kVideo = 1, kChat = 2 };

    // Flexible width and height; ends with the live style.
    static std::shared_ptr<KXPlayerControls> initWithFrame(const ui::Rect& frame,
                                                           std::weak_ptr<KXPlayerControlsDelegate> delegate,
                                                           std::shared_ptr<KXPlayerConfig> defaultConfig);
    explicit KXPlayerControls(const ui::Rect& frame);
    std::string className() const override { return "KXPlayerControls"; }

    int64_t controlStyle() const { return controlStyle_; }
    void setControlStyle(int64_t style);
    // The overlays, built on first use.
    std::shared_ptr<KXLiveControl> liveControl();
    std::shared_ptr<KXChatControl> chatControl();
    // The overlay of the current style (none for the video style).
    KXControlBase* selectedControl() const { return selected_; }

    void setVideoTitle(const std::string& title);
    const std::string& videoTitle() const { return videoTitle_; }
    // Leaving full screen: panels closed, no hide pending.
    void closeAll();

    std::weak_ptr<KXPlayerControlsDelegate> delegate;
    std::shared_ptr<KXPlayerConfig> defaultConfig;
    std::shared_ptr<KXGestureView> gestureView;

    // --- KXGestureDelegate
    void gestureTap() override;
    void gestureBeganWithDirection(int32_t direction) override;
    void gestureMoveTranslation(ui::Point translation, ui::Point velocity, int32_t direction) override;
    void gestureEndWithDirection(int32_t direction) override;

    // --- KXPlayerControlTarget
    void playerDidPrepared() override;
    void playFinished() override;
    void playerBufferBegin() override;
    void playerBuffering(int32_t percent) override;
    void playError() override;
    void playSeekingDidFinished() override;
    void playbackStateDidChange(int64_t state) override;
    void setPlayerConfig(const std::shared_ptr<KXPlayerConfig>& config) override;
    void showSetting(bool show) override;
    void destorySetting() override;

private:
    std::shared_ptr<KXPlayerControls> self() { return std::static_pointer_cast<KXPlayerControls>(shared_from_this()); }
    template <class F> void forward(F&& call) {
        if (selected_) call(*selected_);
    }

    int64_t controlStyle_ = -1;
    KXControlBase* selected_ = nullptr;
    std::shared_ptr<KXLiveControl> liveControl_;
    std::shared_ptr<KXChatControl> chatControl_;
    std::string videoTitle_;
};
