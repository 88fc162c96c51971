/*
 * Builds a static page in a single pass while it loads: a picture, a title bar and three caption
 * and value rows, each placed from the one above. The texts come from dict and the current user at
 * that moment, so later changes to either do not reach the labels.
 */
#include "gifts/KXRechargeOKController.h"

#include "app/ui/KXSafe.h"
#include "gifts/KXGiftHooks.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"

namespace {
constexpr double kWidth = 450, kRow = 36;
// The picture's own size once its art is known; this until then.
constexpr double kPictureSide = 80;
}  // namespace

void KXRechargeOKController::viewDidLoad() {
    contentSizeInPopup = {kWidth, kWidth};
    setTitle("充值成功");
    const double top = ui::Device::current().systemVersionAtLeast("7.0") ? 64 : 44;
    auto root = view();
    root->setBackgroundColor(ui::Color::whiteColor());

    auto picture = ui::ImageView::create();
    picture->setImage(ui::Image::named("ic_personal_homepage_setting_confirm"));
    ui::Size size = picture->image() && picture->image()->size().width > 0 ? picture->image()->size()
                                                                           : ui::Size{kPictureSide, kPictureSide};
    // Centres the picture on x 225, half the page width, and in the 150 points above the bar. An
    // 80-point picture with top 64 lands at 185, 99.
    picture->setFrame({225 - size.width / 2, top + 75 - size.height / 2, size.width, size.height});
    root->addSubview(picture);

    auto bar = ui::View::create({0, top + 150, kWidth, kRow});
    bar->setBackgroundColor(ui::Color::rgb(238, 238, 238));
    auto barTitle = ui::Label::create({20, 0, 80, kRow});
    barTitle->setText("支付详情");
    bar->addSubview(barTitle);
    root->addSubview(bar);

    // One number serves both the bought and the given amount.
    const int gold = static_cast<int>(KXSafe::integerFor(dict, "gold"));
    auto user = KXGiftHooks::shared().currentUser();
    const std::pair<const char*, std::string> rows[] = {
        {"充值账号:", user ? user->nickname : ""},
        {"充值金额:", std::to_string(gold) + "金币"},
        {"赠送金额:", std::to_string(gold) + "柯维币"},
    };
    // Has to keep the order of rows, since the loop stores the label of row i in the member at
    // index i.
    std::shared_ptr<ui::Label>* values[] = {&accountLabel, &goldLabel, &coinLabel};
    const ui::Color grey = ui::Color::rgb(84, 84, 84);
    // With top 64 the bar ends at 250, so the rows start at 260, 296 and 332.
    double y = bar->frame().maxY() + 10;
    for (size_t i = 0; i < 3; ++i, y += kRow) {
        auto caption = ui::Label::create({20, y, 80, kRow});
        caption->setText(rows[i].first);
        auto value = ui::Label::create({100, y, 200, kRow});
        value->setText(rows[i].second);
        for (auto& label : {caption, value}) {
            label->setFont(ui::Font::system(16));
            label->setTextColor(grey);
            label->setTextAlignment(ui::TextAlignment::Left);
            root->addSubview(label);
        }
        *values[i] = value;
    }
}
