#pragma once
// The resend countdown of a get-code button: once a code was sent the button is disabled
// and grey for 60 one-second ticks, its title counting "59s重新发送" down to "0s重新发送";
// the tick after 0 gives it back, enabled, in its own colour. Each page owns one, so two
// pages never count on one number, and the page stops it when it closes.
#include <functional>
#include <memory>

#include "platform/base/Timer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"

class KXResendCountdown : public std::enable_shared_from_this<KXResendCountdown> {
public:
    static constexpr int kStart = 60;
    static constexpr const char* kIdleTitle = "获取验证码";

    static std::shared_ptr<KXResendCountdown> create(std::weak_ptr<ui::Button> button, ui::Color enabledColor) {
        return std::make_shared<KXResendCountdown>(std::move(button), enabledColor);
    }
    KXResendCountdown(std::weak_ptr<ui::Button> button, ui::Color enabledColor);
    ~KXResendCountdown();

    // Disabled (a request is running) without counting: the button keeps its look and title.
    void hold();
    // Enabled again after a request that sent no code (refused or without reply).
    void release();
    // A code was sent: "60s重新发送", grey, and a tick every second from now.
    void start();
    // One tick (the timer's action).
    void tick();
    // Drops the timer (the page closed); the counter starts from 60 again next time.
    void stop();
    // Asked at each tick: false (the page has closed, even while covered by another page)
    // stops the countdown there.
    std::function<bool()> isOpen;

    bool isRunning() const;
    int count() const { return count_; }

private:
    void giveBack();

    std::weak_ptr<ui::Button> button_;
    ui::Color enabledColor_;
    int count_ = kStart;
    std::weak_ptr<base::Timer> timer_;
};
