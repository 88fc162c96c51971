#pragma once
// A label that draws its text at the top (0), middle (1, the default) or bottom (2).
#include "platform/ui/Label.h"

class KXTopLeftLabel : public ui::Label {
public:
    using ui::Label::Label;
    std::string className() const override { return "KXTopLeftLabel"; }
    // Other values keep the middle.
    void setVerticalAlignment(int alignment) {
        verticalAlignment = alignment == 0   ? ui::VerticalAlignment::Top
                            : alignment == 2 ? ui::VerticalAlignment::Bottom
                                             : ui::VerticalAlignment::Middle;
        setNeedsLayout();
    }
};
