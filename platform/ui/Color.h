#pragma once
// An RGBA colour with components 0..1; clear is all zeros.
#include <cstdint>
#include <string>

namespace ui {

struct Color {
    double r = 0, g = 0, b = 0, a = 0;

    // Components 0..255, alpha 0..1: the form the app's RGB macros use.
    static Color rgb(double r255, double g255, double b255, double alpha = 1.0) {
        return {r255 / 255.0, g255 / 255.0, b255 / 255.0, alpha};
    }
    // 0xRRGGBB.
    static Color hex(uint32_t rrggbb, double alpha = 1.0);
    // "#RRGGBB", "RRGGBB", "#RRGGBBAA" or "0xRRGGBB"; clear when the text is malformed.
    static Color fromHexString(const std::string& text);
    static Color white(double w, double alpha) { return {w, w, w, alpha}; }
    static Color clear() { return {}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    static Color red() { return {1, 0, 0, 1}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }

    Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
    bool isClear() const { return a <= 0; }
    // "#RRGGBBAA", handy in test failures and for a renderer's cache keys.
    std::string toHexString() const;
    bool operator==(const Color& o) const;
    bool operator!=(const Color& o) const { return !(*this == o); }
};

}  // namespace ui
