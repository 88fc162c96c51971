#include "shell/KXFadeTransition.h"

#include "shell/ModalAnimation.h"

const std::shared_ptr<KXFadeTransition>& KXFadeTransition::shared() {
    static const auto fade = std::make_shared<KXFadeTransition>();
    return fade;
}

void KXFadeTransition::present(ui::ViewController& from, const std::shared_ptr<ui::ViewController>& controller,
                               bool animated) {
    if (!controller) return;
    controller->transitioningDelegate = shared();
    controller->modalPresentationStyle = ui::ModalPresentationStyle::Custom;
    from.presentViewController(controller, animated);
}

std::shared_ptr<ui::AnimatedTransitioning> KXFadeTransition::animationControllerForPresented(ui::ViewController&,
                                                                                             ui::ViewController&) {
    return std::make_shared<ModalAnimation>(ModalAnimation::kPresent);
}

std::shared_ptr<ui::AnimatedTransitioning> KXFadeTransition::animationControllerForDismissed(ui::ViewController&) {
    return std::make_shared<ModalAnimation>(ModalAnimation::kDismiss);
}
