/*
 * Sets up the outlined look of a flying line and copies each item's text and colour into the
 * label.
 */
#include "chat/KXBarrageLabel.h"

KXBarrageLabel::KXBarrageLabel() {
    // Outline first, then the fill in the line's own colour, no shadow.
    strokeWidth = 1.5;
    strokeColor = ui::Color::rgb(37, 36, 36);
    shadowColor.reset();
    shadowOffset = {0, 0};
}

std::shared_ptr<KXBarrageLabel> KXBarrageLabel::create() { return std::make_shared<KXBarrageLabel>(); }

// Only x changes; currentX_ and the frame stay equal as long as moves go through here.
void KXBarrageLabel::setCurrentX(double x) {
    currentX_ = x;
    ui::Rect f = frame();
    f.origin.x = x;
    setFrame(f);
}

void KXBarrageLabel::setBarrage(const KXBarrageData& data) {
    barrage_ = data;
    setText(data.text);
    setTextColor(data.textColor);
    setBackgroundColor(ui::Color::clear());
}
