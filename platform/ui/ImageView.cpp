/*
 * Holds a still picture and works out the animation frame from the clock at each call, so no timer
 * advances the frames. startAnimating only records the start time, from which isAnimating and
 * currentImage both measure. Remote loads go through ImageLoader and return through setImage,
 * which also marks the intrinsic size stale.
 */
#include "platform/ui/ImageView.h"

#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/ImageLoader.h"

namespace ui {

ImageView::ImageView() { setUserInteractionEnabled(false); }
ImageView::ImageView(const Rect& frame) : ImageView() { setFrame(frame); }
ImageView::ImageView(ImagePtr image) : ImageView() {
    setImage(std::move(image));
    if (image_) setFrame({0, 0, image_->size().width, image_->size().height});
}
std::shared_ptr<ImageView> ImageView::create(const Rect& frame) { return std::make_shared<ImageView>(frame); }

void ImageView::setImage(ImagePtr image) {
    image_ = std::move(image);
    invalidateIntrinsicContentSize();
}

void ImageView::startAnimating() {
    if (animationImages.empty()) return;
    animationStartMs_ = detail::nowMs();
}

void ImageView::stopAnimating() { animationStartMs_ = -1; }

bool ImageView::isAnimating() const {
    if (animationStartMs_ < 0 || animationImages.empty()) return false;
    if (animationRepeatCount <= 0) return true;
    double cycle = animationDuration > 0 ? animationDuration : animationImages.size() / 30.0;
    return (detail::nowMs() - animationStartMs_) / 1000.0 < cycle * animationRepeatCount;
}

ImagePtr ImageView::currentImage() const {
    if (!isAnimating()) return highlighted && highlightedImage ? highlightedImage : image_;
    double cycle = animationDuration > 0 ? animationDuration : animationImages.size() / 30.0;
    double t = (detail::nowMs() - animationStartMs_) / 1000.0;
    double phase = std::fmod(t, cycle) / cycle;
    // With 4 frames over 2 s, t = 1.5 gives phase 0.75 and frame 3; the min keeps rounding from
    // ever reaching index 4.
    size_t i = std::min(animationImages.size() - 1, (size_t)(phase * animationImages.size()));
    return animationImages[i];
}

void ImageView::setImageWithURL(const std::string& url, ImagePtr placeholder, std::function<void(ImagePtr)> done) {
    url_ = url;
    // The number tells loads apart even when the same URL is asked for twice: an older answer
    // leaves the picture alone, though its done still runs.
    uint64_t seq = ++loadSeq_;
    setImage(placeholder);
    // Weak, so a pending load does not keep the view alive.
    std::weak_ptr<View> weak = weak_from_this();
    ImageLoader::load(url, [weak, seq, done](ImagePtr img) {
        auto self = std::static_pointer_cast<ImageView>(weak.lock());
        if (self && self->loadSeq_ == seq && img) self->setImage(img);
        if (done) done(img);
    });
}

Size ImageView::intrinsicContentSize() const {
    if (!image_) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    return image_->size();
}

}  // namespace ui
