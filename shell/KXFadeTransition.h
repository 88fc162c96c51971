#pragma once
// The fading modal transition for pages that have none of their own (the browse pages):
// presents with the custom style and ModalAnimation both ways.
#include <memory>

#include "platform/ui/ViewController.h"

class KXFadeTransition : public ui::TransitioningDelegate {
public:
    static const std::shared_ptr<KXFadeTransition>& shared();
    static void present(ui::ViewController& from, const std::shared_ptr<ui::ViewController>& controller, bool animated);

    std::shared_ptr<ui::AnimatedTransitioning> animationControllerForPresented(ui::ViewController& presented,
                                                                               ui::ViewController& presenting) override;
    std::shared_ptr<ui::AnimatedTransitioning> animationControllerForDismissed(ui::ViewController& dismissed) override;
};
