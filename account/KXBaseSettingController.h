#pragma once
// Base of the pages the settings popup pushes: 450 × 450 points in the popup, and the width
// of a list inside them (450 − 60).
#include "platform/ui/ViewController.h"

class KXBaseSettingController : public ui::ViewController {
public:
    static constexpr double kViewW = 450, kViewH = 450;
    static constexpr double kTbvWidth = kViewW - 60;

    void viewDidLoad() override {
        contentSizeInPopup = {kViewW, kViewH};
        landscapeContentSizeInPopup = {kViewW, kViewH};
        viewW = kViewW;
        viewH = kViewH;
        tbvWidth = kTbvWidth;
    }

    double viewW = kViewW, viewH = kViewH, tbvWidth = kTbvWidth;
};
