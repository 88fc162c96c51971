#pragma once
// The base pages' modal transition: the presented page fades in over the presenter (type 0)
// and fades out when dismissed (type 1).
#include "platform/ui/ViewController.h"

class ModalAnimation : public ui::AnimatedTransitioning {
public:
    enum Type { kPresent = 0, kDismiss = 1 };
    static constexpr double kDuration = 0.3;
    explicit ModalAnimation(int type) : type(type) {}
    int type;
    double transitionDuration(const ui::TransitionContext&) override { return kDuration; }
    void animateTransition(ui::TransitionContext& context) override;
};
