#pragma once
// Places a player's picture (media::VideoView) in the view tree: the media view follows this
// view's frame, resizing, background, content mode and visibility, so whoever draws the tree
// finds the last decoded picture here.
#include <memory>

#include "platform/media/VideoView.h"
#include "platform/ui/View.h"

class KXVideoSurfaceView : public ui::View {
public:
    explicit KXVideoSurfaceView(std::shared_ptr<media::VideoView> video);
    static std::shared_ptr<KXVideoSurfaceView> create(std::shared_ptr<media::VideoView> video);
    std::string className() const override { return "KXVideoSurfaceView"; }

    const std::shared_ptr<media::VideoView>& videoView() const { return video_; }

    void setFrame(const ui::Rect& frame) override;
    void setBounds(const ui::Rect& bounds) override;
    void setHidden(bool hidden) override;
    // Copies the look the media view keeps (background, content mode, scale, resizing).
    void syncLook();

private:
    void syncFrame();
    std::shared_ptr<media::VideoView> video_;
};
