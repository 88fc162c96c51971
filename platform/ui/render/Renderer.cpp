/*
 * Paints a tree of views into a cairo context. drawRoot and drawView set up coordinates, then
 * drawBody paints one view from back to front (shadow, background, contents, own drawing,
 * subviews, extras, border) and calls drawView again for its subviews. drawOwnContent picks the
 * drawing by the view's type; pictures go through PictureLoader and placeContent, text through
 * TextPainter. The shared state is the context itself: its matrix, clip, path and source, so steps
 * that move or clip are wrapped in a save and restore, and shapes start from a new path.
 */
#include "platform/ui/render/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/render/LabelPicture.h"
#include "platform/ui/render/TextPainter.h"
#include "platform/ui/render/VideoSurfaceView.h"

namespace ui::render {

namespace {
constexpr double kInvisible = 0.01;  // views below this alpha are not drawn (nor hit)
const Color kSystemBlue = Color::rgb(0, 122, 255);
const Color kPlaceholderFill = Color::rgb(226, 226, 230);
const Color kPlaceholderLine = Color::rgb(160, 160, 168);
const Color kSeparator = Color::rgb(200, 199, 204);

// The extra alpha multiplies the colour's own: a colour at 0.5 drawn with alpha 0.5 ends at 0.25.
void source(cairo_t* cr, const Color& c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha); }

// Tests the presentation alpha, so a view that is fading in is skipped until the animated value
// reaches the threshold.
bool visible(const View& v) { return !v.isHidden() && v.presentationAlpha() >= kInvisible; }

// A mode other than these three answers false, so the side view or clear button it governs stays
// undrawn.
bool modeShows(ViewMode mode, bool editing) {
    return mode == ViewMode::Always || (mode == ViewMode::WhileEditing && editing) ||
           (mode == ViewMode::UnlessEditing && !editing);
}

// Last path part of a URL, so a failed download shows which picture it was.
std::string captionFor(const Image& image) {
    if (!image.name().empty()) return image.name();
    const std::string& url = image.sourceUrl();
    if (url.empty()) return "image";
    // "a/b/cat.png" gives "cat.png". With no slash, find_last_of returns npos and adding 1 wraps
    // to 0, which keeps the whole string; a trailing slash leaves an empty tail, and the full URL
    // is used instead.
    std::string tail = url.substr(url.find_last_of('/') + 1);
    return tail.empty() ? url : tail;
}
}  // namespace

// Appends to the current path and neither fills nor clears it, so callers start a new path first
// and then fill, stroke or clip. The radius is held to half the shorter side: 15 on a 40 by 20
// rectangle becomes 10, which gives a pill shape.
void Renderer::roundedRect(const Rect& r, double radius) {
    radius = std::min(radius, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height());
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    // Without a new sub path, cairo_arc would draw a line from the previous point to the first
    // corner. Between the arcs that same joining line is wanted: it forms the straight edges.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr_, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr_, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr_, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

// Leaves the context's source set to this colour, so a caller that strokes afterwards must set its
// own. cairo_fill also consumes the path.
void Renderer::fill(const Rect& r, const Color& c, double radius) {
    if (c.isClear() || r.isEmpty()) return;
    cairo_new_path(cr_);
    roundedRect(r, radius);
    source(cr_, c);
    cairo_fill(cr_);
}

// Gives the rectangle that content of size s takes in the box; it does not clip, and the result
// can reach outside the box. A 200 by 100 picture in a 100 by 100 box at the origin fits with k =
// 0.5 as 100 by 50 at y = 25, and fills with k = 1 as 200 by 100 at x = -50. A size without area
// takes the whole box.
Rect Renderer::placeContent(const Rect& box, Size s, ContentMode mode) {
    if (s.width <= 0 || s.height <= 0) return box;
    auto at = [&](double x, double y) { return Rect{x, y, s.width, s.height}; };
    double midX = box.x() + (box.width() - s.width) / 2, midY = box.y() + (box.height() - s.height) / 2;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return box;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            double kx = box.width() / s.width, ky = box.height() / s.height;
            double k = mode == ContentMode::ScaleAspectFit ? std::min(kx, ky) : std::max(kx, ky);
            Size t{s.width * k, s.height * k};
            return {box.x() + (box.width() - t.width) / 2, box.y() + (box.height() - t.height) / 2, t.width, t.height};
        }
        // From here on the content keeps its own size and is only aligned, so larger content hangs
        // over the sides it is not pinned to.
        case ContentMode::Center: return at(midX, midY);
        case ContentMode::Top: return at(midX, box.y());
        case ContentMode::Bottom: return at(midX, box.maxY() - s.height);
        case ContentMode::Left: return at(box.x(), midY);
        case ContentMode::Right: return at(box.maxX() - s.width, midY);
        case ContentMode::TopLeft: return at(box.x(), box.y());
        case ContentMode::TopRight: return at(box.maxX() - s.width, box.y());
        case ContentMode::BottomLeft: return at(box.x(), box.maxY() - s.height);
        case ContentMode::BottomRight: return at(box.maxX() - s.width, box.maxY() - s.height);
    }
    // Reached when the mode matches no case; the content is then stretched like ScaleToFill.
    return box;
}

void Renderer::drawBitmap(const Bitmap& bitmap, const Rect& dest, double alpha) {
    if (bitmap.empty()) return;
    drawPixels(bitmap.pixels().data(), bitmap.width(), bitmap.height(), dest, alpha);
}

