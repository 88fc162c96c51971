/*
 * Lays out the bar once from the screen's long side and leaves later width changes to the
 * autoresizing masks. addBackBar starts from the bar that make returns, fills it with the button
 * and title, and only then attaches it to the page.
 */
#include "app/ui/KXNaviBar.h"

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace KXNaviBar {

std::shared_ptr<ui::View> make() {
    // The longer side is taken as the width whatever the orientation: 1024 gives a bar 949 wide.
    double width = ui::Screen::main().longSide() - kDockWidth;
    auto bar = ui::View::create({0, 0, width, kHeight});
    bar->setBackgroundColor(ui::Color::whiteColor());
    bar->setAutoresizingMask(ui::FlexibleWidth);
    auto line = ui::View::create({0, kHeight - 1, width, 1});
    line->setBackgroundColor(ui::Color::rgb(221, 221, 221));
    line->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    line->setIdentifier("naviBarLine");
    bar->addSubview(line);
    return bar;
}

std::shared_ptr<ui::Label> addBackBar(ui::ViewController& page, const std::string& title) {
    auto bar = make();
    bar->setIdentifier("baseNavigation");
    double width = bar->bounds().width();
    auto back = ui::Button::create(ui::Rect{10, 20, 44, 44});
    back->setImage(ui::Image::named("backbutton"));
    back->setIdentifier("backButton");
    // The handler holds the page by reference, so it must not run once the page is destroyed.
    back->addTarget(ui::TouchUpInside, [&page] {
        if (auto* nav = page.navigationController()) nav->popViewController(true);
    });
    bar->addSubview(back);
    // Equal insets of 60 keep the title centred in the bar and clear of the button, which ends at
    // 54.
    auto label = ui::Label::create({60, 20, width - 120, 44});
    label->setText(title);
    label->setFont(ui::Font::system(18));
    label->setTextColor(ui::Color::black());
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setIdentifier("naviTitle");
    bar->addSubview(label);
    page.view()->addSubview(bar);
    return label;
}

}  // namespace KXNaviBar
