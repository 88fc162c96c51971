/*
 * Builds a two-line cell in code, lays it out by hand and copies a history record's title and
 * nickname into it. The constructor creates the subviews once, layoutSubviews only moves them, and
 * setModel only changes the two texts, so a reused cell keeps its views.
 */
#include "browse/KXHomeHistoryCell.h"

KXHomeHistoryCell::KXHomeHistoryCell(ui::TableViewCellStyle style, const std::string& reuseId)
    : ui::TableViewCell(style, reuseId) {
    setBackgroundColor(ui::Color::whiteColor());
    auto content = ui::View::create();
    content->setBackgroundColor(ui::Color::clear());
    auto room = ui::Label::create();
    room->setIdentifier("roomLabel");
    room->setTextColor(ui::Color::black());
    room->setFont(ui::Font::system(14));
    auto icon = ui::ImageView::create();
    icon->setImage(ui::Image::named("ic_historylist_zhubo"));
    icon->setContentMode(ui::ContentMode::Center);
    auto anchor = ui::Label::create();
    anchor->setIdentifier("anchorLabel");
    anchor->setTextColor(ui::Color::lightGray());
    anchor->setFont(ui::Font::system(12));
    content->addSubview(room);
    content->addSubview(icon);
    content->addSubview(anchor);
    auto line = ui::View::create();
    line->setBackgroundColor(ui::Color::lightGray());
    // From here the view tree holds the strong references. The members set below are weak, so a
    // view without a parent would be gone once the constructor returns.
    contentView()->addSubview(content);
    contentView()->addSubview(line);
    content_ = content;
    line_ = line;
    anchorIcon_ = icon;
    roomLabel_ = room;
    anchorLabel_ = anchor;
}

void KXHomeHistoryCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const ui::Rect b = contentView()->bounds();
    auto content = content_.lock();
    auto line = line_.lock();
    if (!content || !line) return;
    // The text block takes 80% of the height, centred. In a 320 x 50 cell h is 40, y is 5 and the
    // width is 281, so each line is 20 high and the anchor's name starts at 25, after a 20-point
    // icon.
    const double h = 0.8 * b.height();
    content->setFrame({31, (b.height() - h) / 2, b.width() - 31 - 8, h});
    line->setFrame({0, b.height() - 0.5, b.width(), 0.5});
    const double half = h / 2, w = content->bounds().width();
    if (auto room = roomLabel_.lock()) room->setFrame({0, 0, w, half});
    if (auto icon = anchorIcon_.lock()) icon->setFrame({0, half, half, half});
    if (auto anchor = anchorLabel_.lock()) anchor->setFrame({half + 5, half, w - half - 5, half});
}

void KXHomeHistoryCell::setModel(KXHistoryRoomPtr record) {
    model_ = std::move(record);
    if (!model_) return;
    if (auto room = roomLabel_.lock()) room->setText(model_->title);
    if (auto anchor = anchorLabel_.lock()) anchor->setText(model_->nickname);
}
