#pragma once
// A transparent view over the picture that recognises tap, pan and pinch. A vertical pan on
// the left half sets the screen brightness, on the right half the system volume (100 points
// is the whole range); in landscape a small indicator in the middle shows the new level and
// fades a second after the last change. Every gesture also goes to the delegate.
#include <functional>
#include <memory>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/View.h"
#include "room/KXGestureDelegate.h"

class KXGestureView : public ui::View {
public:
    enum Direction : int32_t { kUnknown = 0, kHorizontal = 1, kLeftVertical = 2, kRightVertical = 3 };

    KXGestureView(const ui::Rect& frame, std::weak_ptr<KXGestureDelegate> delegate);
    // Builds the indicator, adds the recognisers and starts observing the system volume.
    static std::shared_ptr<KXGestureView> initWithFrame(const ui::Rect& frame, std::weak_ptr<KXGestureDelegate> delegate);
    ~KXGestureView() override;
    std::string className() const override { return "KXGestureView"; }

    // Shows the indicator at once and (re)schedules its hide a second later.
    void showVerticalSeekview(bool animated, std::function<void()> completion = {});
    // Fades the indicator out over 0.3 s.
    void hideVerticalSeekview(std::function<void()> completion = {});
    // Refresh the indicator from the current level (nothing in portrait).
    void volumeChanged();
    void brightnessChanged();

    int32_t direction() const { return direction_; }
    // The direction a pan with this translation at this location has (kept once known).
    int32_t directionWithTransition(ui::Point translation, ui::Point location) const;

    const std::shared_ptr<ui::View>& volumeView() const { return volumeView_; }
    const std::shared_ptr<ui::ImageView>& volumeIcon() const { return volumeIcon_; }
    const std::shared_ptr<ui::Label>& volumeLabel() const { return volumeLabel_; }
    double volumeBegan() const { return volumeBegan_; }
    double brightnessBegan() const { return brightnessBegan_; }
    std::shared_ptr<KXGestureDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<KXGestureDelegate> delegate) { delegate_ = std::move(delegate); }

    const std::shared_ptr<ui::PanGestureRecognizer>& panRecognizer() const { return pan_; }
    const std::shared_ptr<ui::PinchGestureRecognizer>& pinchRecognizer() const { return pinch_; }
    const std::shared_ptr<ui::TapGestureRecognizer>& tapRecognizer() const { return tap_; }

private:
    void addGestureSubviews();
    void addGesture();
    void addSystemObserver();
    void removeSystemObserver();
    void handleTap(ui::GestureRecognizer& recognizer);
    void handlePan(ui::GestureRecognizer& recognizer);
    void handlePinch(ui::GestureRecognizer& recognizer);
    void handlePanBeganWithDirection(int32_t direction);
    void handlePanMoveWithDirection(int32_t direction, ui::Point translation);
    void handlePanEndWithDirection(int32_t direction);
    void scheduleHide();

    int32_t direction_ = kUnknown;
    std::shared_ptr<ui::View> volumeView_;
    std::shared_ptr<ui::ImageView> volumeIcon_;
    std::shared_ptr<ui::Label> volumeLabel_;
    double volumeBegan_ = 0;
    double brightnessBegan_ = 0;
    std::weak_ptr<KXGestureDelegate> delegate_;
    std::shared_ptr<ui::PanGestureRecognizer> pan_;
    std::shared_ptr<ui::PinchGestureRecognizer> pinch_;
    std::shared_ptr<ui::TapGestureRecognizer> tap_;
    base::NotificationCenter::ObserverId volumeObserver_ = 0;
    // Identity of this view's pending hide; checked so a hide queued for a dead view is harmless.
    std::shared_ptr<int> hideToken_ = std::make_shared<int>(0);
};
