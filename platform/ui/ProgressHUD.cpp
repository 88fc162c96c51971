/*
 * Shows a dimmed panel with text, and room for a spinner, over a view, and takes it away on
 * request or when a timer fires. Showing builds the overlay, adds it as a subview filling the
 * target and records it in a process-wide list. The target's own subviews are the source for
 * finding and hiding overlays, so the list plays no part in that. Since the list holds strong
 * references, a hidden overlay stays alive until the list is cleared.
 */
#include "platform/ui/ProgressHUD.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
std::vector<std::shared_ptr<ProgressHUD>>& registry() {
    static std::vector<std::shared_ptr<ProgressHUD>> r;
    return r;
}
}  // namespace

ProgressHUD::ProgressHUD() {
    setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    panel_ = View::create();
    panel_->setBackgroundColor(Color::black().withAlpha(0.8));
    panel_->layer().cornerRadius = 5;
    label_ = Label::create();
    label_->setFont(Font::boldSystem(16));
    label_->setTextColor(Color::whiteColor());
    label_->setTextAlignment(TextAlignment::Center);
    label_->setNumberOfLines(0);
    panel_->addSubview(label_);
    addSubview(panel_);
}

std::shared_ptr<ProgressHUD> ProgressHUD::show(View* view, HUDMode mode, const std::string& text) {
    auto hud = std::make_shared<ProgressHUD>();
    hud->mode_ = mode;
    hud->setText(text);
    hud->shownOn_ = view;
    // With a null view the overlay is still created and recorded, but it has no superview and no
    // layout pass.
    if (view) {
        hud->setFrame(view->bounds());
        view->addSubview(hud);
        hud->layoutIfNeeded();
    }
    registry().push_back(hud);
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showMessage(View* view, const std::string& text, double seconds) {
    // Must come before show: the new overlay becomes a subview of the same view and would be
    // hidden along with the old ones.
    hideAll(view);
    auto hud = show(view, HUDMode::Text, text);
    // A text-only overlay lets touches through to the page.
    hud->setUserInteractionEnabled(false);
    hud->hideAfter(seconds);
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showLoading(View* view, const std::string& text) {
    hideAll(view);
    return show(view, HUDMode::Indeterminate, text);
}

std::vector<std::shared_ptr<ProgressHUD>> ProgressHUD::overlaysFor(const View* view) {
    std::vector<std::shared_ptr<ProgressHUD>> out;
    if (!view) return out;
    for (auto& s : view->subviews())
        if (auto h = std::dynamic_pointer_cast<ProgressHUD>(s)) out.push_back(h);
    return out;
}

void ProgressHUD::hideAll(View* view) {
    // overlaysFor returns its own vector, so each hide can take a view out of the subviews without
    // disturbing this loop.
    for (auto& h : overlaysFor(view)) h->hide();
}

void ProgressHUD::hide() {
    hideTimer_.cancel();
    removeFromSuperview();
}

void ProgressHUD::hideAfter(double seconds) {
    // The timer belongs to the overlay, so its callback holds only a weak pointer; a strong one
    // would make the overlay keep itself alive.
    std::weak_ptr<View> weak = weak_from_this();
    hideTimer_.start((int64_t)std::llround(seconds * 1000), [weak] {
        if (auto self = std::static_pointer_cast<ProgressHUD>(weak.lock())) self->hide();
    });
}

void ProgressHUD::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    double maxW = std::max(0.0, b.width() - 40);
    // The panel stays 20 points from each side and the label another 20 inside it. In a 320 wide
    // view maxW is 280 and the text may wrap at 240. A 100 × 20 text with a spinner gives spinner
    // 45, w 140 and h 105, so the label sits at y 65 in the panel.
    Size t = label_->text().empty() ? Size{} : label_->sizeThatFits({maxW - 40, 0});
    double spinner = mode_ == HUDMode::Indeterminate ? 37 + (t.height > 0 ? 8 : 0) : 0;
    double w = std::min(maxW, std::max(t.width + 40, mode_ == HUDMode::Indeterminate ? 100.0 : 0.0));
    double h = t.height + spinner + 40;
    panel_->setFrame({(b.width() - w) / 2, (b.height() - h) / 2, w, h});
    label_->setFrame({20, 20 + spinner, w - 40, t.height});
}

namespace test {
const std::vector<std::shared_ptr<ProgressHUD>>& shownOverlays() { return registry(); }
std::shared_ptr<ProgressHUD> lastOverlay() { return registry().empty() ? nullptr : registry().back(); }
void clearOverlays() { registry().clear(); }
}  // namespace test

}  // namespace ui
