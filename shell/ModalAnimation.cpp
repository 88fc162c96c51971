#include "shell/ModalAnimation.h"

#include "platform/ui/Animation.h"

void ModalAnimation::animateTransition(ui::TransitionContext& context) {
    auto ctx = std::make_shared<ui::TransitionContext>(context);
    auto done = [ctx](bool finished) { ctx->completeTransition(finished); };
    context.onComplete = nullptr;  // the copy completes it
    if (type == kPresent) {
        auto to = ctx->toView();
        if (!to || !ctx->containerView) return done(false);
        to->setFrame(ctx->containerView->bounds());
        ctx->containerView->addSubview(to);
        if (!ctx->animated) return done(true);
        ui::Animator::performWithoutAnimation([&] { to->setAlpha(0); });
        ui::Animator::animate(kDuration, [to] { to->setAlpha(1); }, done);
        return;
    }
    auto from = ctx->fromView();
    if (!from || !ctx->animated) return done(true);
    ui::Animator::animate(kDuration, [from] { from->setAlpha(0); }, [ctx, from](bool finished) {
        from->setAlpha(1);  // the view may be shown again later
        ctx->completeTransition(finished);
    });
}
