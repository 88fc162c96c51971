#include "shell/KXShellLaunchAd.h"

#include "platform/ui/Application.h"

std::shared_ptr<KXShellLaunchAd> KXShellLaunchAd::make(const ui::Rect& frame, std::function<void()> finish,
                                                       std::function<void(const std::string& link)> jump) {
    auto ad = ADManager::sharedADManager().checkHaveAdShow();
    if (!ad) return nullptr;
    auto launch = std::make_shared<KXShellLaunchAd>();
    launch->view_ = std::make_shared<KXADView>(frame);
    launch->view_->loadAD(*ad, std::move(finish), std::move(jump));
    // The ad covers the whole screen; ending its countdown shows the bar again.
    ui::Application::shared().setStatusBarHidden(true);
    return launch;
}
