/*
 * Shows one anchor as a round-cornered avatar over two centred lines of text. The constructor
 * creates the views without frames, layoutSubviews places them from the cell's current width, and
 * setRoomItem fills them, so size and content can change independently of each other.
 */
#include "browse/KXSubscibeAnchorCell.h"

#include "app/ui/KXString.h"
#include "browse/KXRoomTile.h"
#include "platform/base/ModelMap.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {
std::shared_ptr<ui::Label> centredLabel(const ui::Color& color, const char* identifier) {
    auto label = ui::Label::create();
    label->setIdentifier(identifier);
    label->setBackgroundColor(ui::Color::clear());
    label->setTextColor(color);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setFont(ui::Font::system(12));
    return label;
}
}  // namespace

KXSubscibeAnchorCell::KXSubscibeAnchorCell(const ui::Rect& frame) : ui::CollectionViewCell(frame) {
    avatarImg = ui::ImageView::create();
    avatarImg->setIdentifier("avatarImg");
    avatarImg->setBackgroundColor(ui::Color::clear());
    avatarImg->layer().cornerRadius = 10;
    avatarImg->layer().borderWidth = 1;
    avatarImg->layer().borderColor = KXRoomTile::kBaseCoverBorder;
    avatarImg->setClipsToBounds(true);
    nickName = centredLabel(ui::Color::rgb(44, 44, 44), "nickName");
    followNum = centredLabel(KXRoomTile::kGreyText, "followNum");
    contentView()->addSubview(avatarImg);
    contentView()->addSubview(nickName);
    contentView()->addSubview(followNum);
}

// The three views are stacked without gaps: the avatar from 0 to 76, the name to 96 and the
// follower line to 116, which fits the tile height of 120 that KXSubscibeController gives. At a
// width of 76 the avatar starts at x 0.
void KXSubscibeAnchorCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    const double w = contentView()->bounds().width();
    avatarImg->setFrame({(w - kAvatarSide) / 2, 0, kAvatarSide, kAvatarSide});
    nickName->setFrame({0, kAvatarSide, w, kLabelHeight});
    followNum->setFrame({0, kAvatarSide + kLabelHeight, w, kLabelHeight});
}

// A count that can't be read as an integer is shown as 0, so the line always has a number in front
// of the suffix.
std::string KXSubscibeAnchorCell::followText(const KXRoomItem& item) {
    int64_t follows = 0;
    if (!base::jsonToInt64(Json::Value(item.follows), follows)) follows = 0;
    return KX::getNumberFormat(follows) + "人订阅";
}

// A null item is stored, but the views keep what they showed before.
void KXSubscibeAnchorCell::setRoomItem(KXRoomItemPtr item) {
    roomItem_ = std::move(item);
    if (!roomItem_) return;
    KXRoomTile::loadImage(avatarImg, avatarURL_, roomItem_->avatar + "-medium", nullptr);
    followNum->setText(followText(*roomItem_));
    nickName->setText(roomItem_->nickname);
}