// The words are cairo's ARGB32 pixels, premultiplied by alpha, in rows with no padding, because
// the stride is given as width * 4. The surface points at the caller's memory instead of copying
// it, so that memory must stay valid for the whole call.
void Renderer::drawPixels(const uint32_t* words, int width, int height, const Rect& dest, double alpha) {
    if (width <= 0 || height <= 0 || dest.isEmpty()) return;
    // Cairo only reads the pixels of a source surface.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(words));
    cairo_surface_t* s = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_save(cr_);
    // The clip is what bounds the picture: cairo_paint covers the whole clip, and the padded
    // source below would otherwise smear its edge pixels over everything around dest.
    cairo_rectangle(cr_, dest.x(), dest.y(), dest.width(), dest.height());
    cairo_clip(cr_);
    // The source is fixed to the matrix in force when it is set, so moving and scaling come first.
    // A 200 pixel wide picture in a 100 unit wide dest is scaled by 0.5.
    cairo_translate(cr_, dest.x(), dest.y());
    cairo_scale(cr_, dest.width() / width, dest.height() / height);
    cairo_set_source_surface(cr_, s, 0, 0);
    // Repeats the edge pixels outward, so that filtering at the border does not blend with
    // transparent surroundings and leave a faint rim.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
    // The restore above has put the earlier source back, so the context no longer uses this
    // surface when it is released.
    cairo_surface_destroy(s);
}

// Stands in for a picture without art: a grey box with an outline, a diagonal cross and the
// caption over its middle. The clip keeps the caption band inside even when the box is very small.
void Renderer::drawPlaceholder(const std::string& caption, const Rect& box) {
    if (box.isEmpty()) return;
    cairo_save(cr_);
    cairo_rectangle(cr_, box.x(), box.y(), box.width(), box.height());
    cairo_clip(cr_);
    fill(box, kPlaceholderFill);
    source(cr_, kPlaceholderLine);
    cairo_set_line_width(cr_, 1);
    // Half a unit of inset puts the one unit wide line wholly inside the box, instead of half of
    // it being clipped away.
    cairo_rectangle(cr_, box.x() + 0.5, box.y() + 0.5, box.width() - 1, box.height() - 1);
    cairo_move_to(cr_, box.minX(), box.minY());
    cairo_line_to(cr_, box.maxX(), box.maxY());
    cairo_move_to(cr_, box.maxX(), box.minY());
    cairo_line_to(cr_, box.minX(), box.maxY());
    cairo_stroke(cr_);
    // A third of the height, within 5 to 11: a box 24 high gives size 8, one 60 high gives 11 and
    // one 9 high gives 5. The band behind the text is nearly opaque, so the cross does not run
    // through the letters.
    double size = std::clamp(box.height() / 3, 5.0, 11.0);
    Rect band{box.x() + 2, box.midY() - size * 0.7, box.width() - 4, size * 1.4};
    fill(band, kPlaceholderFill.withAlpha(0.85));
    TextPainter::shared().drawString(cr_, caption, Font::system(size), Color::rgb(90, 90, 100), band);
    cairo_restore(cr_);
}

// An image's own size decides the layout when both sides are positive; otherwise the art's size in
// points does, so 120 pixels at scale 2 count as 60. Nothing is clipped here: art larger than the
// box spills over unless the view masks to its bounds.
void Renderer::drawPicture(const Image& image, const Rect& box, ContentMode mode, double alpha) {
    Picture pic = PictureLoader::shared().pictureFor(image);
    Size size = image.size().width > 0 && image.size().height > 0 ? image.size() : pic.pointSize();
    Rect dest = placeContent(box, size, mode);
    // The placeholder takes the place the art would have had, or the whole box if that place lies
    // outside it, so a missing picture stays noticeable.
    if (pic) drawBitmap(*pic.pixels, dest, alpha);
    else drawPlaceholder(captionFor(image), dest.intersection(box).isEmpty() ? box : dest);
}

// Puts the top left of the root's bounds at the context's origin. The root's centre, transform and
// alpha are not applied; those belong to drawView, which handles the views below it.
void Renderer::drawRoot(const View& root) {
    if (root.isHidden()) return;
    cairo_save(cr_);
    Rect b = root.presentationBounds();
    cairo_translate(cr_, -b.x(), -b.y());
    drawBody(root);
    cairo_restore(cr_);
}

