#pragma once
// One flying line: outlined text (a dark stroke under the fill) that moves left by speedX
// points each display frame.
#include <cstdint>

#include "chat/KXBarrageData.h"
#include "platform/ui/Label.h"

class KXBarrageLabel : public ui::Label {
public:
    KXBarrageLabel();
    static std::shared_ptr<KXBarrageLabel> create();
    std::string className() const override { return "KXBarrageLabel"; }

    double speedX = 0;  // points per display frame
    int64_t row = 0;    // from 1 at the top

    double currentX() const { return currentX_; }
    // Moves the label's left edge.
    void setCurrentX(double x);
    const KXBarrageData& barrage() const { return barrage_; }
    // Copies the item's text and colour and clears the background.
    void setBarrage(const KXBarrageData& data);

private:
    double currentX_ = 0;
    KXBarrageData barrage_;
};
