/*
 * Creates the tile's three subviews once, in the constructor, and lets later calls change them:
 * layoutSubviews places them from the content view's bounds, setDict writes the texts of an entry,
 * and setSelected switches the chosen look. Entry and selection are kept apart, so filling a tile
 * again leaves its tick and border as they were.
 */
#include "gifts/KXRechargeCell.h"

#include <cstdio>

#include "app/ui/KXSafe.h"

namespace {
const ui::Color kBorder = ui::Color::rgb(233, 233, 233);
const ui::Color kChosen = ui::Color::rgb(0, 206, 25);
constexpr double kTipWidth = 26, kTipHeight = 24;
}  // namespace

KXRechargeCell::KXRechargeCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    setBackgroundColor(ui::Color::whiteColor());
    layer().borderWidth = 1;
    layer().borderColor = kBorder;
    addAllSubviews();
}

void KXRechargeCell::addAllSubviews() {
    priceLabel = ui::Label::create();
    priceLabel->setFont(ui::Font::boldSystem(16));
    priceLabel->setTextColor(ui::Color::black());
    priceLabel->setTextAlignment(ui::TextAlignment::Left);
    contentView()->addSubview(priceLabel);

    goldLabel = ui::Label::create();
    goldLabel->setFont(ui::Font::boldSystem(12));
    goldLabel->setTextColor(ui::Color::rgb(192, 192, 192));
    goldLabel->setTextAlignment(ui::TextAlignment::Right);
    contentView()->addSubview(goldLabel);

    selectTip = ui::ImageView::create();
    selectTip->setImage(ui::Image::named("ic_select_tip"));
    selectTip->setHidden(true);
    contentView()->addSubview(selectTip);
    // Comes last because layoutSubviews dereferences all three subviews.
    layoutSubviews();
}

// Tiles come with an empty frame and are sized by the grid afterwards.
void KXRechargeCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    ui::Rect b = contentView()->bounds();
    priceLabel->setFrame({5, 0, 80, b.height()});
    // In a tile 195 wide the gold spans 105 to 185 and the price 5 to 85, so the two do not
    // overlap.
    goldLabel->setFrame({b.width() - 10 - 80, 0, 80, b.height()});
    selectTip->setFrame({b.width() - kTipWidth, b.height() - kTipHeight, kTipWidth, kTipHeight});
}

void KXRechargeCell::setDict(const Json::Value& dict) {
    dict_ = dict;
    char price[32];
    // "%.f" rounds to whole yuan, so 6.0 reads ￥6. A missing or non-numeric price, text included,
    // shows ￥0.
    std::snprintf(price, sizeof price, "￥%.f", dict.isObject() && dict["price"].isNumeric() ? dict["price"].asDouble() : 0.0);
    priceLabel->setText(price);
    goldLabel->setText(std::to_string(static_cast<int>(KXSafe::integerFor(dict, "gold"))) + "金币");
    productId_ = KXSafe::stringFor(dict, "productId");
}

void KXRechargeCell::setSelected(bool selected) {
    ui::CollectionViewCell::setSelected(selected);
    selectTip->setHidden(!selected);
    layer().borderColor = selected ? kChosen : kBorder;
}
