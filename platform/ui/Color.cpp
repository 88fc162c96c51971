/*
 * Converts colours between hex forms and components 0..1, and compares them with a small
 * tolerance. Malformed text gives clear rather than an error, so callers cannot tell it from a
 * colour that is really clear.
 */
#include "platform/ui/Color.h"

#include <cmath>
#include <cstdio>

namespace ui {

Color Color::hex(uint32_t v, double alpha) {
    return rgb((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff, alpha);
}

Color Color::fromHexString(const std::string& text) {
    std::string s = text;
    if (!s.empty() && s[0] == '#') s = s.substr(1);
    else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = s.substr(2);
    if (s.size() != 6 && s.size() != 8) return clear();
    uint32_t v = 0;
    for (char ch : s) {
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else return clear();
        v = v * 16 + d;
    }
    if (s.size() == 6) return hex(v);
    // Alpha is the lowest byte here: "FF000080" gives red with alpha 128/255, about 0.502.
    return rgb((v >> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, (v & 0xff) / 255.0);
}

// Clamps before rounding, so 1.2 gives 255 and -0.1 gives 0, always two hex digits.
static int byte(double c) { return (int)std::lround(std::fmin(1, std::fmax(0, c)) * 255); }

std::string Color::toHexString() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(r), byte(g), byte(b), byte(a));
    return buf;
}

bool Color::operator==(const Color& o) const {
    const double eps = 1e-9;
    return std::fabs(r - o.r) < eps && std::fabs(g - o.g) < eps && std::fabs(b - o.b) < eps &&
           std::fabs(a - o.a) < eps;
}

}  // namespace ui
