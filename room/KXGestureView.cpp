#include "room/KXGestureView.h"

#include <cmath>
#include <cstdio>

#include "app/ui/CommonFunc.h"
#include "app/ui/DeviceTool.h"
#include "platform/base/Dispatch.h"
#include "platform/media/AudioSession.h"
#include "platform/media/Screen.h"
#include "platform/media/SystemVolume.h"
#include "platform/ui/Animation.h"

namespace {

constexpr unsigned kFlexibleMargins =
    ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin | ui::FlexibleBottomMargin;

std::string percentText(int percent) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d%%", percent);
    return buffer;
}

}  // namespace

KXGestureView::KXGestureView(const ui::Rect& frame, std::weak_ptr<KXGestureDelegate> delegate)
    : ui::View(frame), delegate_(std::move(delegate)) {
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addGestureSubviews();
    addGesture();
    addSystemObserver();
}

std::shared_ptr<KXGestureView> KXGestureView::initWithFrame(const ui::Rect& frame,
                                                            std::weak_ptr<KXGestureDelegate> delegate) {
    return std::make_shared<KXGestureView>(frame, std::move(delegate));
}

KXGestureView::~KXGestureView() {
    base::cancelPreviousPerformRequests(hideToken_.get());
    removeSystemObserver();
}

void KXGestureView::addGestureSubviews() {
    volumeView_ = ui::View::create({0, 0, 130, 40});
    volumeView_->setCenter({bounds().width() / 2, bounds().height() / 2});
    volumeView_->setBackgroundColor(ui::Color::black().withAlpha(0.8));
    volumeView_->layer().cornerRadius = 5;
    volumeView_->setClipsToBounds(true);
    volumeView_->setAutoresizingMask(kFlexibleMargins);
    volumeView_->setAlpha(0);
    volumeView_->setUserInteractionEnabled(false);
    addSubview(volumeView_);

    volumeIcon_ = ui::ImageView::create({20, 7.5, 25, 25});
    volumeIcon_->setImage(ui::Image::named("brightness_4"));
    volumeView_->addSubview(volumeIcon_);

    volumeLabel_ = ui::Label::create({50, 0, 60, 40});
    volumeLabel_->setBackgroundColor(ui::Color::clear());
    volumeLabel_->setTextColor(ui::Color::whiteColor());
    volumeLabel_->setFont(ui::Font::system(20));
    volumeLabel_->setTextAlignment(ui::TextAlignment::Right);
    volumeView_->addSubview(volumeLabel_);

    direction_ = kUnknown;
}

void KXGestureView::addGesture() {
    pan_ = std::make_shared<ui::PanGestureRecognizer>([this](ui::GestureRecognizer& g) { handlePan(g); });
    addGestureRecognizer(pan_);
    pinch_ = std::make_shared<ui::PinchGestureRecognizer>([this](ui::GestureRecognizer& g) { handlePinch(g); });
    addGestureRecognizer(pinch_);
    tap_ = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& g) { handleTap(g); });
    tap_->numberOfTapsRequired = 1;
    tap_->numberOfTouchesRequired = 1;
    addGestureRecognizer(tap_);
}

void KXGestureView::addSystemObserver() {
    auto& session = media::AudioSession::sharedInstance();
    session.setCategory(media::kAudioSessionCategoryPlayback);  // errors ignored
    session.setActive(true);
    volumeObserver_ = base::NotificationCenter::defaultCenter().addObserver(
        media::kSystemVolumeDidChangeNotification, [this](const base::Notification&) { volumeChanged(); }, this);
}

void KXGestureView::removeSystemObserver() {
    if (volumeObserver_) base::NotificationCenter::defaultCenter().removeObserver(volumeObserver_);
    volumeObserver_ = 0;
}

int32_t KXGestureView::directionWithTransition(ui::Point translation, ui::Point location) const {
    if (direction_ != kUnknown) return direction_;
    const double dx = std::fabs(translation.x), dy = std::fabs(translation.y);
    if (dx > dy) return kHorizontal;
    if (dy > dx) return location.x > bounds().width() / 2 ? kRightVertical : kLeftVertical;
    return kUnknown;
}

void KXGestureView::handleTap(ui::GestureRecognizer&) {
    if (auto d = delegate_.lock()) d->gestureTap();
}

