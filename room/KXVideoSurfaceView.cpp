/*
 * Keeps a media view in step with the ui view that holds its place in the tree. The geometry
 * setters update the base class first, so syncFrame reads the new frame; the look is copied only
 * when syncLook is called.
 */
#include "room/KXVideoSurfaceView.h"

KXVideoSurfaceView::KXVideoSurfaceView(std::shared_ptr<media::VideoView> video) : video_(std::move(video)) {}

std::shared_ptr<KXVideoSurfaceView> KXVideoSurfaceView::create(std::shared_ptr<media::VideoView> video) {
    return std::make_shared<KXVideoSurfaceView>(std::move(video));
}

void KXVideoSurfaceView::setFrame(const ui::Rect& frame) {
    View::setFrame(frame);
    syncFrame();
}

void KXVideoSurfaceView::setBounds(const ui::Rect& bounds) {
    View::setBounds(bounds);
    syncFrame();
}

void KXVideoSurfaceView::setHidden(bool hidden) {
    View::setHidden(hidden);
    if (video_) video_->setHidden(hidden);
}

void KXVideoSurfaceView::syncFrame() {
    if (!video_) return;
    const ui::Rect f = frame();
    video_->setFrame({f.x(), f.y(), f.width(), f.height()});
}

void KXVideoSurfaceView::syncLook() {
    if (!video_) return;
    // Without a background colour here, the media view keeps the one it has.
    if (auto c = backgroundColor()) video_->setBackgroundColor({c->r, c->g, c->b, c->a});
    // The mode crosses over by number, so both enums must give a mode the same value.
    video_->setContentMode(static_cast<media::VideoView::ContentMode>(static_cast<int>(contentMode())));
    video_->setContentScaleFactor(contentScaleFactor());
    unsigned mask = 0;
    if (autoresizingMask() & ui::FlexibleWidth) mask |= media::VideoView::FlexibleWidth;
    if (autoresizingMask() & ui::FlexibleHeight) mask |= media::VideoView::FlexibleHeight;
    video_->setAutoresizingMask(mask);
    syncFrame();
}
