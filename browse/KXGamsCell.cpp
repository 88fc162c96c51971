/*
 * Lays out a cover above a name strip inside a bordered card and fills both from a game. The
 * constructor builds the views once, layoutSubviews sizes them to the cell, and setModel swaps the
 * content when the cell is reused.
 */
#include "browse/KXGamsCell.h"

#include "app/net/HttpTool.h"
#include "platform/ui/Image.h"

namespace {
constexpr double kTitleHeight = 30;
}

KXGamsCell::KXGamsCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    card_ = ui::View::create({0, 0, frame.width(), frame.height()});
    card_->setBackgroundColor(ui::Color::whiteColor());
    card_->layer().borderWidth = 0.5;
    card_->layer().borderColor = ui::Color::lightGray();
    contentView()->addSubview(card_);
    auto img = ui::ImageView::create();
    img->setIdentifier("img");
    card_->addSubview(img);
    // The card keeps the image view alive; the cell itself holds only this weak reference.
    img_ = img;
    auto title = ui::Label::create();
    title->setTextAlignment(ui::TextAlignment::Center);
    title->setBackgroundColor(ui::Color::clear());
    title->setIdentifier("titleLabel");
    card_->addSubview(title);
    titleLabel_ = title;
    layoutSubviews();
}

void KXGamsCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    // Cells are made with an empty frame and sized by the layout afterwards.
    auto b = contentView()->bounds();
    card_->setFrame({0, 0, b.width(), b.height()});
    // A tile 200 high gets a cover of 170 with the name below it. The empty starting frame would
    // give -30, so the height is held at 0.
    double imgHeight = std::max(0.0, b.height() - kTitleHeight);
    if (auto img = img_.lock()) img->setFrame({0, 0, b.width(), imgHeight});
    if (auto title = titleLabel_.lock()) title->setFrame({0, imgHeight, b.width(), kTitleHeight});
}

void KXGamsCell::setModel(std::shared_ptr<KXGameItem> model) {
    model_ = std::move(model);
    if (auto title = titleLabel_.lock()) title->setText(model_ ? model_->name : std::string());
    auto img = img_.lock();
    if (!img) return;
    const std::string url = model_ ? model_->spic : std::string();
    *wantedURL_ = url;
    // Weak references keep a slow download from prolonging the life of the cell's views and
    // address; if either is gone, the picture is dropped.
    std::weak_ptr<ui::ImageView> weakImg = img;
    std::weak_ptr<std::string> wanted = wantedURL_;
    // A reused cell ignores the picture that comes back for its previous game.
    HttpTool::downloadImage(url, ui::Image::named(kPlaceholder), [weakImg, wanted, url](std::shared_ptr<ui::Image> image, bool) {
        auto i = weakImg.lock();
        auto w = wanted.lock();
        if (i && w && *w == url) i->setImage(image);
    });
}
