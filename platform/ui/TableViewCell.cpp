/*
 * Builds a cell from a content view holding image, title and detail label, with optional
 * background views behind it. The selected and highlighted flags feed showBackgrounds, which
 * attaches or detaches the selection background and requests layout; layoutSubviews then places
 * everything by style.
 */
#include "platform/ui/TableViewCell.h"

namespace ui {

TableViewCell::TableViewCell(TableViewCellStyle style, const std::string& reuseId) : style_(style), reuseId_(reuseId) {
    setBackgroundColor(Color::whiteColor());
    contentView_ = std::make_shared<View>();
    addSubview(contentView_);
    imageView_ = std::make_shared<ImageView>();
    textLabel_ = std::make_shared<Label>();
    detailTextLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::system(17));
    detailTextLabel_->setFont(Font::system(style == TableViewCellStyle::Subtitle ? 12 : 17));
    detailTextLabel_->setTextColor(Color::gray());
    contentView_->addSubview(imageView_);
    contentView_->addSubview(textLabel_);
    contentView_->addSubview(detailTextLabel_);
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> v) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    // The new view has no parent yet, which is what makes showBackgrounds insert it at the bottom.
    backgroundView_ = std::move(v);
    showBackgrounds();
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> v) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(v);
    showBackgrounds();
}

void TableViewCell::showBackgrounds() {
    // Either flag shows the selection background, so it stays up when a highlight ends on a
    // selected row.
    bool sel = (selected_ || highlighted_) && selectionStyle != CellSelectionStyle::None;
    if (backgroundView_ && !backgroundView_->superviewRaw()) insertSubview(backgroundView_, 0);
    if (selectedBackgroundView_) {
        // Placed just below the content view, hence above the normal background; the parent check
        // avoids inserting it again.
        if (sel && !selectedBackgroundView_->superviewRaw())
            insertSubviewBelow(selectedBackgroundView_, contentView_);
        else if (!sel)
            selectedBackgroundView_->removeFromSuperview();
    }
    setNeedsLayout();
}

void TableViewCell::setSelected(bool s, bool) {
    selected_ = s;
    showBackgrounds();
}

void TableViewCell::setHighlighted(bool h, bool) {
    highlighted_ = h;
    showBackgrounds();
}

void TableViewCell::layoutSubviews() {
    View::layoutSubviews();
    Rect b = bounds();
    // An accessory reserves 33 points on the right: a 320 wide cell leaves 287 for content and
    // centres the accessory at 303.5.
    double accessory = (accessoryType != CellAccessoryType::None || accessoryView) ? 33 : 0;
    contentView_->setFrame({0, 0, b.width() - accessory, b.height()});
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
    if (accessoryView) accessoryView->setCenter({b.width() - accessory / 2, b.height() / 2});
    double x = 15;
    if (imageView_->image()) {
        Size s = imageView_->image()->size();
        imageView_->setFrame({x, (b.height() - s.height) / 2, s.width, s.height});
        // Text starts after the image and a gap: a 40 wide image moves x from 15 to 70.
        x += s.width + 15;
    }
    double w = contentView_->bounds().width() - x - 15;
    Size t = textLabel_->sizeThatFits({});
    Size d = detailTextLabel_->sizeThatFits({});
    if (style_ == TableViewCellStyle::Subtitle && !detailTextLabel_->text().empty()) {
        // Centres both lines as one block: in a 60 high cell, heights 20 and 14 put the title at
        // 13 and the detail at 33.
        double top = (b.height() - t.height - d.height) / 2;
        textLabel_->setFrame({x, top, w, t.height});
        detailTextLabel_->setFrame({x, top + t.height, w, d.height});
    } else if (style_ == TableViewCellStyle::Value1) {
        // Title on the left, detail ending 15 points before the content's right edge, both at
        // natural width.
        textLabel_->setFrame({x, (b.height() - t.height) / 2, t.width, t.height});
        detailTextLabel_->setFrame({contentView_->bounds().width() - 15 - d.width, (b.height() - d.height) / 2,
                                    d.width, d.height});
    } else {
        // Also reached by a subtitle cell with empty detail text, whose title then uses the full
        // height.
        textLabel_->setFrame({x, 0, w, b.height()});
        detailTextLabel_->setFrame({});
    }
}

}  // namespace ui