// Draws a view in its superview's coordinates, which the context must already be in. The steps
// are: move to the centre, apply the transform, shift to bounds coordinates, draw the body,
// directly or in a group, and restore the context for the next sibling.
void Renderer::drawView(const View& v) {
    if (!visible(v)) return;
    double alpha = v.presentationAlpha();
    // A system button fades its whole content while pressed.
    if (auto* b = dynamic_cast<const Button*>(&v); b && b->buttonType() == ButtonType::System && b->isHighlighted())
        alpha *= 0.3;
    Point c = v.presentationCenter();
    Rect b = v.presentationBounds();
    AffineTransform t = v.presentationTransform();
    cairo_save(cr_);
    cairo_translate(cr_, c.x, c.y);
    if (!t.isIdentity()) {
        cairo_matrix_t m;
        cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
        cairo_transform(cr_, &m);
    }
    // Comes after the transform, so that rotation and scaling turn about the centre. With centre
    // (100, 50) and bounds of 40 by 20, the top left lands at (80, 40). Subtracting the bounds'
    // origin is what scrolls: with b.y() = 30, content at y = 30 shows at the top edge.
    cairo_translate(cr_, -b.width() / 2 - b.x(), -b.height() / 2 - b.y());
    std::shared_ptr<View> mask = v.layer().mask();
    // A translucent view is drawn opaque into a group and faded once as a whole. Applying alpha to
    // each part would let overlapping parts show through one another.
    bool group = alpha < 1 || mask;
    const Layer& layer = v.layer();
    // The exact type is compared because a subclass may draw content past its bounds. Subviews,
    // layer contents and a shadow can reach outside too, so each of them rules out the tighter
    // clip.
    if (group && !mask && typeid(v) == typeid(View) && v.subviews().empty() && !layer.contents &&
        !(layer.shadowOpacity > 0 && !layer.shadowColor.isClear())) {
        // A plain leaf view (a chat cell's separator) draws only inside its bounds: its group,
        // cleared and composited whole, needs only the device pixels they touch, not the whole
        // clip (a list's). Whole pixels, so the clip itself changes no pixel.
        double xs[4] = {b.minX(), b.maxX(), b.maxX(), b.minX()}, ys[4] = {b.minY(), b.minY(), b.maxY(), b.maxY()};
        // All four corners are converted, as a rotated view's extremes can come from any of them.
        // Device edges from 10.3 to 20.6 are widened to 10 and 21.
        for (int i = 0; i < 4; ++i) cairo_user_to_device(cr_, &xs[i], &ys[i]);
        const double left = std::floor(*std::min_element(xs, xs + 4)), top = std::floor(*std::min_element(ys, ys + 4));
        const double right = std::ceil(*std::max_element(xs, xs + 4)), bottom = std::ceil(*std::max_element(ys, ys + 4));
        cairo_matrix_t m;
        cairo_get_matrix(cr_, &m);
        // The rectangle is in device pixels, so the matrix is set to identity while it is built
        // and then put back. The clip survives the matrix change and lasts until the final restore
        // of this method.
        cairo_identity_matrix(cr_);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, left, top, right - left, bottom - top);
        cairo_clip(cr_);
        cairo_set_matrix(cr_, &m);
    }
    if (group) cairo_push_group(cr_);
    drawBody(v);
    if (group) {
        cairo_pattern_t* content = cairo_pop_group(cr_);
        if (mask) {
            // The mask sits in the layer's own coordinates (the bounds' top left).
            cairo_push_group(cr_);
            // This save must be undone before the group is popped, since cairo requires them to
            // nest. A hidden mask draws nothing, which leaves an empty pattern and so hides the
            // view's content entirely.
            cairo_save(cr_);
            cairo_translate(cr_, b.x(), b.y());
            drawView(*mask);
            cairo_restore(cr_);
            cairo_pattern_t* maskPattern = cairo_pop_group(cr_);
            // Paints the content through the mask's alpha into a third group, so that the result
            // takes the place of the plain content and the view's alpha is still applied just once
            // below.
            cairo_push_group(cr_);
            cairo_set_source(cr_, content);
            cairo_mask(cr_, maskPattern);
            // Each popped group hands over a reference that must be released here; the context
            // holds its own for a pattern that is its source.
            cairo_pattern_destroy(maskPattern);
            cairo_pattern_destroy(content);
            content = cairo_pop_group(cr_);
        }
        cairo_set_source(cr_, content);
        cairo_paint_with_alpha(cr_, alpha);
        cairo_pattern_destroy(content);
    }
    cairo_restore(cr_);
}

// Casts from the shadow path, whose rectangle is relative to the bounds' top left, or else from
// the bounds when there is a visible background.
void Renderer::drawShadow(const View& v, const Rect& bounds) {
    const Layer& l = v.layer();
    if (l.shadowOpacity <= 0 || l.shadowColor.isClear()) return;
    Rect shape = bounds;
    double radius = l.cornerRadius;
    if (l.shadowPath) {
        shape = l.shadowPath->rect.offsetBy(bounds.x(), bounds.y());
        radius = l.shadowPath->cornerRadius;
    } else if (!v.presentationBackgroundColor() || v.presentationBackgroundColor()->isClear()) {
        return;  // no cheap outline to cast from
    }
    shape = shape.offsetBy(l.shadowOffset.width, l.shadowOffset.height);
    // A soft edge from stacked, growing outlines: cheap and close enough to a blur.
    int steps = std::max(1, std::min(8, (int)std::ceil(l.shadowRadius)));
    // Each outline carries an equal share of the opacity. With radius 4 there are 4 steps that
    // grow by -2, -1, 0 and 1, each at a quarter of the opacity, so the middle gets all four and
    // the rim one. A radius of 0 still gives one step, a hard-edged copy of the shape.
    double alpha = l.shadowOpacity / steps;
    for (int i = 0; i < steps; ++i) {
        double grow = l.shadowRadius * ((double)i / steps - 0.5);
        fill(shape.insetBy(-grow, -grow), l.shadowColor.withAlpha(l.shadowColor.a * alpha), radius + std::max(0.0, grow));
    }
}

