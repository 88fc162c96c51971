/*
 * Builds a page stacked from top to bottom: the logo, a version band and a tappable row, with
 * hairlines between them. viewDidLoad runs the base setup first and then setUpUI, which places
 * each piece from the frame of the one above. A tap on the row reaches btnClicked, which picks the
 * link by system version and passes it to the application.
 */
#include "account/KXAboutUsVC.h"

#include <cstdlib>

#include "account/KXAccountEnvironment.h"
#include "app/ui/DeviceTool.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace {
ui::Color lineColor() { return ui::Color::rgb(203, 203, 207); }

std::shared_ptr<ui::View> line(double y, double width) {
    auto view = ui::View::create({0, y, width, 0.5});
    view->setBackgroundColor(lineColor());
    return view;
}
}  // namespace

std::string KXAboutUsVC::storeLink(const std::string& systemVersion, const std::string& storeId) {
    // atof reads only the leading number, so "10.3.1" compares as 10.3, and text without a number
    // counts as 0 and takes the older link.
    if (std::atof(systemVersion.c_str()) >= 7) return "itms-apps://itunes.apple.com/app/id" + storeId;
    return "itms-apps://ax.itunes.apple.com/WebObjects/MZStore.woa/wa/viewContentsUserReviews?type=Purple+Software&id=" +
           storeId;
}

void KXAboutUsVC::viewDidLoad() {
    KXBaseSettingController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::whiteColor());
    setTitle("关于我们");
    setUpUI();
}

void KXAboutUsVC::setUpUI() {
    const double top = ui::Device::current().systemVersionAtLeast("7.0") ? 80 : 44;
    logoView = ui::ImageView::create({0, top, viewW, 200});
    logoView->setImage(ui::Image::named("ic_logo_big"));
    logoView->setContentMode(ui::ContentMode::Center);
    view()->addSubview(logoView);
    // With a top of 80 the logo ends at 280, the band spans 280.5 to 330.5 and the row starts at
    // 330.5.
    const double logoBottom = logoView->frame().maxY();
    view()->addSubview(line(logoBottom, viewW));

    auto band = ui::View::create({0, logoBottom + 0.5, viewW, 50});
    band->setBackgroundColor(ui::Color::whiteColor());
    versionLabel = ui::Label::create({30, 0, band->bounds().width() - 30, 50});
    versionLabel->setText("版本 V" + DeviceTool::appVersion());
    band->addSubview(versionLabel);
    view()->addSubview(band);
    view()->addSubview(line(band->frame().maxY() - 0.5, viewW));

    rateBtn = ui::Button::create(ui::Rect{0, band->frame().maxY(), viewW, 50});
    auto rateLabel = ui::Label::create(versionLabel->frame());
    rateLabel->setText("评价我们");
    // The label and the arrow refuse touches so that a tap on them lands on the button beneath.
    rateLabel->setUserInteractionEnabled(false);
    rateBtn->addSubview(rateLabel);
    auto arrow = ui::ImageView::create({viewW - 50, 0, 50, 50});
    arrow->setImage(ui::Image::named("more_arrow"));
    arrow->setContentMode(ui::ContentMode::Center);
    arrow->setUserInteractionEnabled(false);
    rateBtn->addSubview(arrow);
    rateBtn->addSubview(line(49.5, viewW));
    // The page owns the button and the button owns this handler, so a strong capture would keep
    // the page alive in a cycle.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    rateBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto s = std::static_pointer_cast<KXAboutUsVC>(weak.lock())) s->btnClicked();
    });
    view()->addSubview(rateBtn);
}

void KXAboutUsVC::btnClicked() {
    ui::Application::shared().openURL(storeLink(ui::Device::current().systemVersion, KXAccountEnvironment::appStoreId()));
}
