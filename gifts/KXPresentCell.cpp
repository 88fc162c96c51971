/*
 * Builds the tile's views once in the constructor and afterwards only refills them: setModel
 * writes the texts and the received mark, layoutSubviews derives the frames from the current
 * bounds, and setSelected changes colours and the size of the name. The cell keeps weak pointers
 * to its views, so these methods lock a view first and skip it if it is gone.
 */
#include "gifts/KXPresentCell.h"

#include "platform/ui/AttributedString.h"
#include "platform/ui/Image.h"

namespace {
const ui::Color kGreen = ui::Color::rgb(46, 206, 65);
const ui::Color kLightGrey = ui::Color::lightGray();
}  // namespace

KXPresentCell::KXPresentCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    setBackgroundColor(ui::Color::whiteColor());
    auto box = ui::View::create();
    box->setBackgroundColor(ui::Color::clear());
    box->layer().cornerRadius = 5;
    box->layer().borderWidth = 2;
    box->layer().borderColor = kLightGrey;
    contentView()->addSubview(box);
    mainView_ = box;

    auto picture = ui::ImageView::create();
    picture->setImage(ui::Image::named("pic_present"));
    picture->setContentMode(ui::ContentMode::Center);
    box->addSubview(picture);
    picture_ = picture;

    auto caption = ui::Label::create();
    caption->setText("观看时长满");
    caption->setFont(ui::Font::system(10));
    caption->setTextAlignment(ui::TextAlignment::Center);
    box->addSubview(caption);
    caption_ = caption;

    auto time = ui::Label::create();
    time->setFont(ui::Font::system(14));
    time->setTextAlignment(ui::TextAlignment::Center);
    time->verticalAlignment = ui::VerticalAlignment::Top;
    box->addSubview(time);
    timeLabel_ = time;

    auto mask = ui::Label::create();
    mask->setText(kReceivedText);
    mask->setTextColor(kGreen);
    mask->setBackgroundColor(ui::Color::whiteColor());
    mask->setAlpha(0.8);
    mask->setTextAlignment(ui::TextAlignment::Center);
    mask->setHidden(true);
    // Added after the picture, whose frame it shares in layoutSubviews, so it lies on top; the
    // alpha of 0.8 lets the picture show through.
    box->addSubview(mask);
    maskLabel_ = mask;

    auto level = ui::Label::create();
    level->setFont(ui::Font::system(12));
    level->setTextColor(kLightGrey);
    level->setTextAlignment(ui::TextAlignment::Center);
    contentView()->addSubview(level);
    levelLabel_ = level;
    // Gives a new tile the same state as one without a pack: "0分钟", no mark, no name.
    setModel(nullptr);
}

void KXPresentCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const double w = bounds().width(), h = bounds().height();
    // At a height of 110 the box takes 88: 44 for picture and mask, 22 for the caption and 22 for
    // the minutes. The 22 left below the box go to the name.
    const double boxH = 0.8 * h;
    if (auto box = mainView_.lock()) box->setFrame({0, 0, w, boxH});
    const ui::Rect picture{0, 0, w, boxH / 2};
    if (auto p = picture_.lock()) p->setFrame(picture);
    if (auto m = maskLabel_.lock()) m->setFrame(picture);
    if (auto c = caption_.lock()) c->setFrame({0, boxH / 2, w, boxH / 4});
    if (auto t = timeLabel_.lock()) t->setFrame({0, boxH * 3 / 4, w, boxH / 4});
    if (auto l = levelLabel_.lock()) l->setFrame({0, boxH, w, h - boxH});
}

std::string KXPresentCell::shortName(const std::string& name) {
    // Counted in characters, not bytes, as the names may be Chinese. A name of six characters is
    // cut from index 2 on.
    const size_t length = ui::text::length(name);
    if (length <= 4) return name;  // a short name is shown whole, never cut before its start
    return ui::text::substring(name, {length - 4, 4});
}

std::string KXPresentCell::minutesText(const KXPresentInfo* model) {
    // Integer division drops the rest: 1800 seconds give 30 minutes, 1799 give 29.
    const int64_t seconds = model ? model->needSeconds() : 0;
    return std::to_string(seconds / 60) + "分钟";
}

// Mask, minutes and name are written on each call, also for a null pack, because a reused tile
// still shows its former pack.
void KXPresentCell::setModel(const KXPresentInfoPtr& model) {
    model_ = model;
    if (auto m = maskLabel_.lock()) m->setHidden(!(model && model->status == "2"));
    if (auto t = timeLabel_.lock()) t->setText(minutesText(model.get()));
    if (auto l = levelLabel_.lock()) l->setText(model ? shortName(model->name) : "");
}

// Sets colour and size for both states, so a deselected tile returns to the grey and size 12 it
// was built with.
void KXPresentCell::setSelected(bool selected) {
    ui::CollectionViewCell::setSelected(selected);
    const ui::Color colour = selected ? kGreen : kLightGrey;
    if (auto box = mainView_.lock()) box->layer().borderColor = colour;
    if (auto l = levelLabel_.lock()) {
        l->setTextColor(colour);
        l->setFont(ui::Font::system(selected ? 14 : 12));
    }
}