// The order is what decides which part covers which. Shadow and background come before the clip,
// as a shadow clipped to the bounds would be lost, and the border comes after the restore so that
// it lies over the subviews.
void Renderer::drawBody(const View& v) {
    Rect b = v.presentationBounds();
    const Layer& l = v.layer();
    drawShadow(v, b);
    if (auto bg = v.presentationBackgroundColor()) fill(b, *bg, l.cornerRadius);
    cairo_save(cr_);
    if (l.masksToBounds) {
        cairo_new_path(cr_);
        roundedRect(b, l.cornerRadius);
        cairo_clip(cr_);
    }
    if (l.contents) drawPicture(*l.contents, b, v.contentMode());
    drawOwnContent(v);
    std::vector<const View*> order;
    order.reserve(v.subviews().size());
    for (auto& s : v.subviews()) order.push_back(s.get());
    // Being stable, the sort keeps the subviews' own order where zPosition is equal, so later
    // siblings stay on top. The order is built in a separate list because the view is const.
    std::stable_sort(order.begin(), order.end(),
                     [](const View* x, const View* y) { return x->layer().zPosition < y->layer().zPosition; });
    for (const View* s : order) drawView(*s);
    // Drawn after the subviews, so that cell backgrounds do not cover the lines; the accessory
    // follows for the same reason.
    if (auto* table = dynamic_cast<const TableView*>(&v)) drawSeparators(*table);
    if (auto* cell = dynamic_cast<const TableViewCell*>(&v)) drawAccessory(*cell);
    cairo_restore(cr_);
    if (l.borderWidth > 0 && !l.borderColor.isClear()) {
        cairo_new_path(cr_);
        double w = l.borderWidth;
        // A stroke lies half on each side of its path, so the path moves in by half the width to
        // keep the border inside the bounds. Width 2 with corner radius 10 gives an inset of 1 and
        // a radius of 9.
        roundedRect(b.insetBy(w / 2, w / 2), std::max(0.0, l.cornerRadius - w / 2));
        source(cr_, l.borderColor);
        cairo_set_line_width(cr_, w);
        cairo_stroke(cr_);
    }
}

// The first matching type wins and returns, so a type derived from another one in the list must be
// tested before its base. A view that matches nothing draws nothing here and shows just what
// drawBody gives it.
void Renderer::drawOwnContent(const View& v) {
    if (auto* x = dynamic_cast<const Label*>(&v)) return drawLabel(*x);
    if (auto* x = dynamic_cast<const ImageView*>(&v)) return drawImageView(*x);
    if (auto* x = dynamic_cast<const Button*>(&v)) return drawButton(*x);
    if (auto* x = dynamic_cast<const TextField*>(&v)) return drawTextField(*x);
    if (auto* x = dynamic_cast<const TextView*>(&v)) return drawTextView(*x);
    if (auto* x = dynamic_cast<const Switch*>(&v)) return drawSwitch(*x);
    if (auto* x = dynamic_cast<const Slider*>(&v)) return drawSlider(*x);
    if (auto* x = dynamic_cast<const SegmentedControl*>(&v)) return drawSegmented(*x);
    if (auto* x = dynamic_cast<const PageControl*>(&v)) return drawPageControl(*x);
    if (auto* x = dynamic_cast<const VideoSurfaceView*>(&v)) return drawVideo(*x);
    Rect b = v.bounds();
    if (auto* x = dynamic_cast<const ActivityIndicatorView*>(&v)) {
        Color c = x->color.value_or(x->style() == ActivityIndicatorStyle::Gray ? Color::gray() : Color::whiteColor());
        return drawSpinner(b.center(), std::min(b.width(), b.height()) / 2, c);
    }
    // The overlay's panel carries the spinner above its text.
    if (auto* hud = dynamic_cast<const ProgressHUD*>(v.superviewRaw());
        hud && hud->panel().get() == &v && hud->mode() == HUDMode::Indeterminate)
        drawSpinner({b.midX(), b.y() + 20 + 18.5}, 18.5, Color::whiteColor());
    // The grey goes over the cell's background and under its subviews, as drawBody calls this
    // between the two. A selectedBackgroundView replaces it.
    if (auto* cell = dynamic_cast<const TableViewCell*>(&v);
        cell && (cell->isSelected() || cell->isHighlighted()) && cell->selectionStyle != CellSelectionStyle::None &&
        !cell->selectedBackgroundView())
        fill(b, Color::rgb(217, 217, 217));
}

namespace {
// Shared by drawLabel and prepareOutlinedLabel, so that what is prepared ahead has the same style
// as what is drawn later.
TextPainter::Style labelStyle(const Label& label) {
    TextPainter::Style style;
    style.alignment = label.textAlignment();
    if (label.highlighted && label.highlightedTextColor) style.colorOverride = label.highlightedTextColor;
    style.shadowColor = label.shadowColor;
    style.shadowOffset = label.shadowOffset;
    style.strokeWidth = label.strokeWidth;
    style.strokeColor = label.strokeColor;
    return style;
}
}  // namespace

void Renderer::drawLabel(const Label& label) {
    if (label.text().empty()) return;
    // Takes the context as a parameter, since LabelPicture may run it on one other than cr_. The
    // Renderer made inside keeps inline pictures on that same context as the text.
    auto drawText = [&label](cairo_t* cr) {
        Renderer onto(cr);
        Rect area = label.bounds().inset(label.textInsets);
        TextPainter::shared().drawLayout(cr, label.textLayout(), area, label.verticalAlignment, labelStyle(label),
                                         [&onto](const Image& img, const Rect& r) { onto.drawPicture(img, r, ContentMode::ScaleToFill); });
    };
    // When LabelPicture does not paint the label, it is drawn straight into this context.
    if (!LabelPicture::paint(cr_, label, drawText)) drawText(cr_);
}

