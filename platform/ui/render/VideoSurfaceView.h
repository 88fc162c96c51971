#pragma once
// Places a player's video surface in the view tree: pages add this view where the picture
// goes, and a renderer draws the player's last decoded frame in it. Its frame (and hiding it)
// are copied to the player's view, so both agree on where the picture is; the player may
// still hide its own view, which hides the picture.
#include <memory>

#include "platform/media/VideoView.h"
#include "platform/ui/View.h"

namespace ui {

class VideoSurfaceView : public View {
public:
    // Takes the player view's frame, resizing mask and hidden state as its own.
    explicit VideoSurfaceView(std::shared_ptr<media::VideoView> video);
    static std::shared_ptr<VideoSurfaceView> create(std::shared_ptr<media::VideoView> video);
    std::string className() const override { return "VideoSurfaceView"; }

    const std::shared_ptr<media::VideoView>& videoView() const { return video_; }
    // Another player's surface (a room switching streams); may be null.
    void setVideoView(std::shared_ptr<media::VideoView> video);

    // Copies this view's look (background, content mode, scale, resizing) to the player's view.
    void syncLook();

    void setFrame(const Rect& frame) override;
    void setBounds(const Rect& bounds) override;
    void setHidden(bool hidden) override;
    void layoutSubviews() override;

private:
    void pushGeometry();
    std::shared_ptr<media::VideoView> video_;
};

}  // namespace ui
