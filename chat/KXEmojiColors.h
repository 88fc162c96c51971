#pragma once
// The emoji keyboard's palette.
#include "platform/ui/Color.h"

namespace KXEmojiColors {
// Keyboard background, the selected pack's button, the tip page, the send title.
inline ui::Color panelGrey() { return ui::Color::rgb(242, 245, 248); }
// The send area and the send button of a usable pack.
inline ui::Color sendBlue() { return ui::Color::rgb(0, 159, 249); }
// The send button of a locked pack.
inline ui::Color disabledGrey() { return ui::Color::rgb(181, 187, 190); }
inline ui::Color dotGrey() { return ui::Color::rgb(187, 187, 187); }
inline ui::Color currentDotGrey() { return ui::Color::rgb(139, 139, 139); }
}  // namespace KXEmojiColors