// Readies a stroked label's text before its first draw; labels without text or stroke are left
// alone. The area and style must be computed as in drawLabel, or the preparation would not match
// the later drawing.
void prepareOutlinedLabel(const Label& label, Point origin) {
    if (label.text().empty() || label.strokeWidth <= 0) return;
    TextPainter& painter = TextPainter::shared();
    // Pictures are kept per device scale and place within a pixel: the scale frames are drawn at.
    const double scale = painter.lastOutlinedScale() > 0 ? painter.lastOutlinedScale() : Screen::main().scale();
    // The one pixel surface is there to give the context a matrix to carry the scale and position.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(probe);
    cairo_scale(cr, scale, scale);
    // Follows the scale, so origin is in points: 10.25 at scale 2 becomes device position 20.5,
    // which keeps the half pixel the glyphs will sit on.
    cairo_translate(cr, origin.x, origin.y);
    Rect area = label.bounds().inset(label.textInsets);
    painter.prepareLayout(cr, label.textLayout(), area, label.verticalAlignment, labelStyle(label));
    cairo_destroy(cr);
    cairo_surface_destroy(probe);
}

void Renderer::drawImageView(const ImageView& view) {
    // A highlighted view without a highlighted image falls back to its current one.
    ImagePtr img = view.highlighted && view.highlightedImage ? view.highlightedImage : view.currentImage();
    if (!img) return;
    // An image view directly inside a button takes on the button's pressed and disabled looks.
    auto* button = dynamic_cast<const Button*>(view.superviewRaw());
    bool darken = button && button->isHighlighted() && button->adjustsImageWhenHighlighted;
    bool fade = button && !button->isEnabled() && button->adjustsImageWhenDisabled;
    if (!darken) return drawPicture(*img, view.bounds(), view.contentMode(), fade ? 0.5 : 1);
    // The group isolates the picture, so that the ATOP paint darkens its pixels alone; on the open
    // context it would also darken the background behind them. At 0.35 black, an opaque channel
    // value of 200 becomes 130.
    cairo_push_group(cr_);
    drawPicture(*img, view.bounds(), view.contentMode());
    cairo_set_operator(cr_, CAIRO_OPERATOR_ATOP);
    cairo_set_source_rgba(cr_, 0, 0, 0, 0.35);
    cairo_paint(cr_);
    // Popping the group also brings back the operator that was set before it, so the paint that
    // follows composites normally.
    cairo_pop_group_to_source(cr_);
    cairo_paint(cr_);
}

// Handles the background image alone; without one there is no pressed shade either.
void Renderer::drawButton(const Button& button) {
    ImagePtr bg = button.currentBackgroundImage();
    if (!bg) return;
    bool fade = !button.isEnabled() && button.adjustsImageWhenDisabled;
    drawPicture(*bg, button.bounds(), ContentMode::ScaleToFill, fade ? 0.5 : 1);
    if (button.isHighlighted() && button.adjustsImageWhenHighlighted) {
        cairo_new_path(cr_);
        roundedRect(button.bounds(), button.layer().cornerRadius);
        cairo_set_source_rgba(cr_, 0, 0, 0, 0.2);
        cairo_fill(cr_);
    }
}

