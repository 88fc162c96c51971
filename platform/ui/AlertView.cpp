#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
std::vector<std::shared_ptr<AlertBase>>& registry() {
    static std::vector<std::shared_ptr<AlertBase>> r;
    return r;
}
}  // namespace

int AlertBase::addButton(const std::string& t) {
    buttons_.push_back(t);
    return (int)buttons_.size() - 1;
}

void AlertBase::show() {
    if (visible_) return;
    visible_ = true;
    registry().push_back(shared_from_this());
}

int AlertBase::indexOfButton(const std::string& t) const {
    auto it = std::find(buttons_.begin(), buttons_.end(), t);
    return it == buttons_.end() ? -1 : (int)(it - buttons_.begin());
}

void AlertBase::tapButton(int index) {
    if (!visible_ || index < 0 || index >= (int)buttons_.size()) return;
    auto keep = shared_from_this();
    clicked_ = index;
    if (onButton) onButton(*this, index);
    if (auto d = delegate.lock()) d->alertClickedButtonAtIndex(*this, index);
    if (kind() != AlertKind::Custom) {
        dismiss();
        if (auto d = delegate.lock()) d->alertDidDismiss(*this, index);
    }
}

void AlertBase::dismiss() { visible_ = false; }

AlertView::AlertView(std::string t, std::string m, const std::string& cancel, std::vector<std::string> others) {
    title = std::move(t);
    message = std::move(m);
    if (!cancel.empty()) cancelIndex_ = addButton(cancel);
    for (auto& o : others) addButton(o);
}

std::shared_ptr<AlertView> AlertView::create(std::string t, std::string m, const std::string& cancel,
                                             std::vector<std::string> others) {
    return std::make_shared<AlertView>(std::move(t), std::move(m), cancel, std::move(others));
}

ActionSheet::ActionSheet(std::string t, const std::string& cancel, const std::string& destructive,
                         std::vector<std::string> others) {
    title = std::move(t);
    if (!destructive.empty()) destructiveIndex_ = addButton(destructive);
    for (auto& o : others) addButton(o);
    if (!cancel.empty()) cancelIndex_ = addButton(cancel);
}

std::shared_ptr<ActionSheet> ActionSheet::create(std::string t, const std::string& cancel,
                                                 const std::string& destructive, std::vector<std::string> others) {
    return std::make_shared<ActionSheet>(std::move(t), cancel, destructive, std::move(others));
}

CustomAlertView::CustomAlertView() = default;

void CustomAlertView::show() {
    if (visible_) return;
    Rect screen = Screen::main().bounds();
    backdrop_ = View::create(screen);
    backdrop_->setBackgroundColor(Color::black().withAlpha(0.4));
    Size content = containerView ? containerView->bounds().size : Size{270, 150};
    double rowH = buttons_.empty() ? 0 : 50;
    dialog_ = View::create({(screen.width() - content.width) / 2, (screen.height() - content.height - rowH) / 2,
                            content.width, content.height + rowH});
    dialog_->setBackgroundColor(Color::rgb(240, 240, 240));
    dialog_->layer().cornerRadius = 7;
    dialog_->setClipsToBounds(true);
    if (containerView) {
        containerView->setFrame({0, 0, content.width, content.height});
        dialog_->addSubview(containerView);
    }
    double w = buttons_.empty() ? 0 : content.width / buttons_.size();
    std::weak_ptr<AlertBase> weak = weak_from_this();
    for (size_t i = 0; i < buttons_.size(); ++i) {
        auto b = Button::create(Rect{i * w, content.height, w, rowH});
        b->setTitle(buttons_[i]);
        b->setTitleColor(Color::rgb(0, 122, 255));
        b->addTarget(TouchUpInside, [weak, i] {
            if (auto a = weak.lock()) a->tapButton((int)i);
        });
        dialog_->addSubview(b);
    }
    backdrop_->addSubview(dialog_);
    if (Window* key = Window::keyWindow()) key->addSubview(backdrop_);
    AlertBase::show();
}

void CustomAlertView::dismiss() {
    if (backdrop_) backdrop_->removeFromSuperview();
    AlertBase::dismiss();
}

namespace test {
const std::vector<std::shared_ptr<AlertBase>>& shownAlerts() { return registry(); }
std::shared_ptr<AlertBase> lastAlert() { return registry().empty() ? nullptr : registry().back(); }
std::vector<std::shared_ptr<AlertBase>> visibleAlerts() {
    std::vector<std::shared_ptr<AlertBase>> out;
    for (auto& a : registry())
        if (a->isVisible()) out.push_back(a);
    return out;
}
void clearAlerts() { registry().clear(); }
}  // namespace test

}  // namespace ui
