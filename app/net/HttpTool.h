#pragma once
// The image loader front: shows the placeholder at once, then the downloaded picture (faded
// in) when it arrives; pictures are cached on disk by URL. A missing, bad or failing URL
// leaves the placeholder. The image view is reached through a setter, so any view can use it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Image.h"

class HttpTool {
public:
    // Sets the view's picture: image, and whether to fade it in.
    using ImageSetter = std::function<void(std::shared_ptr<ui::Image> image, bool fadeIn)>;
    using Completion = std::function<void(std::shared_ptr<ui::Image> image)>;

    static void downloadImage(const std::string& url, std::shared_ptr<ui::Image> placeholder, ImageSetter imageView);
    // As above; completion gets the loaded picture (null when none came) when the load ends.
    static void downloadImage(const std::string& url, std::shared_ptr<ui::Image> placeholder, ImageSetter imageView,
                              Completion completion);

    // The disk store: total size in bytes and removal of every picture, both answered on the
    // main loop.
    static void cacheSize(std::function<void(int64_t bytes)> completion);
    static void clearCache(std::function<void()> completion);
    static std::string cacheDir();  // documents folder + "/ImageCache"
};
