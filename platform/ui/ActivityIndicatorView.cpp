/*
 * Sets the spinner's size by style and keeps its visibility in step with starting and stopping; it
 * begins hidden and ignores touches.
 */
#include "platform/ui/ActivityIndicatorView.h"

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style) : style_(style) {
    double side = style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20;
    setFrame({0, 0, side, side});
    setHidden(true);
    setUserInteractionEnabled(false);
}
std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::create(ActivityIndicatorStyle s) {
    return std::make_shared<ActivityIndicatorView>(s);
}
void ActivityIndicatorView::setHidesWhenStopped(bool on) {
    hidesWhenStopped_ = on;
    // A stopped spinner follows the new setting at once, so false reveals it idle; a running one
    // stays visible until stopAnimating().
    if (!animating_) setHidden(on);
}
void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}
void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

}  // namespace ui
