#pragma once
// The loading / empty / network-error cover of a list, and the KXState helpers that put it
// over any view.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {
class Label;
}

class KXStateView : public ui::View {
public:
    enum State { kLoading = 0, kEmpty = 1, kNetworkError = 2 };

    explicit KXStateView(const ui::Rect& frame);
    std::string className() const override { return "KXStateView"; }

    int state() const { return state_; }
    void setState(int state);
    // Runs when the network-error state is tapped.
    std::function<void()> clickHandle;
    const std::shared_ptr<ui::Label>& textLabel() const { return label_; }

    static const char* textFor(int state);

private:
    int state_ = kLoading;
    std::shared_ptr<ui::Label> label_;
};

namespace KXState {
// Adds or reuses the view's state view over its bounds, sets the state and retry block (may
// be empty) and brings it to the front.
std::shared_ptr<KXStateView> showStateViewWithState(ui::View& view, int state, std::function<void()> clickHandle = {});
void hideStateView(ui::View& view);
std::shared_ptr<KXStateView> stateViewOf(const ui::View& view);
// Hides the state view only while it shows the loading state: a load that ends without data
// must not leave the first load's spinner up.
void hideLoadingState(ui::View& view);
// The network-error state; a tap puts the loading state over the view and runs retry.
std::shared_ptr<KXStateView> showNetworkErrorWithRetry(ui::View& view, std::function<void()> retry);
// A page's no-data cover ("noneView") over bounds: the network-failed picture with the text
// under it, centred, or a fifth of the height higher when center is false.
std::shared_ptr<ui::View> noDataView(const ui::Rect& bounds, const std::string& text, bool center);
}  // namespace KXState
