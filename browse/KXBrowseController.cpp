#include "browse/KXBrowseController.h"

#include "app/ui/KXString.h"
#include "browse/KXBrowseHooks.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {
std::shared_ptr<ui::View> makeBar(const char* identifier) {
    double width = ui::Screen::main().longSide() - KXBrowseController::kDockWidth;
    auto bar = ui::View::create({0, 0, width, KXBrowseController::kNaviBarHeight});
    bar->setIdentifier(identifier);
    bar->setBackgroundColor(ui::Color::whiteColor());
    auto line = ui::View::create({0, KXBrowseController::kNaviBarHeight - 1, width, 1});
    line->setBackgroundColor(ui::Color::rgb(221, 221, 221));
    bar->addSubview(line);
    return bar;
}
}  // namespace

void KXBrowseController::viewDidLoad() {
    auto& screen = ui::Screen::main();
    auto b = view()->bounds();
    view()->setBounds({b.x(), b.y(), screen.longSide() - kDockWidth, screen.shortSide()});
    view()->setBackgroundColor(ui::Color::rgb(235, 239, 245));
}

void KXBrowseController::addHomeNavigation() {
    if (auto& hook = KXBrowseHooks::shared().addHomeNavigation) {
        hook(*this);
        return;
    }
    view()->addSubview(makeBar("homeNavigation"));
}

void KXBrowseController::addBaseNavigation() {
    auto bar = makeBar("baseNavigation");
    double width = bar->bounds().width();
    auto back = ui::Button::create(ui::Rect{10, 20, 44, 44});
    back->setImage(ui::Image::named("backbutton"));
    back->setIdentifier("backButton");
    back->addTarget(ui::TouchUpInside, [this] {
        if (auto* nav = navigationController()) nav->popViewController(true);
    });
    bar->addSubview(back);
    titleLabel_ = ui::Label::create({60, 20, width - 120, 44});
    titleLabel_->setText(naviTitle);
    titleLabel_->setFont(ui::Font::system(18));
    titleLabel_->setTextColor(ui::Color::black());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setIdentifier("naviTitle");
    bar->addSubview(titleLabel_);
    view()->addSubview(bar);
}

bool KXBrowseController::openRoomWithId(const std::string& roomId, const std::string& label) {
    if (KX::isEmpty(roomId)) return false;
    KXRoomConfig config;
    config.ID = roomId;
    auto& hooks = KXBrowseHooks::shared();
    if (hooks.trackEvent) hooks.trackEvent("goto_liveroom", label);
    if (hooks.openRoom) {
        hooks.openRoom(*this, config);
    } else {
        base::log(base::LogLevel::Warning, "browse: no room page wired for room " + roomId);
    }
    return true;
}
