/*
 * Shows alerts and sheets, reports their button presses and keeps each shown alert in a shared
 * registry. For system kinds, show() makes a window, buildAlertWindow() fills it, and each button
 * leads to tapButton(), which runs the callbacks and then hides the window. Custom alerts put
 * their views in the key window instead and stay up until they are dismissed. Dismissing leaves
 * the registry entry in place, so the queries for open alerts filter on visibility.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// These strong references keep a dismissed alert alive until clearAlerts(), even when its creator
// has let go of it.
std::vector<std::shared_ptr<AlertBase>>& registry() {
    static std::vector<std::shared_ptr<AlertBase>> r;
    return r;
}

// The system alert as the kit lays it out: a rounded panel with title, message and a row (two
// buttons) or a column of buttons; sheets sit at the bottom. Buttons answer the alert.
void buildAlertWindow(AlertBase& alert, Window& window) {
    const Size screen = window.bounds().size;
    bool sheet = alert.kind() == AlertKind::ActionSheet;
    // A sheet on a 320-point screen is min(304, 304) = 304 wide, 8 points from each side; an alert
    // is 270 on any screen.
    double width = sheet ? std::min(screen.width - 16, 304.0) : 270;
    auto backdrop = View::create({0, 0, screen.width, screen.height});
    backdrop->setBackgroundColor(Color::black().withAlpha(0.4));
    backdrop->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    auto panel = View::create();
    panel->setBackgroundColor(Color::white(0.98, 1));
    panel->layer().cornerRadius = 13;
    panel->setClipsToBounds(true);
    // y is the top of the next item. With no title or message it stays 0, which also skips the gap
    // below the text, so the buttons start at the panel's top edge.
    double y = alert.title.empty() && alert.message.empty() ? 0 : 20;
    auto addText = [&](const std::string& text, Font font, Color color) {
        if (text.empty()) return;
        auto l = Label::create();
        l->setFont(font);
        l->setTextColor(color);
        l->setNumberOfLines(0);
        l->setTextAlignment(TextAlignment::Center);
        l->setText(text);
        Size s = l->sizeThatFits({width - 32, 0});
        l->setFrame({16, y, width - 32, s.height});
        panel->addSubview(l);
        y += s.height + 4;
    };
    addText(alert.title, sheet ? Font::system(13) : Font::boldSystem(17), sheet ? Color::gray() : Color::black());
    addText(alert.message, Font::system(13), Color::black());
    if (y > 0) y += 12;
    const auto& titles = alert.buttonTitles();
    bool row = !sheet && titles.size() == 2;
    double rowH = sheet ? 57 : 44;
    // The alert owns the window, and the window's buttons hold these handlers. A strong capture
    // would close that cycle and the alert would never be freed.
    std::weak_ptr<AlertBase> weak = alert.weak_from_this();
    for (size_t i = 0; i < titles.size(); ++i) {
        // In a 270-point row the second button starts at 1 * 270 / 2 = 135. In a column each
        // button is full width, so a sheet's third one starts at y + 2 * 57 = y + 114.
        Rect f = row ? Rect{i * width / 2, y, width / 2, rowH} : Rect{0, y + i * rowH, width, rowH};
        auto line = View::create({f.x(), f.y(), f.width(), 0.5});
        line->setBackgroundColor(Color::rgb(200, 199, 204));
        auto b = Button::create(f);
        b->setTitle(titles[i]);
        b->titleLabel()->setFont((int)i == alert.cancelButtonIndex() ? Font::boldSystem(17) : Font::system(17));
        // The sheet test must come first: the cast is valid only for an ActionSheet.
        bool destructive = sheet && (int)i == static_cast<const ActionSheet&>(alert).destructiveButtonIndex();
        b->setTitleColor(destructive ? Color::rgb(255, 59, 48) : Color::rgb(0, 122, 255));
        // The answer hides this window while its touch runs; the alert keeps it alive.
        b->addTarget(TouchUpInside, [weak, i] {
            if (auto a = weak.lock()) a->tapButton((int)i);
        });
        panel->addSubview(b);
        panel->addSubview(line);
        if (row && i == 1) {
            auto divider = View::create({f.x(), f.y(), 0.5, rowH});
            divider->setBackgroundColor(Color::rgb(200, 199, 204));
            panel->addSubview(divider);
        }
    }
    // A row adds one button height, a column one per button: with y = 60, an alert is 104 tall
    // with two buttons and 192 with three.
    double height = y + (titles.empty() ? 0 : (row ? rowH : rowH * titles.size()));
    double top = sheet ? screen.height - height - 8 : (screen.height - height) / 2;
    panel->setFrame({(screen.width - width) / 2, top, width, height});
    backdrop->addSubview(panel);
    window.addSubview(backdrop);
}
}  // namespace

int AlertBase::addButton(const std::string& t) {
    buttons_.push_back(t);
    return (int)buttons_.size() - 1;
}

// Does nothing while the alert is up. Each new showing builds a fresh window from the current
// texts and buttons. The alert must be owned by a shared_ptr, because shared_from_this() throws
// otherwise.
void AlertBase::show() {
    if (visible_) return;
    visible_ = true;
    if (kind() != AlertKind::Custom) {
        window_ = Window::create(Screen::main().bounds());
        window_->windowLevel = 2000;  // the system alerts' level, above every app window
        buildAlertWindow(*this, *window_);
        window_->setHidden(false);
    }
    registry().push_back(shared_from_this());
}

// With duplicate titles the first match wins.
int AlertBase::indexOfButton(const std::string& t) const {
    auto it = std::find(buttons_.begin(), buttons_.end(), t);
    return it == buttons_.end() ? -1 : (int)(it - buttons_.begin());
}

void AlertBase::tapButton(int index) {
    // Ignores presses on a closed alert and bad indices, including the -1 that indexOfButton()
    // gives for an unknown title.
    if (!visible_ || index < 0 || index >= (int)buttons_.size()) return;
    // A callback may release the last other reference or clear the registry; this one keeps the
    // alert alive until the method returns.
    auto keep = shared_from_this();
    clicked_ = index;
    if (onButton) onButton(*this, index);
    if (auto d = delegate.lock()) d->alertClickedButtonAtIndex(*this, index);
    if (kind() != AlertKind::Custom) {
        dismiss();
        // Locked afresh, since the earlier callbacks or the dismissal may have released the
        // delegate.
        if (auto d = delegate.lock()) d->alertDidDismiss(*this, index);
    }
}

void AlertBase::dismiss() {
    visible_ = false;
    // Kept (hidden) until the alert goes: a button's touch may still be running in it.
    if (window_) window_->setHidden(true);
}

std::vector<Window*> alertWindows() {
    std::vector<Window*> out;
    for (auto& a : registry())
        if (a->isVisible() && a->window()) out.push_back(a->window());
    return out;
}

// Walks from the newest entry back. Custom alerts count here, although alertWindows() leaves them
// out for having no window.
AlertBase* topAlert() {
    auto& r = registry();
    for (auto it = r.rbegin(); it != r.rend(); ++it)
        if ((*it)->isVisible()) return it->get();
    return nullptr;
}

AlertView::AlertView(std::string t, std::string m, const std::string& cancel, std::vector<std::string> others) {
    title = std::move(t);
    message = std::move(m);
    // An empty cancel title adds no button and leaves the index at -1. "Cancel" with {"OK"} gives
    // Cancel 0 and OK 1.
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
    // The order of these steps fixes the indices callbacks receive: "Delete", {"Copy"} and
    // "Cancel" become 0, 1 and 2. An empty destructive or cancel title takes no index.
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
    // The buttons share the content's width equally, 90 points each for three in 270; the test
    // avoids dividing by zero.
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
    // Comes last because it sets visible_, which the check at the top reads. For this kind it
    // makes no window and only marks and registers the alert.
    AlertBase::show();
}

// Works before any show(), when there is no backdrop. dialog_ is kept, so dialogView() still
// returns the last dialog after closing.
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
// Only drops the registry's references; it does not dismiss alerts that are still open.
void clearAlerts() { registry().clear(); }
}  // namespace test

}  // namespace ui
