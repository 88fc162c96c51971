/*
 * Keeps one process-wide brightness value, ignoring NaN and infinities and clamping other input to
 * 0..1.
 */
#include "platform/media/Screen.h"

#include <algorithm>
#include <cmath>

namespace media {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

void Screen::setBrightness(double brightness) {
    if (!std::isfinite(brightness)) return;
    brightness_ = std::clamp(brightness, 0.0, 1.0);
}

}  // namespace media
