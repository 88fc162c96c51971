/*
 * Holds one process-wide screen, built on first use; reset assigns the defaults into that same
 * object, so existing references remain usable.
 */
#include "platform/ui/Screen.h"

#include <algorithm>

namespace ui {

Screen& Screen::main() {
    static Screen s;
    return s;
}

void Screen::setBrightness(double b) { brightness_ = std::clamp(b, 0.0, 1.0); }
double Screen::longSide() const { return std::max(bounds_.width(), bounds_.height()); }
double Screen::shortSide() const { return std::min(bounds_.width(), bounds_.height()); }
void Screen::reset() { *this = Screen(); }

}  // namespace ui