// Works by shrinking one rectangle, text: the border's padding first, then the left view, the
// right view and the clear button. What remains holds the text and the caret, so the order of
// these steps matters. For a field 200 wide with padding 7, text spans 7 to 193; a left view of 30
// makes it 30 to 193, a right view of 40 cuts the width to 130, and the clear button to 111.
void Renderer::drawTextField(const TextField& field) {
    Rect b = field.bounds();
    bool editing = field.isEditing();
    switch (field.borderStyle) {
        case BorderStyle::RoundedRect:
            fill(b, Color::whiteColor(), 5);
            cairo_new_path(cr_);
            roundedRect(b.insetBy(0.25, 0.25), 5);
            source(cr_, Color::rgb(204, 204, 204));
            cairo_set_line_width(cr_, 0.5);
            cairo_stroke(cr_);
            break;
        case BorderStyle::Line:
        case BorderStyle::Bezel:
            cairo_new_path(cr_);
            cairo_rectangle(cr_, b.x() + 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1);
            source(cr_, field.borderStyle == BorderStyle::Line ? Color::black() : Color::gray());
            cairo_set_line_width(cr_, 1);
            cairo_stroke(cr_);
            break;
        case BorderStyle::None: break;
    }
    double pad = field.borderStyle == BorderStyle::RoundedRect ? 7 : (field.borderStyle == BorderStyle::None ? 0 : 2);
    Rect text{b.x() + pad, b.y(), b.width() - 2 * pad, b.height()};
    // Side views are not subviews of the field; they are drawn in place.
    auto side = [&](const std::shared_ptr<View>& sv, ViewMode mode, bool left) {
        // A side view that does have a superview is skipped, as it is drawn with that view's
        // subviews.
        if (!sv || !modeShows(mode, editing) || sv->superviewRaw()) return;
        Size s = sv->bounds().size;
        double x = left ? b.x() : b.maxX() - s.width;
        cairo_save(cr_);
        // drawView moves to the view's own centre, so that centre is subtracted here. For a left
        // view 30 wide with centre x = 5, the shift is 10 and the view ends up centred on 15.
        cairo_translate(cr_, x + s.width / 2 - sv->center().x, b.midY() - sv->center().y);
        drawView(*sv);
        cairo_restore(cr_);
        if (left) text = {b.x() + s.width, text.y(), text.maxX() - b.x() - s.width, text.height()};
        else text.size.width = std::max(0.0, b.maxX() - s.width - text.x());
    };
    side(field.leftView, field.leftViewMode, true);
    side(field.rightView, field.rightViewMode, false);
    // Placed against the right end of what is left of text, so it must come after the right view
    // has taken its share.
    if (modeShows(field.clearButtonMode, editing) && !field.text().empty()) {
        double r = 7.5;
        Point c{text.maxX() - r, b.midY()};
        cairo_new_path(cr_);
        cairo_arc(cr_, c.x, c.y, r, 0, 2 * M_PI);
        source(cr_, Color::rgb(180, 180, 186));
        cairo_fill(cr_);
        source(cr_, Color::whiteColor());
        cairo_set_line_width(cr_, 1.5);
        cairo_move_to(cr_, c.x - 3, c.y - 3);
        cairo_line_to(cr_, c.x + 3, c.y + 3);
        cairo_move_to(cr_, c.x + 3, c.y - 3);
        cairo_line_to(cr_, c.x - 3, c.y + 3);
        cairo_stroke(cr_);
        text.size.width = std::max(0.0, text.width() - 2 * r - 4);
    }
    std::string shown = field.displayText();
    // Decided by the displayed text, which also sets the colour and, further down, puts the caret
    // at the start.
    bool placeholder = shown.empty();
    if (placeholder) shown = field.placeholder;
    Color color = placeholder ? field.placeholderColor.value_or(Color::rgb(199, 199, 205)) : field.textColor;
    TextLayout layout = TextMeasure::layout(AttributedString(shown), field.font, color, text.width(), 1,
                                            LineBreakMode::TruncateTail);
    TextPainter::Style style;
    style.alignment = field.textAlignment;
    cairo_save(cr_);
    cairo_rectangle(cr_, text.x(), b.y(), text.width(), b.height());
    cairo_clip(cr_);
    TextPainter::shared().drawLayout(cr_, layout, text, VerticalAlignment::Middle, style);
    cairo_restore(cr_);
    if (editing) {
        // The placeholder counts as width 0, so the caret does not stand behind it. For centred
        // text 40 wide in a space of 100 from x = 0, the caret is at 50 + 20 + 1 = 71;
        // left-aligned text has its width limited to the space, so the caret does not run far past
        // it.
        double w = placeholder || layout.lines.empty() ? 0 : TextPainter::shared().lineWidth(cr_, layout.lines[0]);
        double x = text.x() + std::min(w, text.width()) + 1;
        if (field.textAlignment == TextAlignment::Center) x = text.midX() + w / 2 + 1;
        else if (field.textAlignment == TextAlignment::Right) x = text.maxX() - 1;
        double h = field.font.lineHeight();
        fill({x, b.midY() - h / 2, 2, h}, field.tintColor().value_or(kSystemBlue));
    }
}

void Renderer::drawTextView(const TextView& view) {
    if (view.text().empty()) return;
    Rect b = view.bounds();
    EdgeInsets in = view.textContainerInset;
    constexpr double kPadding = 5;  // the text container's line padding
    // Must be the width used for both layout and drawing, or the lines would wrap differently from
    // where they are aligned. A view 200 wide with no insets wraps at 190 and starts at x = 5.
    double width = b.width() - in.left - in.right - 2 * kPadding;
    TextLayout layout = TextMeasure::layout(AttributedString(view.text()), view.font, view.textColor, width, 0,
                                            LineBreakMode::WordWrap);
    TextPainter::Style style;
    style.alignment = view.textAlignment;
    // Text lives in content coordinates: it scrolls with the offset.
    Rect area{in.left + kPadding, in.top, width, layout.size.height};
    TextPainter::shared().drawLayout(cr_, layout, area, VerticalAlignment::Top, style);
}

// The track is a pill as high as the view, filled when on and outlined when off. A disabled switch
// has the alpha of every part halved, not just that of its track.
void Renderer::drawSwitch(const Switch& sw) {
    Rect b = sw.bounds();
    double alpha = sw.isEnabled() ? 1 : 0.5;
    Color on = sw.onTintColor.value_or(Color::rgb(76, 217, 100));
    double r = b.height() / 2;
    if (sw.isOn()) {
        fill(b, on.withAlpha(on.a * alpha), r);
    } else {
        fill(b, Color::white(1, alpha), r);
        cairo_new_path(cr_);
        roundedRect(b.insetBy(0.75, 0.75), r - 0.75);
        source(cr_, Color::rgb(229, 229, 234), alpha);
        cairo_set_line_width(cr_, 1.5);
        cairo_stroke(cr_);
    }
    // The thumb keeps a gap of 2 to the track: for bounds of 51 by 31 at the origin its diameter
    // is 27, at x = 22 when on and x = 2 when off.
    double d = b.height() - 4;
    double x = sw.isOn() ? b.maxX() - 2 - d : b.x() + 2;
    Rect thumb{x, b.y() + 2, d, d};
    // A faint disc, one unit lower and slightly larger, acts as the thumb's shadow and so has to
    // be painted first.
    fill(thumb.offsetBy(0, 1).insetBy(-0.5, -0.5), Color::black().withAlpha(0.12 * alpha), d / 2 + 0.5);
    fill(thumb, sw.thumbTintColor.value_or(Color::whiteColor()).withAlpha(alpha), d / 2);
}

