/*
 * Keeps tables of titles, colours and images by state and shows the entries for the current state
 * in one label and one image view. Each setter changes its table or the control's state and then
 * calls refresh, which looks the values up again and asks for layout. layoutSubviews measures
 * image and title as one pair, places the pair by the horizontal alignment and moves each part by
 * its own insets. intrinsicContentSize uses the same measurement without fitting it to a given
 * rect.
 */
#include "platform/ui/Button.h"

#include <algorithm>

namespace ui {

Button::Button(ButtonType type) : type_(type) {
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::system(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
    addSubview(imageView_);
    addSubview(titleLabel_);
    // The normal colour has to be in the table before refresh, which picks the label's colour from
    // it.
    titleColors_[StateNormal] = type == ButtonType::System ? Color::rgb(0, 122, 255) : Color::whiteColor();
    refresh();
}

Button::Button(const Rect& frame) : Button(ButtonType::Custom) { setFrame(frame); }
std::shared_ptr<Button> Button::create(ButtonType type) { return std::make_shared<Button>(type); }
std::shared_ptr<Button> Button::create(const Rect& frame) { return std::make_shared<Button>(frame); }

// An exact entry for the combined state wins. With only highlighted and normal entries,
// selected+highlighted gets the normal one, because the highlighted entry is skipped while
// selected is set. Without a normal entry the fallback is returned.
template <class T> T Button::pick(const std::map<unsigned, T>& m, unsigned state, T fallback) {
    auto it = m.find(state);
    if (it != m.end()) return it->second;
    // Selected+highlighted falls back to selected, then to normal.
    if (state & StateSelected) {
        it = m.find(StateSelected);
        if (it != m.end()) return it->second;
    }
    if (state & StateHighlighted) {
        it = m.find(StateHighlighted);
        if (it != m.end() && !(state & StateSelected)) return it->second;
    }
    if (state & StateDisabled) {
        it = m.find(StateDisabled);
        if (it != m.end()) return it->second;
    }
    it = m.find(StateNormal);
    return it != m.end() ? it->second : fallback;
}

std::string Button::titleForState(unsigned s) const { return pick<std::string>(titles_, s, ""); }
Color Button::titleColorForState(unsigned s) const { return pick<Color>(titleColors_, s, Color::whiteColor()); }
ImagePtr Button::imageForState(unsigned s) const { return pick<ImagePtr>(images_, s, nullptr); }
ImagePtr Button::backgroundImageForState(unsigned s) const { return pick<ImagePtr>(backgrounds_, s, nullptr); }

void Button::setTitle(const std::string& t, unsigned s) {
    // An empty title removes the entry, so the state falls back again instead of holding a blank
    // title.
    if (t.empty()) titles_.erase(s);
    else titles_[s] = t;
    refresh();
}
void Button::setTitleColor(const Color& c, unsigned s) {
    titleColors_[s] = c;
    refresh();
}
void Button::setImage(ImagePtr i, unsigned s) {
    if (i) images_[s] = std::move(i);
    else images_.erase(s);
    refresh();
}
void Button::setBackgroundImage(ImagePtr i, unsigned s) {
    if (i) backgrounds_[s] = std::move(i);
    else backgrounds_.erase(s);
    refresh();
}
void Button::setAttributedTitle(std::optional<AttributedString> t, unsigned s) {
    if (t) attributedTitles_[s] = *t;
    else attributedTitles_.erase(s);
    refresh();
}

void Button::setEnabled(bool e) {
    // The base setter runs first, since refresh picks everything by state(). The two setters below
    // keep the same order.
    Control::setEnabled(e);
    refresh();
}
void Button::setSelected(bool s) {
    Control::setSelected(s);
    refresh();
}
void Button::setHighlighted(bool h) {
    Control::setHighlighted(h);
    refresh();
}

void Button::refresh() {
    unsigned s = state();
    if (!attributedTitles_.empty()) {
        auto it = attributedTitles_.find(s);
        // Attributed titles fall back straight to normal, without pick. A normal attributed title
        // therefore also beats a plain title set for highlighted.
        if (it == attributedTitles_.end()) it = attributedTitles_.find(StateNormal);
        if (it != attributedTitles_.end()) titleLabel_->setAttributedText(it->second);
        else titleLabel_->setText(titleForState(s));
    } else {
        titleLabel_->setText(titleForState(s));
    }
    titleLabel_->setTextColor(titleColorForState(s));
    titleLabel_->setHidden(titleLabel_->text().empty());
    imageView_->setImage(imageForState(s));
    imageView_->setHidden(!imageView_->image());
    setNeedsLayout();
}

// Also hands back the two separate sizes. A title of 80 x 20 beside an image of 24 x 24 gives 104
// x 24.
static Size contentSizeOf(const Button& b, Size& title, Size& image) {
    title = b.titleLabel()->text().empty() ? Size{} : b.titleLabel()->sizeThatFits({});
    ImagePtr img = b.currentImage();
    image = img ? img->size() : Size{};
    return {title.width + image.width, std::max(title.height, image.height)};
}

// Where the image-and-title pair starts in the content rect, as the alignment places it.
static double contentStartX(ContentHorizontalAlignment alignment, const Rect& c, double width) {
    // In a content rect 200 wide from x 0, a pair 104 wide starts at 0 when left-aligned, at 96
    // when right-aligned and at 48 otherwise.
    switch (alignment) {
        case ContentHorizontalAlignment::Left: return c.x();
        case ContentHorizontalAlignment::Right: return c.maxX() - width;
        default: return c.x() + (c.width() - width) / 2;
    }
}

// Insets move the title or the image within the content, keeping its size: a left-aligned
// pair moves by the left inset, a right-aligned one by the right, a centred one by half
// their difference (the middle of the inset rect); vertically the pair is centred.
static Rect shiftedBy(Rect r, const EdgeInsets& e, ContentHorizontalAlignment alignment) {
    // With a left inset of 10 and a right inset of 0, a centred part moves by 5 and a left-aligned
    // one by 10.
    double dx = (e.left - e.right) / 2;
    if (alignment == ContentHorizontalAlignment::Left) dx = e.left;
    else if (alignment == ContentHorizontalAlignment::Right) dx = -e.right;
    r.origin.x += dx;
    r.origin.y += (e.top - e.bottom) / 2;
    return r;
}

// The pair laid out in the content: a picture larger than the content shrinks to it (its
// view's content mode then fits it).
static Size fittedContentSizeOf(const Button& b, const Rect& c, Size& title, Size& image) {
    contentSizeOf(b, title, image);
    // The outer max turns a content rect of negative size into a zero-sized image.
    image = {std::max(0.0, std::min(image.width, c.width())), std::max(0.0, std::min(image.height, c.height()))};
    return {title.width + image.width, std::max(title.height, image.height)};
}

Rect Button::imageRectForContentRect(const Rect& c) const {
    Size t, i;
    Size total = fittedContentSizeOf(*this, c, t, i);
    double x = contentStartX(contentHorizontalAlignment, c, total.width);
    Rect r{x, c.y() + (c.height() - i.height) / 2, i.width, i.height};
    return shiftedBy(r, imageEdgeInsets, contentHorizontalAlignment);
}

Rect Button::titleRectForContentRect(const Rect& c) const {
    Size t, i;
    Size total = fittedContentSizeOf(*this, c, t, i);
    double x = contentStartX(contentHorizontalAlignment, c, total.width);
    // The title gets at most the width the image leaves, and never a negative one.
    double tw = std::min(t.width, std::max(0.0, c.width() - i.width));
    Rect r{x + i.width, c.y() + (c.height() - t.height) / 2, tw, t.height};
    return shiftedBy(r, titleEdgeInsets, contentHorizontalAlignment);
}

void Button::layoutSubviews() {
    Control::layoutSubviews();
    Rect content = bounds().inset(contentEdgeInsets);
    // Both rect functions are virtual, so an override in a subclass decides the placement here
    // too.
    imageView_->setFrame(imageRectForContentRect(content));
    titleLabel_->setFrame(titleRectForContentRect(content));
}

Size Button::intrinsicContentSize() const {
    Size t, i;
    // Takes the unfitted size, as there is no content rect to fit yet. The title and image insets
    // are left out because they only shift their part.
    Size total = contentSizeOf(*this, t, i);
    return {total.width + contentEdgeInsets.left + contentEdgeInsets.right,
            total.height + contentEdgeInsets.top + contentEdgeInsets.bottom};
}

}  // namespace ui
