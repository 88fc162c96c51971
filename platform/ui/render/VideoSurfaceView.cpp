/*
 * Keeps a player's view in step with a view in the tree. The constructor takes its state from the
 * player's view; afterwards geometry, hiding and look flow the other way. pushGeometry re-reads
 * frame(), so it has to run after the base class has applied a change. With a null player view the
 * methods change only this view.
 */
#include "platform/ui/render/VideoSurfaceView.h"

namespace ui {

VideoSurfaceView::VideoSurfaceView(std::shared_ptr<media::VideoView> video) : video_(std::move(video)) {
    setUserInteractionEnabled(false);
    if (!video_) return;
    const media::ViewRect& f = video_->frame;
    // The base setter is called by name: the override would push geometry back into the object
    // that f still refers to.
    View::setFrame({f.x, f.y, f.width, f.height});
    unsigned mask = 0;
    if (video_->autoresizingMask & media::VideoView::FlexibleWidth) mask |= FlexibleWidth;
    if (video_->autoresizingMask & media::VideoView::FlexibleHeight) mask |= FlexibleHeight;
    setAutoresizingMask(mask);
    View::setHidden(video_->hidden);
}

std::shared_ptr<VideoSurfaceView> VideoSurfaceView::create(std::shared_ptr<media::VideoView> video) {
    return std::make_shared<VideoSurfaceView>(std::move(video));
}

void VideoSurfaceView::setVideoView(std::shared_ptr<media::VideoView> video) {
    // The new surface gets only the geometry here; background, content mode, scale and resizing
    // wait for syncLook.
    video_ = std::move(video);
    pushGeometry();
}

void VideoSurfaceView::setFrame(const Rect& frame) {
    View::setFrame(frame);
    pushGeometry();
}

void VideoSurfaceView::setBounds(const Rect& bounds) {
    View::setBounds(bounds);
    pushGeometry();
}

void VideoSurfaceView::syncLook() {
    if (!video_) return;
    if (auto c = backgroundColor()) video_->setBackgroundColor({c->r, c->g, c->b, c->a});
    // The cast goes by number, so both enums must give a mode the same value.
    video_->setContentMode(static_cast<media::VideoView::ContentMode>(static_cast<int>(contentMode())));
    video_->setContentScaleFactor(contentScaleFactor());
    unsigned mask = 0;
    if (autoresizingMask() & FlexibleWidth) mask |= media::VideoView::FlexibleWidth;
    if (autoresizingMask() & FlexibleHeight) mask |= media::VideoView::FlexibleHeight;
    video_->setAutoresizingMask(mask);
    pushGeometry();
}

void VideoSurfaceView::setHidden(bool hidden) {
    View::setHidden(hidden);
    if (video_) video_->setHidden(hidden);
}

void VideoSurfaceView::layoutSubviews() {
    View::layoutSubviews();
    pushGeometry();  // autoresizing moves the view without setFrame
}

void VideoSurfaceView::pushGeometry() {
    if (!video_) return;
    Rect f = frame();
    video_->setFrame({f.x(), f.y(), f.width(), f.height()});
}

}  // namespace ui
