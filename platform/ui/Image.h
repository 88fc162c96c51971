#pragma once
// A picture: a bundle name, or decoded bytes from a file or the network. The kit never
// decodes pixels; a renderer resolves the name or the bytes.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui {

class Image {
public:
    // A bundle picture by name ("load_img_icon", "room_audience.png"); the size comes from
    // registerSize (tests, resources), else from the art itself (zero when there is none).
    // Empty name gives null.
    static std::shared_ptr<Image> named(const std::string& name);
    // Bytes as loaded (JPEG, PNG, GIF); size in points when known.
    static std::shared_ptr<Image> withData(std::vector<uint8_t> data, Size size = {}, double scale = 1);
    // Gives named pictures a size in points (their intrinsic size for layout); an empty size
    // takes the registration back.
    static void registerSize(const std::string& name, Size size);

    const std::string& name() const { return name_; }
    Size size() const { return size_; }
    double scale() const { return scale_; }
    const std::vector<uint8_t>& data() const { return data_; }
    // Where the picture came from when it was loaded from the network.
    const std::string& sourceUrl() const { return sourceUrl_; }
    void setSourceUrl(const std::string& url) { sourceUrl_ = url; }
    // Same picture at another scale (size divides accordingly).
    std::shared_ptr<Image> withScale(double scale) const;

private:
    std::string name_;
    std::string sourceUrl_;
    Size size_;
    double scale_ = 1;
    std::vector<uint8_t> data_;
};

using ImagePtr = std::shared_ptr<Image>;

}  // namespace ui
