#pragma once
// The accent blue of the gift views (chosen counts and prices, send buttons, the ring of a
// chosen gift) and the grey page background of their grids.
#include "platform/ui/Color.h"

namespace KXGiftColors {
inline ui::Color accent() { return ui::Color::rgb(0, 159, 249); }
inline ui::Color pageBackground() { return ui::Color::rgb(235, 239, 245); }
}  // namespace KXGiftColors
