#pragma once
// Base of the popup pages: 450 × 450 points in the popup, with a view of that size at the
// origin (containerView) for subclasses to build in.
#include <memory>

#include "platform/ui/ViewController.h"

class KXSTPBaseController : public ui::ViewController {
public:
    static constexpr double kSide = 450;
    void viewDidLoad() override {
        contentSizeInPopup = {kSide, kSide};
        containerView = ui::View::create({0, 0, kSide, kSide});
        view()->addSubview(containerView);
    }
    std::shared_ptr<ui::View> containerView;
};
