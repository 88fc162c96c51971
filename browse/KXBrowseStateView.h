#pragma once
// The cover a browse list puts over itself while it loads, when it is empty, or after a
// network failure (tap to retry).
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {
class Label;
}

class KXBrowseStateView : public ui::View {
public:
    enum State { kLoading = 0, kEmpty = 1, kNetworkError = 2 };

    explicit KXBrowseStateView(const ui::Rect& frame);
    std::string className() const override { return "KXBrowseStateView"; }

    int state() const { return state_; }
    void setState(int state);
    std::function<void()> clickHandle;  // runs on a tap in the network-error state
    const std::shared_ptr<ui::Label>& textLabel() const { return label_; }
    static const char* textFor(int state);

private:
    void tapped();
    int state_ = kLoading;
    std::shared_ptr<ui::Label> label_;
};

namespace KXBrowseState {
// Adds (or reuses) the cover over the view's bounds, sets state and retry, brings it to front.
std::shared_ptr<KXBrowseStateView> show(ui::View& view, int state, std::function<void()> clickHandle = {});
void hide(ui::View& view);
// The cover on the view now, if any.
std::shared_ptr<KXBrowseStateView> of(const ui::View& view);
}  // namespace KXBrowseState
