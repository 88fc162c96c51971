#include "platform/ui/Image.h"

#include <map>
#include <mutex>

#include "platform/ui/render/PictureLoader.h"

namespace ui {

namespace {
std::mutex& sizesMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, Size>& sizes() {
    static std::map<std::string, Size> s;
    return s;
}
}  // namespace

std::shared_ptr<Image> Image::named(const std::string& name) {
    if (name.empty()) return nullptr;
    auto img = std::make_shared<Image>();
    img->name_ = name;
    {
        std::lock_guard<std::mutex> lock(sizesMutex());
        auto it = sizes().find(name);
        if (it == sizes().end() && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
            it = sizes().find(name.substr(0, name.size() - 4));
        if (it != sizes().end()) {
            img->size_ = it->second;
            return img;
        }
    }
    // Without a registered size the art's own size lays it out, as the picture will draw.
    img->size_ = render::PictureLoader::namedSize(name);
    return img;
}

std::shared_ptr<Image> Image::withData(std::vector<uint8_t> data, Size size, double scale) {
    auto img = std::make_shared<Image>();
    img->data_ = std::move(data);
    img->size_ = size;
    img->scale_ = scale > 0 ? scale : 1;
    return img;
}

void Image::registerSize(const std::string& name, Size size) {
    std::lock_guard<std::mutex> lock(sizesMutex());
    // An empty size is no size: the art's own size lays the picture out again.
    if (size.width <= 0 || size.height <= 0) sizes().erase(name);
    else sizes()[name] = size;
}

std::shared_ptr<Image> Image::withScale(double scale) const {
    auto img = std::make_shared<Image>(*this);
    if (scale > 0) {
        img->size_ = {size_.width * scale_ / scale, size_.height * scale_ / scale};
        img->scale_ = scale;
    }
    return img;
}

}  // namespace ui
