#pragma once
// A grid of the videos page: short videos as room tiles, 40 a page (page 1 from the cache at
// first), loaded ahead five tiles before the end; taps open nothing. The newest and the
// hottest grid differ in their list and their place under the page's tab bar.
#include "browse/KXRoomGridController.h"

class KXVideoGridController : public KXRoomGridController {
public:
    static constexpr int64_t kPageNum = 40;
    static constexpr double kBarTop = 80;
    double topBarH() const { return topBarH_; }

protected:
    KXVideoGridController(double topBarH, const ui::Rect& gridFrame, const ui::Color& gridBackground);

private:
    double topBarH_;
};
