/*
 * Locks a get-code button during a request and counts down on it once a code was sent. A page
 * calls hold() first, then start() on success or release() otherwise. The button is held weakly,
 * so counting goes on harmlessly without it.
 */
#include "account/KXResendCountdown.h"

namespace {
std::string countdownTitle(int seconds) { return std::to_string(seconds) + "s重新发送"; }
}  // namespace

KXResendCountdown::KXResendCountdown(std::weak_ptr<ui::Button> button, ui::Color enabledColor)
    : button_(std::move(button)), enabledColor_(enabledColor) {}

KXResendCountdown::~KXResendCountdown() {
    // The timer repeats and is only held weakly here, so it must be told to end.
    if (auto timer = timer_.lock()) timer->invalidate();
}

bool KXResendCountdown::isRunning() const {
    auto timer = timer_.lock();
    return timer && timer->isValid();
}

void KXResendCountdown::hold() {
    if (auto button = button_.lock()) {
        // While the request runs the button says what it does, not a countdown.
        button->setTitle(kIdleTitle, ui::StateDisabled);
        button->setEnabled(false);
    }
}

void KXResendCountdown::release() {
    if (!isRunning()) giveBack();
}

void KXResendCountdown::start() {
    // Ends an earlier run first, so two timers never share count_, and resets it to 60.
    stop();
    std::weak_ptr<KXResendCountdown> weak = weak_from_this();
    timer_ = base::Timer::scheduled(1.0, true, [weak](base::Timer&) {
        if (auto self = weak.lock()) self->tick();
    });
    if (auto button = button_.lock()) {
        button->setTitle(countdownTitle(kStart), ui::StateDisabled);
        button->setEnabled(false);
        button->setBackgroundColor(ui::Color::gray());
    }
}

void KXResendCountdown::tick() {
    // Stopping here leaves the button's look untouched; only giveBack() enables it.
    if (isOpen && !isOpen()) return stop();
    // Ticks 1 to 60 show 59 to 0; tick 61 gives the button back.
    if (count_ != 0) {
        --count_;
        if (auto button = button_.lock()) button->setTitle(countdownTitle(count_), ui::StateDisabled);
        return;
    }
    stop();
    giveBack();
}

void KXResendCountdown::stop() {
    if (auto timer = timer_.lock()) timer->invalidate();
    timer_.reset();
    count_ = kStart;
}

void KXResendCountdown::giveBack() {
    if (auto button = button_.lock()) {
        button->setEnabled(true);
        button->setBackgroundColor(enabledColor_);
    }
}
