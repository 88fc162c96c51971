#pragma once
// Turns the kit's pictures into pixels: a named picture from the resource folder
// (<dir>/<name>@2x.png, then <dir>/<name>.png, .jpg), or loaded bytes (PNG, JPEG, GIF)
// decoded with FFmpeg. Decoded pictures are kept by name / by bytes for the next draw.
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/render/Bitmap.h"

namespace ui::render {

// Decoded art and its scale (2 for an @2x file), so its size in points is pixels / scale.
struct Picture {
    std::shared_ptr<const Bitmap> pixels;
    double scale = 1;
    explicit operator bool() const { return pixels != nullptr; }
    Size pointSize() const {
        return pixels ? Size{pixels->width() / scale, pixels->height() / scale} : Size{};
    }
};

class PictureLoader {
public:
    static PictureLoader& shared();

    // Where named pictures live. Default: base::resourceDir("resources/images").
    void setImageDirectory(const std::string& dir);
    std::string imageDirectory() const;

    // Null when the picture has no art (missing file, undecodable bytes).
    Picture pictureFor(const Image& image);
    // Decodes one picture from bytes; null when they are not a picture we read.
    static std::shared_ptr<const Bitmap> decode(const std::vector<uint8_t>& bytes);
    void clear();

private:
    Picture loadNamed(const std::string& name);
    std::string dir_;
    std::map<std::string, Picture> byName_;
    // Keyed by a hash and the length of the bytes; a miss (null) is kept too.
    std::map<std::pair<size_t, size_t>, std::shared_ptr<const Bitmap>> byData_;
};

}  // namespace ui::render
