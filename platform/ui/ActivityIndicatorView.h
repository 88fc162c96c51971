/*
 * Declares a spinner view whose animating flag and hide-when-stopped setting together decide
 * whether it is visible.
 */
#pragma once
// A spinner: large white, white or grey; hides itself when stopped unless told not to.
#include "platform/ui/View.h"

namespace ui {

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    static std::shared_ptr<ActivityIndicatorView> create(ActivityIndicatorStyle style);
    std::string className() const override { return "ActivityIndicatorView"; }
    ActivityIndicatorStyle style() const { return style_; }
    // Empty until a caller sets it; the constructor does not fill it from the style.
    std::optional<Color> color;
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool on);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

private:
    ActivityIndicatorStyle style_;
    bool hidesWhenStopped_ = true;
    // Start and stop only flip this flag and the visibility; neither begins a timer or a block
    // animation.
    bool animating_ = false;
};

}  // namespace ui
