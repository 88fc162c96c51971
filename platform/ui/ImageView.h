#pragma once
// Shows a picture (by name or loaded), or cycles through frames on the run loop's clock,
// or a remote picture by URL through the app's ImageLoader.
#include <functional>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace ui {

class ImageView : public View {
public:
    ImageView();
    explicit ImageView(const Rect& frame);
    explicit ImageView(ImagePtr image);
    static std::shared_ptr<ImageView> create(const Rect& frame = {});
    std::string className() const override { return "ImageView"; }

    ImagePtr image() const { return image_; }
    void setImage(ImagePtr image);
    ImagePtr highlightedImage;
    bool highlighted = false;

    // Frame animation.
    std::vector<ImagePtr> animationImages;
    double animationDuration = 0;  // seconds per cycle; 0: 1/30 s per frame
    int animationRepeatCount = 0;  // 0: forever
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The frame on screen now (the plain image when not animating).
    ImagePtr currentImage() const;

    // Shows placeholder at once, then the loaded picture if this is still the URL wanted
    // (reused cells ask for another before the first answers). A failed load keeps the
    // placeholder. done sees the loaded picture or null.
    void setImageWithURL(const std::string& url, ImagePtr placeholder = nullptr,
                         std::function<void(ImagePtr)> done = {});
    const std::string& imageURL() const { return url_; }

    Size intrinsicContentSize() const override;

private:
    ImagePtr image_;
    int64_t animationStartMs_ = -1;
    std::string url_;
    uint64_t loadSeq_ = 0;
};

}  // namespace ui
