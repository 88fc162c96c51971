#pragma once
// The launch ad as the home page drives it: a KXADView over the ad the store picked.
#include <functional>
#include <memory>
#include <string>

#include "shell/KXADView.h"
#include "browse/KXBrowseHooks.h"

class KXShellLaunchAd : public KXLaunchAd {
public:
    // Null when the ad store has no ad to show now.
    static std::shared_ptr<KXShellLaunchAd> make(const ui::Rect& frame, std::function<void()> finish,
                                                 std::function<void(const std::string& link)> jump);

    std::shared_ptr<ui::View> view() override { return view_; }
    std::string title() const override { return view_->ad().title; }
    void startCountDown() override { view_->startCountDown(); }
    void stopCountDown() override { view_->stopCountDown(); }
    const std::shared_ptr<KXADView>& adView() const { return view_; }

private:
    std::shared_ptr<KXADView> view_;
};
