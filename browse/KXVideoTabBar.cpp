/*
 * Lays out one fixed-width button per title and slides an underline to the tapped one. A tap
 * reaches btnClicked, which starts the slide; the selected state and the delegate call wait until
 * it ends. Buttons, titles and tags share one index, so buttons_[i], titles_[i] and the tag
 * kTagBase + i must stay in step.
 */
#include "browse/KXVideoTabBar.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"

namespace {
const ui::Color kAccent = ui::Color::rgb(0, 159, 249);
const ui::Color kBaseLine = ui::Color::rgb(235, 239, 245);
}  // namespace

KXVideoTabBar::KXVideoTabBar(const ui::Rect& frame, std::vector<std::string> titles)
    : ui::View(frame), titles_(std::move(titles)) {
    setupSubviews();
}

std::shared_ptr<KXVideoTabBar> KXVideoTabBar::create(const ui::Rect& frame, std::vector<std::string> titles) {
    return std::make_shared<KXVideoTabBar>(frame, std::move(titles));
}

void KXVideoTabBar::setupSubviews() {
    double height = bounds().height();
    for (size_t i = 0; i < titles_.size(); ++i) {
        auto button = ui::Button::create(ui::ButtonType::Custom);
        button->setTag(kTagBase + (int)i);
        button->setFrame({kTabWidth * (double)i, 0, kTabWidth, height});
        button->setTitle(titles_[i]);
        button->setTitleColor(kAccent, ui::StateSelected);
        button->setTitleColor(ui::Color::black(), ui::StateNormal);
        ui::Button* raw = button.get();
        button->addTarget(ui::TouchUpInside, [this, raw] { btnClicked(*raw); });
        addSubview(button);
        buttons_.push_back(button);
    }
    // The first tab starts out selected without a delegate call; an empty title list leaves
    // lastSelectedBtn_ null.
    if (!buttons_.empty()) {
        buttons_.front()->setSelected(true);
        lastSelectedBtn_ = buttons_.front();
    }
    auto base = ui::View::create({0, height - 5, bounds().width(), 5});
    base->setBackgroundColor(kBaseLine);
    base->setIdentifier("baseLine");
    addSubview(base);
    // Centred under the first tab: 25 + 100 / 2 = 75, half of kTabWidth.
    auto line = ui::View::create({25, base->frame().y(), 100, base->frame().height()});
    line->setBackgroundColor(kAccent);
    line->setIdentifier("moveLine");
    addSubview(line);
    moveLine_ = line;
}

void KXVideoTabBar::updateTitle(const std::string& text, int64_t index) {
    if (index < 0 || index >= (int64_t)buttons_.size()) return;
    // Built from the stored base title, so a later call replaces the suffix: "A" with "3" and then
    // "4" shows A(4), not A(3)(4).
    buttons_[index]->setTitle(titles_[index] + "(" + text + ")", ui::StateNormal);
}

void KXVideoTabBar::btnClicked(ui::Button& tapped) {
    int64_t index = tapped.tag() - kTagBase;
    if (index < 0 || index >= (int64_t)buttons_.size()) return;
    auto button = buttons_[index];
    // A tap on the tab already selected neither slides nor reports.
    if (button == lastSelectedBtn_) return;
    auto line = moveLine_.lock();
    if (!line) return;
    std::weak_ptr<ui::View> weakSelf = shared_from_this();
    // Only x changes: for index 2 the centre moves to 300 + 75 = 375.
    ui::Animator::animate(
        0.2, [line, button] { line->setCenter({button->center().x, line->center().y}); },
        [weakSelf, button, index](bool) {
            // If the bar is gone when the slide ends, no selection changes and no delegate is
            // called.
            auto self = std::static_pointer_cast<KXVideoTabBar>(weakSelf.lock());
            if (!self) return;
            if (self->lastSelectedBtn_) self->lastSelectedBtn_->setSelected(false);
            self->lastSelectedBtn_ = button;
            button->setSelected(true);
            if (auto d = self->delegate.lock()) d->videoTabBarItemClickedWithIndex(*self, index);
        });
}
