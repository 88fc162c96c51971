#include "gifts/KXPlayerGiftCell.h"

#include "app/net/HttpTool.h"
#include "gifts/KXGiftColors.h"

KXPlayerGiftCell::KXPlayerGiftCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    priceLabel_ = ui::Label::create({0, 55, 70, 20});
    priceLabel_->setFont(ui::Font::system(10));
    priceLabel_->setTextColor(ui::Color::whiteColor());
    priceLabel_->setTextAlignment(ui::TextAlignment::Center);
    priceLabel_->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(priceLabel_);

    giftIcon_ = ui::ImageView::create({35 - 22.5, 5, 45, 45});
    giftIcon_->layer().cornerRadius = 22.5;
    giftIcon_->setClipsToBounds(true);
    contentView()->addSubview(giftIcon_);

    giftIconMask_ = ui::Label::create({35 - 24.5, 3, 49, 49});
    giftIconMask_->setText("装配中");
    giftIconMask_->setFont(ui::Font::system(10));
    giftIconMask_->setTextColor(ui::Color::whiteColor());
    giftIconMask_->setTextAlignment(ui::TextAlignment::Center);
    giftIconMask_->setBackgroundColor(ui::Color::black());
    giftIconMask_->layer().cornerRadius = 24.5;
    giftIconMask_->layer().borderWidth = 2;
    giftIconMask_->layer().borderColor = KXGiftColors::accent();
    giftIconMask_->setHidden(true);
    contentView()->addSubview(giftIconMask_);

    verticalLine_ = ui::View::create({69.5, 0, 0.5, 80});
    verticalLine_->setBackgroundColor(ui::Color::rgb(33, 37, 38));
    contentView()->addSubview(verticalLine_);
}

void KXPlayerGiftCell::setModel(const KXGiftModelPtr& model) {
    model_ = model;
    const std::string url = model ? model->mobileimg : std::string();
    *wantedURL_ = url;
    giftIcon_->setImage(nullptr);
    std::weak_ptr<ui::ImageView> weakIcon = giftIcon_;
    std::weak_ptr<std::string> wanted = wantedURL_;
    HttpTool::downloadImage(url, nullptr, [weakIcon, wanted, url](std::shared_ptr<ui::Image> image, bool) {
        auto icon = weakIcon.lock();
        auto w = wanted.lock();
        if (icon && w && *w == url) icon->setImage(image);
    });
    priceLabel_->setText(model ? model->name : std::string());
}

void KXPlayerGiftCell::setSelected(bool selected) {
    ui::CollectionViewCell::setSelected(selected);
    giftIconMask_->setHidden(!selected);
    giftIconMask_->setClipsToBounds(selected);
    if (selected && model_) {
        priceLabel_->setText(model_->priceText());
        priceLabel_->setTextColor(KXGiftColors::accent());
    } else {
        priceLabel_->setText(model_ ? model_->name : std::string());
        priceLabel_->setTextColor(ui::Color::whiteColor());
    }
}
