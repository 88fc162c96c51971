#pragma once
// The progress overlay over a view: a text-only message or a spinner with text, shown until
// hidden or for a time on the run loop's clock. Each one shown is recorded for tests.
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/LoopTimer.h"
#include "platform/ui/View.h"

namespace ui {

enum class HUDMode { Indeterminate, Text, CustomView };

class ProgressHUD : public View {
public:
    ProgressHUD();
    std::string className() const override { return "ProgressHUD"; }

    // Adds a new overlay covering view.
    static std::shared_ptr<ProgressHUD> show(View* view, HUDMode mode, const std::string& text);
    // Hides the view's other overlays first, then shows the text alone for seconds.
    static std::shared_ptr<ProgressHUD> showMessage(View* view, const std::string& text, double seconds = 2.0);
    // Hides the view's other overlays first, then shows a spinner with the text until hidden.
    static std::shared_ptr<ProgressHUD> showLoading(View* view, const std::string& text);
    static std::vector<std::shared_ptr<ProgressHUD>> overlaysFor(const View* view);
    static void hideAll(View* view);

    HUDMode mode() const { return mode_; }
    const std::string& text() const { return label_->text(); }
    void setText(const std::string& t) { label_->setText(t); }
    std::string detailsText;
    std::shared_ptr<View> customView;
    const std::shared_ptr<Label>& label() const { return label_; }
    // The dark panel holding the spinner and text.
    const std::shared_ptr<View>& panel() const { return panel_; }
    bool isShowing() const { return superviewRaw() != nullptr; }
    // Where it was shown (kept after it is hidden, for tests).
    View* shownOn() const { return shownOn_; }

    void hide();
    void hideAfter(double seconds);
    void layoutSubviews() override;

private:
    HUDMode mode_ = HUDMode::Indeterminate;
    std::shared_ptr<View> panel_;
    std::shared_ptr<Label> label_;
    View* shownOn_ = nullptr;
    detail::LoopTimer hideTimer_;
};

namespace test {
// Every overlay shown since the last clear, oldest first.
const std::vector<std::shared_ptr<ProgressHUD>>& shownOverlays();
std::shared_ptr<ProgressHUD> lastOverlay();
void clearOverlays();
}  // namespace test

}  // namespace ui
