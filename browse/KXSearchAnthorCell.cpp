/*
 * Shows one anchor from the search results as an avatar with three lines of text beside it. The
 * constructor creates the views once, layoutSubviews places them from the cell's current size, and
 * setModel fills them whenever the cell gets a result. Avatar loading is shared with the room
 * tiles, including the check against late answers.
 */
#include "browse/KXSearchAnthorCell.h"

#include "browse/KXRoomTile.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {
constexpr double kMarkFontSize = 14;
// Pictures without art still take the line's height.
constexpr double kFallbackMarkSide = 14;

// A missing picture, or one without a size, gets the fallback box, so the text after it starts at
// a sensible distance.
ui::Size markSize(const ui::ImagePtr& image) {
    ui::Size size = image ? image->size() : ui::Size{};
    if (size.width <= 0 || size.height <= 0) size = {kFallbackMarkSide, kFallbackMarkSide};
    return size;
}

// An inline picture in a box of `box`, centred on a 14-point line.
ui::AttributedString mark(const ui::ImagePtr& image, ui::Size box) {
    ui::AttributedString text;
    const double capHeight = 0.7 * kMarkFontSize;
    // With a box 14 high the offset is (9.8 - 14) / 2 = -2.1, so the picture reaches slightly
    // below the baseline and is centred on the capital letters.
    text.appendAttachment(image, {0, (capHeight - box.height) / 2, box.width, box.height});
    return text;
}

std::shared_ptr<ui::Label> rowLabel(const char* identifier) {
    auto label = ui::Label::create();
    label->setIdentifier(identifier);
    label->setBackgroundColor(ui::Color::clear());
    return label;
}
}  // namespace

KXSearchAnthorCell::KXSearchAnthorCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    auto icon = ui::ImageView::create();
    icon->setIdentifier("icon");
    icon->setBackgroundColor(ui::Color::clear());
    auto name = rowLabel("nameLabel");
    auto follows = rowLabel("followsLabel");
    auto state = rowLabel("stateLabel");
    state->setFont(ui::Font::system(14));
    state->setTextColor(ui::Color{1, 0.5, 0, 1});  // the platform's orange
    for (const std::shared_ptr<ui::View>& v :
         std::initializer_list<std::shared_ptr<ui::View>>{icon, name, follows, state}) {
        contentView()->addSubview(v);
    }
    icon_ = icon;
    nameLabel_ = name;
    followsLabel_ = follows;
    stateLabel_ = state;
}

void KXSearchAnthorCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const ui::Rect b = contentView()->bounds();
    // In a cell 100 high the avatar is about 80 square at 10, 10. Each row is then about 26.4
    // high, so the three rows, aligned to the avatar's top, middle and bottom, nearly fill its
    // height without overlapping.
    const double side = double(0.8f) * b.height();
    const ui::Rect avatar{10, (b.height() - side) / 2, side, side};
    const double left = avatar.maxX() + 10, width = b.width() - 10 - left, rowHeight = 0.33 * side;
    if (auto v = icon_.lock()) v->setFrame(avatar);
    if (auto v = nameLabel_.lock()) v->setFrame({left, avatar.y(), width, rowHeight});
    if (auto v = followsLabel_.lock()) v->setFrame({left, avatar.midY() - rowHeight / 2, width, rowHeight});
    if (auto v = stateLabel_.lock()) v->setFrame({left, avatar.maxY() - rowHeight, width, rowHeight});
}

std::string KXSearchAnthorCell::stateText(int64_t status) { return status == 0 || status == -1 ? "休息中" : "直播中"; }

std::string KXSearchAnthorCell::genderImage(const std::string& gender) {
    return gender == "1" ? "icon_room_male" : "icon_room_female";
}

void KXSearchAnthorCell::setModel(KXSearchAnchorPtr result) {
    model_ = std::move(result);
    if (!model_) return;
    // avatarURL_ belongs to the cell and outlives each model, so a picture asked for by an earlier
    // anchor is dropped when it arrives.
    KXRoomTile::loadImage(icon_.lock(), avatarURL_, model_->avatar + "-medium", ui::Image::named("default_avatar"));
    auto gender = ui::Image::named(genderImage(model_->docTag->gender));
    const ui::Size genderBox = markSize(gender);
    if (auto label = nameLabel_.lock()) {
        auto text = mark(gender, genderBox);
        // The attributed form is appended, not the plain name, to keep the matched part red.
        text.append(model_->atrributedNickname());
        label->setAttributedText(text);
    }
    if (auto label = followsLabel_.lock()) {
        // Uses the gender mark's box rather than its own picture's size, so the texts of both
        // lines start from equally wide marks.
        auto text = mark(ui::Image::named("room_audience"), genderBox);
        text.append(" " + model_->docTag->follows);
        label->setAttributedText(text);
    }
    if (auto label = stateLabel_.lock()) label->setText(stateText(model_->status));
}
