/*
 * Shows one gift and switches its text line between name and price. setModel and setSelected both
 * end in refreshLine, so the line is right whichever of them comes first. Picture answers arrive
 * later and count only if their URL is still the one the tile waits for.
 */
#include "gifts/KXNewGiftCell.h"

#include "app/net/HttpTool.h"
#include "gifts/KXGiftColors.h"

namespace {
// Half the picture's side in a 75-pt tile: 75 − 15 for the text line − 10 = 50. Other tile sizes
// need another radius to stay round.
constexpr double kIconRadius = 25;
}

KXNewGiftCell::KXNewGiftCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    auto icon = ui::ImageView::create();
    icon->layer().cornerRadius = kIconRadius;
    icon->setClipsToBounds(true);
    contentView()->addSubview(icon);
    giftIcon_ = icon;

    auto mask = ui::Label::create();
    mask->setText("装配中");
    mask->setFont(ui::Font::system(14));
    mask->setTextColor(ui::Color::whiteColor());
    mask->setBackgroundColor(ui::Color::black());
    mask->setTextAlignment(ui::TextAlignment::Center);
    mask->setAlpha(0.7);
    mask->layer().cornerRadius = kIconRadius;
    mask->setClipsToBounds(true);
    mask->layer().borderWidth = 3;
    mask->layer().borderColor = KXGiftColors::accent();
    mask->setHidden(true);
    contentView()->addSubview(mask);
    giftMaskIcon_ = mask;

    auto line = ui::Label::create();
    line->setFont(ui::Font::system(12));
    line->setTextColor(ui::Color::black());
    line->setTextAlignment(ui::TextAlignment::Center);
    line->setBackgroundColor(ui::Color::clear());
    contentView()->addSubview(line);
    priceLabel_ = line;
    // Places the parts at once for a tile created with a real frame.
    layoutSubviews();
}

void KXNewGiftCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    // Cells come with an empty frame and are sized by the grid afterwards.
    ui::Rect b = contentView()->bounds();
    double lineHeight = b.height() * 0.2;
    // An empty frame would give −10, so the side is held at 0.
    double side = std::max(0.0, b.height() - lineHeight - 10);
    ui::Rect iconFrame{(b.width() - side) / 2, 5, side, side};
    if (auto line = priceLabel_.lock()) line->setFrame({0, b.height() - lineHeight, b.width(), lineHeight});
    if (auto icon = giftIcon_.lock()) icon->setFrame(iconFrame);
    if (auto mask = giftMaskIcon_.lock()) mask->setFrame(iconFrame);
}

void KXNewGiftCell::setModel(const KXGiftModelPtr& model) {
    model_ = model;
    // The old picture is dropped before loading, so giftImg never returns that of the previous
    // gift.
    giftImg_.reset();
    const std::string url = model ? model->mobileimg : std::string();
    *wantedURL_ = url;
    // The handlers hold weak pointers, so a pending download does not keep a discarded tile alive.
    // The wanted URL sits in its own shared string so that the first handler can compare it
    // without the tile.
    std::weak_ptr<ui::ImageView> weakIcon = giftIcon_;
    std::weak_ptr<std::string> wanted = wantedURL_;
    // lock() on weak_from_this gives null rather than throwing when no shared_ptr owns the tile;
    // the second handler then stores nothing.
    std::weak_ptr<KXNewGiftCell> weakSelf = std::static_pointer_cast<KXNewGiftCell>(weak_from_this().lock());
    HttpTool::downloadImage(
        url, nullptr,
        [weakIcon, wanted, url](std::shared_ptr<ui::Image> image, bool) {
            auto icon = weakIcon.lock();
            auto w = wanted.lock();
            if (icon && w && *w == url) icon->setImage(image);
        },
        [weakSelf, url](std::shared_ptr<ui::Image> image) {
            auto cell = weakSelf.lock();
            // Tiles are reused, so an answer for gift A may arrive when the tile already shows
            // gift B; the comparison drops it.
            if (cell && *cell->wantedURL_ == url) cell->giftImg_ = image;
        });
    refreshLine();
}

void KXNewGiftCell::setSelected(bool selected) {
    // The base call comes first because refreshLine reads isSelected().
    ui::CollectionViewCell::setSelected(selected);
    if (auto mask = giftMaskIcon_.lock()) mask->setHidden(!selected);
    refreshLine();
}

void KXNewGiftCell::refreshLine() {
    auto line = priceLabel_.lock();
    if (!line) return;
    // A chosen tile without a gift takes the other branch and shows an empty black line.
    if (isSelected() && model_) {
        line->setText(model_->priceText());
        line->setTextColor(KXGiftColors::accent());
    } else {
        line->setText(model_ ? model_->name : std::string());
        line->setTextColor(ui::Color::black());
    }
}
