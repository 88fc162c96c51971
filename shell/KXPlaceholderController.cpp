#include "shell/KXPlaceholderController.h"

#include "platform/ui/Label.h"

KXPlaceholderController::KXPlaceholderController(std::string name, bool homeBar)
    : name_(std::move(name)), homeBar_(homeBar) {
    setTitle(name_);
}

void KXPlaceholderController::viewDidLoad() {
    KXBaseViewController::viewDidLoad();
    naviTitle = name_;
    if (homeBar_) {
        addHomeNavigation();
    } else {
        addBaseNavigation();
    }
    auto b = view()->bounds();
    auto label = ui::Label::create({0, b.height() / 2 - 15, b.width(), 30});
    label->setText(name_);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setIdentifier("placeholderTitle");
    view()->addSubview(label);
}
