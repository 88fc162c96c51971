/*
 * Converts between straight colours and the premultiplied words a bitmap stores, and moves bitmaps
 * to and from PNG files through cairo. The words are cairo's ARGB32 with a stride of width times
 * 4, so the PNG code lets cairo work directly on the pixel vector. A refused size leaves a 0 x 0
 * bitmap, which the PNG reader and writer both turn into failure.
 */
#include "platform/ui/render/Bitmap.h"

#include <cairo.h>

#include <filesystem>
#include <algorithm>

namespace ui::render {

namespace {
// Refuses pictures whose pixel buffer would not fit in memory sensibly (16k x 16k).
constexpr int kMaxSide = 16384;

// Rounds to nearest: c = 64 at a = 128 gives (16320 + 64) / 128 = 128. The cap covers words whose
// colour is larger than their alpha.
uint8_t unpremultiply(uint32_t c, uint32_t a) { return a == 0 ? 0 : (uint8_t)std::min<uint32_t>(255, (c * 255 + a / 2) / a); }
}  // namespace

Bitmap::Bitmap(int width, int height) : Bitmap(width, height, 0) {}

Bitmap::Bitmap(int width, int height, uint32_t fill) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
    width_ = width;
    height_ = height;
    pixels_.assign((size_t)width * height, fill);
}

Rgba Bitmap::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    uint32_t w = word(x, y);
    uint32_t a = w >> 24;
    return {unpremultiply((w >> 16) & 0xff, a), unpremultiply((w >> 8) & 0xff, a), unpremultiply(w & 0xff, a),
            (uint8_t)a};
}

void Bitmap::set(int x, int y, Rgba c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // 200 at alpha 128 becomes (25600 + 127) / 255 = 100. Alpha 0 stores the word 0, so the colour
    // is lost and at() returns clear black.
    auto pre = [&](uint8_t v) { return (uint32_t)((v * c.a + 127) / 255); };
    pixels_[(size_t)y * width_ + x] = ((uint32_t)c.a << 24) | (pre(c.r) << 16) | (pre(c.g) << 8) | pre(c.b);
}

std::optional<Bitmap> Bitmap::readPng(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    // PNGs without alpha come back as RGB24; draw into ARGB32 so every bitmap has one layout.
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    Bitmap out(w, h);
    if (out.empty()) {
        cairo_surface_destroy(s);
        return std::nullopt;
    }
    // The surface borrows out's pixels without owning them, so it is flushed and destroyed before
    // out is handed to the caller.
    cairo_surface_t* dst = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.pixels_.data()),
                                                               CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t* cr = cairo_create(dst);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(dst);
    cairo_surface_destroy(dst);
    cairo_surface_destroy(s);
    return out;
}

bool Bitmap::writePng(const std::string& path) const {
    if (empty()) return false;
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // An error here is not looked at: without the folder the PNG write below fails, and its status
    // is the answer.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // Cairo does not write through a const buffer; it only reads it here.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(pixels_.data()));
    cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width_, height_, width_ * 4);
    cairo_status_t st = cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    return st == CAIRO_STATUS_SUCCESS;
}

}  // namespace ui::render