void KXGestureView::handlePan(ui::GestureRecognizer& recognizer) {
    auto& pan = static_cast<ui::PanGestureRecognizer&>(recognizer);
    const ui::Point translation = pan.translationInView(this);
    const ui::Point velocity = pan.velocityInView(this);
    switch (pan.state()) {
        case ui::GestureState::Began:
            direction_ = directionWithTransition(translation, pan.locationInView(this));
            handlePanBeganWithDirection(direction_);
            if (auto d = delegate_.lock()) d->gestureBeganWithDirection(direction_);
            break;
        case ui::GestureState::Changed: {
            const int32_t before = direction_;
            direction_ = directionWithTransition(translation, pan.locationInView(this));
            // Decided only now: take the level it starts from now, not from an earlier pan.
            if (before == kUnknown && direction_ != kUnknown) handlePanBeganWithDirection(direction_);
            handlePanMoveWithDirection(direction_, translation);
            if (auto d = delegate_.lock()) d->gestureMoveTranslation(translation, velocity, direction_);
            break;
        }
        case ui::GestureState::Ended:
            handlePanEndWithDirection(direction_);
            if (auto d = delegate_.lock()) d->gestureEndWithDirection(direction_);
            direction_ = kUnknown;
            break;
        case ui::GestureState::Cancelled:
        case ui::GestureState::Failed:
            // Forget the axis, or the next pan would inherit it.
            direction_ = kUnknown;
            break;
        default:
            break;
    }
}

void KXGestureView::handlePanBeganWithDirection(int32_t direction) {
    if (direction == kRightVertical) volumeBegan_ = media::SystemVolume::shared().volume();
    else if (direction == kLeftVertical) brightnessBegan_ = media::Screen::main().brightness();
}

void KXGestureView::handlePanMoveWithDirection(int32_t direction, ui::Point translation) {
    if (direction == kRightVertical) {
        media::SystemVolume::shared().setVolume(static_cast<float>(volumeBegan_ + translation.y / -100.0));
    } else if (direction == kLeftVertical) {
        media::Screen::main().setBrightness(brightnessBegan_ + translation.y / -100.0);
        brightnessChanged();
    }
}

void KXGestureView::handlePanEndWithDirection(int32_t direction) {
    if (direction == kLeftVertical || direction == kRightVertical) scheduleHide();
}

void KXGestureView::volumeChanged() {
    if (CommonFunc::isPortrait()) return;
    // The volume is a single-precision value on the device; keep its rounding.
    const int percent = static_cast<int>(static_cast<float>(DeviceTool::getSystemVolume()) * 100.0f);
    volumeLabel_->setText(percentText(percent));
    const char* icon = percent <= 4 ? "volume_0.png" : percent <= 49 ? "volume_1.png" : percent <= 94 ? "volume_2.png"
                                                                                                      : "volume_3.png";
    volumeIcon_->setImage(ui::Image::named(icon));
    showVerticalSeekview(false);
}

void KXGestureView::brightnessChanged() {
    if (CommonFunc::isPortrait()) return;
    const double level = media::Screen::main().brightness() * 100;
    volumeLabel_->setText(percentText(static_cast<int>(level)));
    const char* icon = level < 5 ? "brightness_0" : level < 45 ? "brightness_1" : level < 70 ? "brightness_2"
                                                   : level < 95 ? "brightness_3" : "brightness_4";
    volumeIcon_->setImage(ui::Image::named(icon));
    showVerticalSeekview(false);
}

void KXGestureView::showVerticalSeekview(bool, std::function<void()>) {
    volumeView_->removeAllAnimations();  // a fade under way gives way to the new level
    volumeView_->setAlpha(1);
    scheduleHide();
}

void KXGestureView::scheduleHide() {
    base::cancelPreviousPerformRequests(hideToken_.get());
    std::weak_ptr<ui::View> weak = weak_from_this();
    base::performAfterDelay(hideToken_.get(), 1.0, [weak] {
        if (auto self = std::static_pointer_cast<KXGestureView>(weak.lock())) self->hideVerticalSeekview();
    });
}

void KXGestureView::hideVerticalSeekview(std::function<void()> completion) {
    auto panel = volumeView_;
    ui::Animator::animate(0.3, 0, ui::AnimationOptionNone, [panel] { panel->setAlpha(0); },
                          [completion](bool) {
                              if (completion) completion();
                          });
}

void KXGestureView::handlePinch(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureState::Ended) return;
    const double scale = static_cast<ui::PinchGestureRecognizer&>(recognizer).scale();
    int32_t type = 0;
    if (scale > 1) type = 2;
    else if (scale < 1) type = 1;
    if (type == 0) return;
    if (auto d = delegate_.lock()) d->gesturePinchWithType(type);
}
