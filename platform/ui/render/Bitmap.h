#pragma once
// A picture in memory as a renderer draws it: premultiplied ARGB pixels, one 32-bit word
// each, rows packed without padding. Reads and writes PNG files.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui::render {

// One pixel with straight (not premultiplied) components 0..255.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height);
    // Every pixel the premultiplied word fill.
    Bitmap(int width, int height, uint32_t fill);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }
    // Premultiplied 0xAARRGGBB words, row after row.
    const std::vector<uint32_t>& pixels() const { return pixels_; }
    std::vector<uint32_t>& pixels() { return pixels_; }
    uint32_t word(int x, int y) const { return pixels_[(size_t)y * width_ + x]; }
    // Straight colour at (x, y); clear outside the picture.
    Rgba at(int x, int y) const;
    void set(int x, int y, Rgba c);

    // Null when the file is missing or not a PNG.
    static std::optional<Bitmap> readPng(const std::string& path);
    // Creates the parent folder when missing. False when the file could not be written.
    bool writePng(const std::string& path) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

}  // namespace ui::render