void Renderer::drawSlider(const Slider& s) {
    Rect b = s.bounds();
    double alpha = s.isEnabled() ? 1 : 0.5;
    constexpr double kThumb = 28;
    double span = std::max(0.0, s.maximumValue - s.minimumValue);
    // An empty or reversed range gives 0 instead of dividing by zero, and a value outside the
    // range is held to the nearer end.
    double frac = span > 0 ? std::clamp((s.value() - s.minimumValue) / span, 0.0, 1.0) : 0;
    // The thumb's centre stays half a thumb away from each end, so the default thumb does not
    // leave the bounds. At width 128 it travels from 14 to 114, and a fraction of 0.25 puts it at
    // 39.
    double x0 = b.x() + kThumb / 2, x1 = b.maxX() - kThumb / 2;
    double cx = x0 + (x1 - x0) * frac, cy = b.midY();
    Color minC = s.minimumTrackTintColor.value_or(s.tintColor().value_or(kSystemBlue));
    Color maxC = s.maximumTrackTintColor.value_or(Color::rgb(182, 182, 182));
    fill({b.x() + 2, cy - 1, std::max(0.0, cx - b.x() - 2), 2}, minC.withAlpha(minC.a * alpha), 1);
    fill({cx, cy - 1, std::max(0.0, b.maxX() - 2 - cx), 2}, maxC.withAlpha(maxC.a * alpha), 1);
    if (s.thumbImage) {
        // The size comes from the image itself, then from its art, and finally from the default
        // thumb, so a picture without art still gets a visible placeholder.
        Size ts = s.thumbImage->size().width > 0 ? s.thumbImage->size()
                                                 : PictureLoader::shared().pictureFor(*s.thumbImage).pointSize();
        if (ts.width <= 0) ts = {kThumb, kThumb};
        drawPicture(*s.thumbImage, {cx - ts.width / 2, cy - ts.height / 2, ts.width, ts.height}, ContentMode::ScaleToFill, alpha);
        return;
    }
    Rect thumb{cx - kThumb / 2, cy - kThumb / 2, kThumb, kThumb};
    fill(thumb.offsetBy(0, 1.5).insetBy(-0.5, -0.5), Color::black().withAlpha(0.15 * alpha), kThumb / 2 + 0.5);
    fill(thumb, s.thumbTintColor.value_or(Color::whiteColor()).withAlpha(alpha), kThumb / 2);
}

void Renderer::drawSegmented(const SegmentedControl& sc) {
    Rect b = sc.bounds();
    if (sc.numberOfSegments() == 0 || b.isEmpty()) return;
    Color tint = sc.tintColor().value_or(kSystemBlue);
    if (!sc.isEnabled()) tint = tint.withAlpha(tint.a * 0.5);
    // Looks for the state's own font, then the normal state's, then the system font at 13.
    auto fontFor = [&](unsigned st) {
        auto it = sc.titleFonts.find(st);
        if (it != sc.titleFonts.end()) return it->second;
        it = sc.titleFonts.find(StateNormal);
        return it != sc.titleFonts.end() ? it->second : Font::system(13);
    };
    auto colorFor = [&](unsigned st, Color fallback) {
        auto it = sc.titleColors.find(st);
        if (it != sc.titleColors.end()) return it->second;
        // A selected title does not inherit the normal colour: that may well be the tint its
        // segment is filled with, so the white fallback is used.
        if (st == StateSelected) return fallback;
        it = sc.titleColors.find(StateNormal);
        return it != sc.titleColors.end() ? it->second : fallback;
    };
    cairo_save(cr_);
    cairo_new_path(cr_);
    roundedRect(b.insetBy(0.5, 0.5), 4);
    // Keeps the path for the stroke that follows, while the clip makes the filled end segments
    // follow the rounded corners.
    cairo_clip_preserve(cr_);
    source(cr_, tint);
    cairo_set_line_width(cr_, 1);
    cairo_stroke(cr_);
    for (size_t i = 0; i < sc.numberOfSegments(); ++i) {
        Rect r = sc.rectForSegment(i).offsetBy(b.x(), b.y());
        bool selected = (int)i == sc.selectedSegmentIndex();
        if (selected) fill(r, tint);
        // A divider is centred on the edge between two segments; the first segment has none, as
        // the outline is already there.
        if (i > 0) fill({r.x() - 0.5, r.y(), 1, r.height()}, tint);
        unsigned st = selected ? StateSelected : StateNormal;
        Color c = colorFor(st, selected ? Color::whiteColor() : tint);
        TextPainter::shared().drawString(cr_, sc.items()[i], fontFor(st), c, r.insetBy(4, 0));
    }
    cairo_restore(cr_);
}

