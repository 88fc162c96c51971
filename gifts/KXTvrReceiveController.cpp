/*
 * Builds a fixed 400 by 400 page once, when the view loads, from gameName and the account record
 * held by the shared pack tool. Both are read at that moment, so they have to be in place before
 * the page is pushed; later changes do not reach the labels. The page's one action is closing the
 * popup it sits in.
 */
#include "gifts/KXTvrReceiveController.h"

#include "gifts/KXPresentWebTool.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/PopupController.h"

std::string KXTvrReceiveController::messageText(const std::string& game) {
    return "奖品已发放到您的" + (game.empty() ? std::string("霜河令") : game) + "账号";
}

void KXTvrReceiveController::viewDidLoad() {
    contentSizeInPopup = {kSide, kSide};
    if (auto* popup = popupController()) popup->setNavigationBarHidden(true);
    setupUI();
}

void KXTvrReceiveController::setupUI() {
    auto box = ui::View::create({0, 0, kSide, kSide});
    box->setBackgroundColor(ui::Color::red());
    box->layer().cornerRadius = 4;
    view()->addSubview(box);

    auto title = ui::Label::create({(kSide - 100) / 2, 0, 100, 60});
    title->setText("领取成功");
    title->setTextColor(ui::Color::whiteColor());
    title->setTextAlignment(ui::TextAlignment::Center);
    box->addSubview(title);

    // With kSide at 400 the picture is 380 wide and 180.31 high. It starts at y 75 and ends at
    // 255.31, which puts the button at 270.31.
    const double areaW = 0.95 * kSide, areaH = 0.4745 * areaW;
    auto area = ui::ImageView::create({(kSide - areaW) / 2, title->frame().maxY() + 15, areaW, areaH});
    area->setImage(ui::Image::named("pic_winningtips"));
    area->setContentMode(ui::ContentMode::ScaleAspectFit);
    box->addSubview(area);

    // These labels are children of the picture, so y is measured from its top edge and not from
    // the box.
    auto line = [&](double y) {
        auto label = ui::Label::create({0, y, areaW, 30});
        label->setFont(ui::Font::system(14));
        label->setTextColor(ui::Color::lightGray());
        label->setTextAlignment(ui::TextAlignment::Center);
        area->addSubview(label);
        return label;
    };
    // The record can be null, in which case the server line shows its caption alone and the
    // account line stays blank.
    auto account = KXPresentWebTool::sharedKXPresentWebTool()->tvrAccount;
    messageLabel = line(15);
    messageLabel->setText(messageText(gameName));
    serverLabel = line(areaH - 25 - 30);
    serverLabel->setText("服务器：" + (account ? account->server_name : std::string()));
    // Placed from the server label's frame, so that label has to be built first: 125.31 - 30 gives
    // 95.31.
    accountLabel = line(serverLabel->frame().y() - 30);
    accountLabel->setTextColor(ui::Color::black());
    accountLabel->setText(account ? account->account : "");

    const double buttonW = 0.9 * kSide;
    confirmBtn = ui::Button::create(ui::Rect{(kSide - buttonW) / 2, area->frame().maxY() + 15, buttonW, 60});
    confirmBtn->setTitle("确认");
    confirmBtn->setTitleColor(ui::Color::rgb(139, 69, 19));
    confirmBtn->setBackgroundColor(ui::Color::rgb(242, 218, 47));
    confirmBtn->layer().cornerRadius = 4;
    // The page holds the button and the button holds this block; a strong capture would close the
    // loop and leak the page.
    std::weak_ptr<KXTvrReceiveController> weak = std::static_pointer_cast<KXTvrReceiveController>(shared_from_this());
    confirmBtn->addTarget(ui::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->goBackLast();
    });
    box->addSubview(confirmBtn);
}

void KXTvrReceiveController::goBackLast() {
    if (auto* popup = popupController()) popup->dismiss();
}
