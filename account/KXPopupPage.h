#pragma once
// Base of the account popup pages: 450 × 450 points in the popup, with a view of that size
// at the origin (containerView) for subclasses to build in and to show their messages on.
#include <memory>

#include "platform/ui/PopupController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

class KXPopupPage : public ui::ViewController {
public:
    static constexpr double kSide = 450;
    void viewDidLoad() override {
        contentSizeInPopup = {kSide, kSide};
        containerView = ui::View::create({0, 0, kSide, kSide});
        view()->addSubview(containerView);
    }
    std::shared_ptr<ui::View> containerView;

    // Still on a popup that is shown (or, outside a popup, on a window): not yet closed.
    bool isOpenPage() const {
        if (auto* popup = popupController()) return popup->isPresented();
        return containerView && containerView->window() != nullptr;
    }
};