void Renderer::drawPageControl(const PageControl& pc) {
    if (!pc.showsDots() || pc.numberOfPages() <= 0) return;
    constexpr double kDot = 7, kPitch = 16;
    Rect b = pc.bounds();
    // The pitch runs from dot to dot and the last dot adds its own width: 3 pages take 2 * 16 + 7
    // = 39, so in bounds 100 wide the first dot starts at 30.5.
    double total = (pc.numberOfPages() - 1) * kPitch + kDot;
    double x = b.midX() - total / 2;
    for (int i = 0; i < pc.numberOfPages(); ++i, x += kPitch) {
        const Color& c = i == pc.currentPage() ? pc.currentPageIndicatorTintColor : pc.pageIndicatorTintColor;
        fill({x, b.midY() - kDot / 2, kDot, kDot}, c, kDot / 2);
    }
}

void Renderer::drawSpinner(Point c, double radius, const Color& color) {
    if (radius <= 0) return;
    // Twelve spokes fading round the circle, always from the same angle: pictures stay stable.
    cairo_save(cr_);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    // The width grows with the radius but stays at least 1. The round caps add about 0.095 of the
    // radius to spokes that end at 0.9, so a spinner of ordinary size stays within its circle.
    cairo_set_line_width(cr_, std::max(1.0, radius * 0.19));
    for (int i = 0; i < 12; ++i) {
        double a = -M_PI / 2 + i * M_PI / 6;
        // The top spoke is fully opaque and each next one, clockwise, loses about 0.067, down to
        // about 0.27 for the last.
        double k = 1.0 - i * (0.8 / 12);
        cairo_new_path(cr_);
        cairo_move_to(cr_, c.x + std::cos(a) * radius * 0.5, c.y + std::sin(a) * radius * 0.5);
        cairo_line_to(cr_, c.x + std::cos(a) * radius * 0.9, c.y + std::sin(a) * radius * 0.9);
        source(cr_, color, k);
        cairo_stroke(cr_);
    }
    cairo_restore(cr_);
}

void Renderer::drawSeparators(const TableView& table) {
    if (table.separatorStyle != SeparatorStyle::SingleLine || table.style() != TableViewStyle::Plain) return;
    double width = table.bounds().width();
    for (auto& cell : table.visibleCells()) {
        if (!visible(*cell)) continue;
        Rect f = cell->frame();
        // The line starts 15 in from the cell's left and lies inside its bottom edge. With table
        // and cell both 320 wide it is 305 long; a cell narrower than 15 gives 0, which draws
        // nothing.
        fill({f.x() + 15, f.maxY() - 0.5, std::max(0.0, std::min(width, f.width()) - 15), 0.5}, kSeparator);
    }
}

void Renderer::drawAccessory(const TableViewCell& cell) {
    Rect b = cell.bounds();
    if (cell.accessoryView) {
        // A custom view replaces the built-in mark. One that is already in the view tree was drawn
        // with the subviews, so it is not painted a second time.
        if (!cell.accessoryView->superviewRaw()) drawView(*cell.accessoryView);
        return;
    }
    // The mark is centred in a strip 33 wide at the cell's right edge.
    double cx = b.maxX() - 33.0 / 2, cy = b.midY();
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    switch (cell.accessoryType) {
        case CellAccessoryType::DisclosureIndicator:
        case CellAccessoryType::DetailDisclosureButton:
            cairo_move_to(cr_, cx - 2.5, cy - 6.5);
            cairo_line_to(cr_, cx + 3.5, cy);
            cairo_line_to(cr_, cx - 2.5, cy + 6.5);
            source(cr_, Color::rgb(199, 199, 204));
            cairo_set_line_width(cr_, 2);
            cairo_stroke(cr_);
            break;
        case CellAccessoryType::Checkmark:
            cairo_move_to(cr_, cx - 6, cy);
            cairo_line_to(cr_, cx - 2, cy + 4.5);
            cairo_line_to(cr_, cx + 6, cy - 5);
            source(cr_, cell.tintColor().value_or(kSystemBlue));
            cairo_set_line_width(cr_, 2);
            cairo_stroke(cr_);
            break;
        case CellAccessoryType::None: break;
    }
    cairo_restore(cr_);
}

void Renderer::drawVideo(const VideoSurfaceView& surface) {
    auto video = surface.videoView();
    if (!video || video->hidden) return;
    Rect b = surface.bounds();
    // Fills with the video's own colour when the surface has none set; otherwise drawBody has
    // already painted the surface's background.
    if (!surface.presentationBackgroundColor()) {
        const auto& bg = video->backgroundColor;
        fill(b, Color{bg.red, bg.green, bg.blue, bg.alpha});
    }
    // Packed by the decoder as it stored the picture; kept alive while it is painted.
    auto picture = video->lastFramePacked();
    // Before the first picture arrives, the background is all that shows.
    if (!picture) return;
    const int w = picture->width, h = picture->height;
    // drawPixels reads w * h words without checking, so a buffer shorter than that must be turned
    // away here. The cast widens the product to avoid int overflow.
    if (w <= 0 || h <= 0 || picture->words.size() < (size_t)w * h) return;
    // Converts by number, so the video's content modes must keep the same values as ContentMode.
    ContentMode mode = (ContentMode)(int)video->contentMode;
    cairo_save(cr_);
    // Needed because an aspect fill is larger than the view: 1920 by 1080 in 100 by 100 becomes
    // about 177.8 by 100, starting at x = -38.9.
    cairo_rectangle(cr_, b.x(), b.y(), b.width(), b.height());
    cairo_clip(cr_);
    drawPixels(picture->words.data(), w, h, placeContent(b, {(double)w, (double)h}, mode));
    cairo_restore(cr_);
}

}  // namespace ui::render
