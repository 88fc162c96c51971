#pragma once
// Turns the kit's pictures into pixels: a named picture from the art folders
// (<dir>/<name>@2x.png, <name>.png, <name>.svg, then .jpg), or loaded bytes (PNG, JPEG,
// GIF) decoded with FFmpeg. Decoded pictures are kept by name / by bytes for the next draw.
#include <map>
#include <memory>
#include <string>
#include <vector>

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

    // Where named pictures live, searched in order. Default: base::resourceDir of
    // resources/images and of the emoji packs' chat/resources/emoji.
    void setImageDirectory(const std::string& dir);
    void setImageDirectories(std::vector<std::string> dirs);
    std::string imageDirectory() const;
    std::vector<std::string> imageDirectories() const;

    // An SVG drawing as pixels at `scale` pixels per unit of its own size; null when the
    // bytes are no SVG we read or when the build has no SVG renderer.
    static std::shared_ptr<const Bitmap> renderSvg(const std::vector<uint8_t>& bytes, double scale);
    static bool canRenderSvg();

    // The size in points of a named picture's art (a drawing's own width and height, a
    // file's pixels over its scale); zero when there is none. Safe from any thread; kept.
    static Size namedSize(const std::string& name);

    // Null when the picture has no art (missing file, undecodable bytes).
    Picture pictureFor(const Image& image);
    // Decodes one picture from bytes; null when they are not a picture we read.
    static std::shared_ptr<const Bitmap> decode(const std::vector<uint8_t>& bytes);
    void clear();

private:
    Picture loadNamed(const std::string& name);
    // The art file of a name; empty when there is none.
    static std::string findNamed(const std::vector<std::string>& dirs, const std::string& name);
    std::vector<std::string> dirs_;
    std::map<std::string, Picture> byName_;
    // Keyed by a hash and the length of the bytes; a miss (null) is kept too.
    std::map<std::pair<size_t, size_t>, std::shared_ptr<const Bitmap>> byData_;
};

}  // namespace ui::render
