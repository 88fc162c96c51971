/*
 * Routes gestures and player events to one selected overlay, while title, configuration and
 * settings calls go to the live overlay whatever the style. Overlays are built once, kept for the
 * container's lifetime and hidden or shown by their own reaction to the style calls. An event
 * reaches just the overlay selected at that moment; the container does not replay it after a
 * switch.
 */
#include "room/KXPlayerControls.h"

#include "room/KXPlayerSettingView.h"

std::shared_ptr<KXPlayerControls> KXPlayerControls::initWithFrame(const ui::Rect& frame,
                                                                  std::weak_ptr<KXPlayerControlsDelegate> delegate,
                                                                  std::shared_ptr<KXPlayerConfig> defaultConfig) {
    // The overlays and the gesture view need a shared pointer to the container, which does not
    // exist yet inside the constructor, so the setup happens here.
    auto controls = std::make_shared<KXPlayerControls>(frame);
    controls->delegate = std::move(delegate);
    controls->defaultConfig = std::move(defaultConfig);
    controls->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    // Taps and pans on the video come to this container; the overlays lie above.
    controls->gestureView = KXGestureView::initWithFrame(controls->bounds(),
                                                         std::static_pointer_cast<KXGestureDelegate>(controls));
    controls->gestureView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    controls->addSubview(controls->gestureView);
    // Must come after delegate and defaultConfig are set, because it builds the live overlay,
    // which takes both, and after the gesture view is added, so that the overlay lands above it.
    controls->setControlStyle(kLive);
    return controls;
}

KXPlayerControls::KXPlayerControls(const ui::Rect& frame) : ui::View(frame) { setBackgroundColor(ui::Color::clear()); }

std::shared_ptr<KXLiveControl> KXPlayerControls::liveControl() {
    if (!liveControl_) {
        // Read once, at building: a delegate assigned to the container later does not reach an
        // overlay that already exists.
        auto d = delegate.lock();
        liveControl_ = KXLiveControl::initWithParentView(self(), std::weak_ptr<LiveControlDelegate>(d),
                                                         std::weak_ptr<KXStreamQualityDelegate>(d),
                                                         std::weak_ptr<KXPlayerSettingProtocal>(d), defaultConfig);
        // Applies a title that was set before the overlay existed.
        liveControl_->titleLabel->setText(videoTitle_);
    }
    return liveControl_;
}

std::shared_ptr<KXChatControl> KXPlayerControls::chatControl() {
    if (!chatControl_) {
        auto d = delegate.lock();
        chatControl_ = KXChatControl::initWithParentView(self(), std::weak_ptr<KXChatControlDelegate>(d));
    }
    return chatControl_;
}

void KXPlayerControls::setControlStyle(int64_t style) {
    // The old overlay is told while controlStyle_ still holds the old value, the new one after it
    // has changed. Setting the same style again is not filtered out, so 0 after 0 sends both calls
    // to the live overlay.
    if (selected_) selected_->controlStyleWillChange(style);
    controlStyle_ = style;
    if (style == kLive) {
        selected_ = liveControl().get();
    } else if (style == kVideo) {
        // With nothing selected, forward drops gestures and events.
        selected_ = nullptr;
    } else {
        // Any value other than 0 and 1 lands here, not just 2.
        selected_ = chatControl().get();
    }
    if (selected_) selected_->controlStyleDidChange(style);
}

void KXPlayerControls::setVideoTitle(const std::string& title) {
    videoTitle_ = title;
    if (liveControl_) liveControl_->titleLabel->setText(title);
}

void KXPlayerControls::closeAll() {
    if (liveControl_) liveControl_->closeAll();
}

void KXPlayerControls::gestureTap() {
    forward([](KXControlBase& c) { c.gestureTap(); });
}
void KXPlayerControls::gestureBeganWithDirection(int32_t direction) {
    forward([direction](KXControlBase& c) { c.gestureBeganWithDirection(direction); });
}
void KXPlayerControls::gestureMoveTranslation(ui::Point translation, ui::Point velocity, int32_t direction) {
    forward([&](KXControlBase& c) { c.gestureMoveTranslation(translation, velocity, direction); });
}
void KXPlayerControls::gestureEndWithDirection(int32_t direction) {
    forward([direction](KXControlBase& c) { c.gestureEndWithDirection(direction); });
}

void KXPlayerControls::playerDidPrepared() {
    forward([](KXControlBase& c) { c.playerDidPrepared(); });
}
void KXPlayerControls::playFinished() {
    forward([](KXControlBase& c) { c.playFinished(); });
}
void KXPlayerControls::playerBufferBegin() {
    forward([](KXControlBase& c) { c.playerBufferBegin(); });
}
void KXPlayerControls::playerBuffering(int32_t percent) {
    forward([percent](KXControlBase& c) { c.playerBuffering(percent); });
}
void KXPlayerControls::playError() {
    forward([](KXControlBase& c) { c.playError(); });
}
void KXPlayerControls::playSeekingDidFinished() {
    forward([](KXControlBase& c) { c.playSeekingDidFinished(); });
}
void KXPlayerControls::playbackStateDidChange(int64_t state) {
    forward([state](KXControlBase& c) { c.playbackStateDidChange(state); });
}

void KXPlayerControls::setPlayerConfig(const std::shared_ptr<KXPlayerConfig>& config) {
    // Goes through the accessor, so it builds the live overlay if needed, even in chat style.
    liveControl()->setPlayerConfig(config);
}

void KXPlayerControls::showSetting(bool show) { liveControl()->showSetting(show); }

void KXPlayerControls::destorySetting() {
    // Tests the member instead of the accessor, so teardown never builds an overlay.
    if (liveControl_) liveControl_->playerSettingView->destory();
}
