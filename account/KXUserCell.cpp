/*
 * Builds the views for all three row variants once, in the constructor, and then switches between
 * them by hiding and showing. Setting a style records it, toggles visibility and asks for layout;
 * the layout pass reads the stored style and places the pieces inward from the right edge. A cell
 * taken back for another row keeps its old style until a new one is set.
 */
#include "account/KXUserCell.h"

namespace {
constexpr double kTextWidth = 208;  // the right-hand text of style 0
constexpr double kArrowGap = 5;
}  // namespace

KXUserCell::KXUserCell(ui::TableViewCellStyle style, const std::string& reuseId) : ui::TableViewCell(style, reuseId) {
    // The arrow's own size places the row's right-hand side.
    static const bool sized = (ui::Image::registerSize("more_arrow.png", {8, 14}), true);
    (void)sized;
    auto normal = ui::View::create();
    normal->setBackgroundColor(ui::Color::whiteColor());
    setBackgroundView(normal);
    auto selected = ui::View::create();
    selected->setBackgroundColor(ui::Color::rgb(217, 217, 217));
    setSelectedBackgroundView(selected);
    textLabel()->setFont(ui::Font::system(14));

    tipsLabel_ = ui::Label::create();
    tipsLabel_->setBackgroundColor(ui::Color::clear());
    tipsLabel_->setTextColor(ui::Color::rgb(189, 189, 189));
    tipsLabel_->setFont(ui::Font::system(13));
    tipsLabel_->setTextAlignment(ui::TextAlignment::Right);
    contentView()->addSubview(tipsLabel_);

    moreImgView = ui::ImageView::create();
    moreImgView->setImage(ui::Image::named("more_arrow.png"));
    contentView()->addSubview(moreImgView);

    userHeadImgView = ui::ImageView::create();
    userHeadImgView->setImage(ui::Image::named("default_avatar.png"));
    userHeadImgView->layer().borderWidth = 2;
    userHeadImgView->layer().borderColor = ui::Color::whiteColor();
    userHeadImgView->setClipsToBounds(true);
    contentView()->addSubview(userHeadImgView);
    // Comes last because it dereferences the label and both image views created above.
    setUserCellStyle(kText);
}

void KXUserCell::setUserCellStyle(int64_t style) {
    userCellStyle_ = style;
    tipsLabel_->setHidden(style == kAvatarArrow);
    moreImgView->setHidden(style == kText);
    userHeadImgView->setHidden(style != kAvatarArrow);
    setNeedsLayout();
}

void KXUserCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const double width = bounds().width();
    // Taken from the style rather than from bounds, so the table must give the row the matching
    // height, 76 for the avatar and 44 otherwise.
    const double height = userCellStyle_ == kAvatarArrow ? kHeadHeight : kNormalHeight;
    ui::Size arrow = moreImgView->image() ? moreImgView->image()->size() : ui::Size{};
    const double arrowX = width - arrow.width;
    moreImgView->setFrame({arrowX, (height - arrow.height) / 2, arrow.width, arrow.height});
    const double textX = width - kTextWidth;
    switch (userCellStyle_) {
        case kText:
            tipsLabel_->setFrame({textX, 0, kTextWidth, kNormalHeight});
            break;
        case kTextArrow:
            // With a width of 450 and the 8 wide arrow, the arrow starts at 442 and the text at
            // 242, leaving 442 - 5 - 242 = 195. The max stops a wide arrow from making the width
            // negative.
            tipsLabel_->setFrame({textX, 0, std::max(0.0, arrowX - kArrowGap - textX), kNormalHeight});
            break;
        default:
            userHeadImgView->setFrame(
                {arrowX - kAvatarSide - kArrowGap, (kHeadHeight - kAvatarSide) / 2, kAvatarSide, kAvatarSide});
            break;
    }
}
