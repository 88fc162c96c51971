/*
 * Turns a picture path into PNG bytes on demand. The path is checked and cut down to an id, the id
 * picks two colours, the pixels are computed into an RGBA buffer, and that buffer is packed into a
 * three-chunk PNG. Nothing is stored between requests, so the same work is done again for a
 * repeated path. A refused path or failed compression comes back as an empty string, which the
 * HTTP handler turns into a 404.
 */
#include "tools/standin/Pictures.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include "tools/standin/Standin.h"

namespace standin {

namespace {
constexpr const char* kPrefix = "/pictures/";
constexpr int kMaxSide = 1024;

// Most significant byte first, as PNG wants its integers.
void put32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back((char)((v >> s) & 0xFF));
}

// The length counts the data alone, but the CRC covers the type as well, so the two are joined
// before it is computed.
void chunk(std::string& out, const char* type, const std::string& data) {
    put32(out, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(body.data()), (uInt)body.size()));
}

struct Colour {
    double r, g, b;
};

Colour mix(Colour a, Colour b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// A warm or cool pair of colours picked by the id, so tiles side by side differ.
std::pair<Colour, Colour> palette(const std::string& id) {
    static const Colour kColours[] = {{255, 106, 61}, {47, 140, 255}, {60, 192, 122}, {179, 107, 255},
                                      {245, 183, 36}, {255, 127, 168}, {61, 165, 255}, {232, 70, 60}};
    // The quotient feeds the second index so that it varies apart from the first: a hash of 17
    // gives colours 1 and (2 + 3) % 8 = 5.
    size_t h = std::hash<std::string>{}(id);
    Colour a = kColours[h % 8], b = kColours[(h / 8 + 3) % 8];
    return {a, mix(b, {34, 38, 46}, 0.45)};
}

std::string draw(int w, int h, const std::string& id, bool avatar) {
    auto [top, bottom] = palette(id);
    std::string rgba((size_t)w * h * 4, '\0');
    const double cx = w * 0.5, cy = h * 0.5;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Colour c = mix(top, bottom, (double)(x + y) / (w + h));
            if (avatar) {
                // A head and shoulders in white over the gradient.
                double hx = x - cx, hy = y - h * 0.38, r = w * 0.2;
                // The shoulders are a circle centred just below the picture: at 120 x 120 its
                // centre is at y 122.4 with radius 50.4, so it starts at y 72, under the head that
                // ends near 69.6.
                double sx = x - cx, sy = y - h * 1.02, sr = w * 0.42;
                if (hx * hx + hy * hy < r * r || sx * sx + sy * sy < sr * sr) c = mix(c, {255, 255, 255}, 0.85);
            } else {
                // A play sign in a soft disc, and a lighter band, so a cover reads as a live room.
                double dx = x - cx, dy = y - cy, r = h * 0.22;
                if (dx * dx + dy * dy < r * r) c = mix(c, {255, 255, 255}, 0.25);
                // The triangle's left edge lies 0.35 r left of the centre; its half height falls
                // from 0.51 r there to 0 at the tip, 0.85 r further right.
                double px = x - (cx - r * 0.35), py = std::abs(y - cy);
                if (px >= 0 && px < r * 0.85 && py < (r * 0.85 - px) * 0.6) c = {255, 255, 255};
                if (std::abs((double)y - (h - x * 0.35)) < h * 0.06) c = mix(c, {255, 255, 255}, 0.18);
            }
            size_t i = ((size_t)y * w + x) * 4;
            rgba[i] = (char)std::clamp((int)c.r, 0, 255);
            rgba[i + 1] = (char)std::clamp((int)c.g, 0, 255);
            rgba[i + 2] = (char)std::clamp((int)c.b, 0, 255);
            rgba[i + 3] = (char)255;
        }
    return rgba;
}
}  // namespace

std::string encodePng(int width, int height, const std::string& rgba) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
        rgba.size() != (size_t)width * height * 4)
        return {};
    std::string raw;
    // One extra byte a row holds the filter type: 320 x 180 takes 1281 * 180 = 230580 bytes.
    raw.reserve((size_t)(width * 4 + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');  // no filter
        raw.append(rgba, (size_t)y * width * 4, (size_t)width * 4);
    }
    uLongf size = compressBound((uLong)raw.size());
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                  (uLong)raw.size(), 6) != Z_OK)
        return {};
    // compress2 has replaced the upper bound in size with the real length.
    packed.resize(size);
    std::string header;
    put32(header, (uint32_t)width);
    put32(header, (uint32_t)height);
    // The explicit length is needed because the bytes contain zeros, where a plain C string would
    // end.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

std::string picturePng(const std::string& path) {
    const bool avatar = path.rfind("avatar/", 0) == 0;
    if (!avatar && path.rfind("cover/", 0) != 0) return {};
    std::string file = path.substr(path.find('/') + 1);
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".png") != 0) return {};
    std::string id = file.substr(0, file.size() - 4);
    // Dots and slashes are refused here, so "cover/a/b.png" yields nothing.
    if (id.empty() || id.size() > 32 ||
        !std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum((unsigned char)c) || c == '_' || c == '-'; }))
        return {};
    const int w = avatar ? 120 : 320, h = avatar ? 120 : 180;
    return encodePng(w, h, draw(w, h, id, avatar));
}

void installPictures(Service& service) {
    service.addHttpHandler(kPrefix, [](const Request& request) {
        std::string png = picturePng(request.path.substr(std::string(kPrefix).size()));
        if (png.empty()) return Reply::text("no such picture", 404);
        return Reply::bytes(std::move(png), "image/png");
    });
}

}  // namespace standin
