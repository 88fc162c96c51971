/*
 * Draws a label's text once into an offscreen cairo surface and composites that surface on later
 * frames while the inputs stay equal. Each paint first rules out cases the picture cannot cover,
 * then gathers the inputs and compares them with those stored beside the picture in the label's
 * renderCache. A mismatch drops the old picture, draws a new one with the caller's function and
 * crops it to its inked rows. The memory of all kept pictures is summed in one counter, raised
 * when a picture is made and lowered when it is destroyed.
 */
#include "platform/ui/render/LabelPicture.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>


namespace ui::render {

namespace {

bool gEnabled = true;
uint64_t gPainted = 0, gMade = 0;
// Sum of the bytes of all living Kept objects, held against kMaxBytes before a new picture is
// made.
std::atomic<size_t> gBytes{0};

// Compares the attachment bounds run by run on top of the strings' own ==. The run counts are
// checked first, so the loop can index both lists.
bool sameRuns(const std::optional<AttributedString>& a, const std::optional<AttributedString>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (!(*a == *b) || a->runs().size() != b->runs().size()) return false;
    for (size_t i = 0; i < a->runs().size(); ++i)
        if (!(a->runs()[i].attachmentBounds == b->runs()[i].attachmentBounds)) return false;
    return true;
}

// What the drawn text depends on, besides the label's class (plain labels only).
struct Inputs {
    // Whatever changes the drawn text must be a field here, be compared in operator== and be
    // filled in by paint(); if one of the three is left out, a stale picture stays on screen. The
    // exceptions are what paint() refuses beforehand, such as an outline.
    std::string text;
    std::optional<AttributedString> attributed;
    Font font;
    Color textColor;
    std::optional<Color> colorOverride, shadowColor;
    Size shadowOffset;
    TextAlignment alignment = TextAlignment::Left;
    VerticalAlignment verticalAlignment = VerticalAlignment::Middle;
    int numberOfLines = 1;
    LineBreakMode lineBreakMode = LineBreakMode::TruncateTail;
    Rect bounds;
    EdgeInsets insets;
    // The fractions are the label origin's place within its device pixel. An origin at x = 10.25
    // gives 0.25, and so does 73.25, so scrolling by whole pixels keeps the picture.
    double scaleX = 1, scaleY = 1, fractionX = 0, fractionY = 0;

    bool operator==(const Inputs& o) const {
        return text == o.text && sameRuns(attributed, o.attributed) && font == o.font && textColor == o.textColor &&
               colorOverride == o.colorOverride && shadowColor == o.shadowColor && shadowOffset == o.shadowOffset &&
               alignment == o.alignment && verticalAlignment == o.verticalAlignment &&
               numberOfLines == o.numberOfLines && lineBreakMode == o.lineBreakMode && bounds == o.bounds &&
               insets == o.insets && scaleX == o.scaleX && scaleY == o.scaleY && fractionX == o.fractionX &&
               fractionY == o.fractionY;
    }
};

struct Kept {
    Inputs inputs;
    cairo_surface_t* surface = nullptr;  // null: the text left no ink
    int left = 0, top = 0;               // its corner from the label origin's device pixel
    size_t bytes = 0;
    // Runs when the last reference goes, normally the label's renderCache, so replacing a picture
    // or destroying its label gives the bytes back to the budget.
    ~Kept() {
        if (surface) cairo_surface_destroy(surface);
        gBytes -= bytes;
    }
};

// Whole device pixels: a plain scale, and a clip made of whole-pixel rectangles (what cairo
// can list), so painting the picture composites exactly what drawing would.
bool standsIn(cairo_t* cr, const cairo_matrix_t& m) {
    // Rotation, skew and mirroring are refused; written as !(x > 0), the test refuses NaN as well.
    if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return false;
    // cairo reports an error status when the clip cannot be listed as rectangles. The list has to
    // be destroyed in either case.
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    const bool whole = clip->status == CAIRO_STATUS_SUCCESS;
    cairo_rectangle_list_destroy(clip);
    return whole;
}

}  // namespace

void LabelPicture::setEnabled(bool enabled) { gEnabled = enabled; }

LabelPicture::Counts LabelPicture::counts() { return {gPainted, gMade, gBytes.load()}; }

bool LabelPicture::paint(cairo_t* cr, const Label& label, const DrawText& drawText) {
    // The exact type is required because a subclass may depend on state that Inputs does not hold.
    if (!gEnabled || label.strokeWidth > 0 || typeid(label) != typeid(Label)) return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (!standsIn(cr, m)) return false;
    // The origin is split into a whole pixel, used only to place the picture, and a fraction,
    // which shapes the glyphs' antialiasing and so belongs to the inputs.
    const double originX = std::floor(m.x0), originY = std::floor(m.y0);
    Inputs in;
    in.text = label.text();
    in.attributed = label.attributedText();
    in.font = label.font();
    in.textColor = label.textColor();
    if (label.highlighted && label.highlightedTextColor) in.colorOverride = label.highlightedTextColor;
    in.shadowColor = label.shadowColor;
    in.shadowOffset = label.shadowOffset;
    in.alignment = label.textAlignment();
    in.verticalAlignment = label.verticalAlignment;
    in.numberOfLines = label.numberOfLines();
    in.lineBreakMode = label.lineBreakMode();
    in.bounds = label.bounds();
    in.insets = label.textInsets;
    in.scaleX = m.xx;
    in.scaleY = m.yy;
    in.fractionX = m.x0 - originX;
    in.fractionY = m.y0 - originY;
    // An inline picture is scaled with a filter that samples by the target's own pixel grid:
    // a picture of it made elsewhere differs, so lines with one are drawn directly.
    if (in.attributed)
        for (const TextRun& run : in.attributed->runs())
            if (run.attachment) return false;

    // The cast is unchecked: renderCache must hold nothing but a Kept.
    auto kept = std::static_pointer_cast<Kept>(label.renderCache);
    if (!kept || !(kept->inputs == in)) {
        // Both references go before the budget is checked, so the stale picture's bytes are
        // already free and no outdated picture remains if a step below fails.
        label.renderCache.reset();
        kept.reset();
        // Where the text may ink: the bounds widened by the painter's clip (a little sideways,
        // a text block above and below), in whole device pixels.
        const Rect b = label.bounds();
        const EdgeInsets& i = label.textInsets;
        const double side = 4 + std::fabs(i.left) + std::fabs(i.right);
        const double reach = std::max(b.height(), label.textLayout().size.height) + 8 + std::fabs(i.top) + std::fabs(i.bottom);
        // With scale 2, fraction 0.25, minX 0 and no insets, left is floor(-4 * 2 + 0.25) = -8.
        // Floor and ceil round outwards so that no partly covered edge pixel is cut off.
        const int left = (int)std::floor((b.minX() - side) * m.xx + in.fractionX);
        const int right = (int)std::ceil((b.maxX() + side) * m.xx + in.fractionX);
        const int top = (int)std::floor((b.minY() - reach) * m.yy + in.fractionY);
        const int bottom = (int)std::ceil((b.maxY() + reach) * m.yy + in.fractionY);
        const int w = right - left, h = bottom - top;
        if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return false;
        // Tests the uncropped size. The cropped picture can only be as large or smaller, so the
        // total stays within kMaxBytes.
        if (gBytes.load() + (size_t)w * h * 4 > kMaxBytes) return false;
        cairo_surface_t* work = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        if (cairo_surface_status(work) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(work);
            return false;
        }
        cairo_t* pc = cairo_create(work);
        cairo_matrix_t pm = m;
        // Moves the label's origin inside the picture while keeping its fraction: 0.25 with left =
        // -8 puts it at x = 8.25.
        pm.x0 = in.fractionX - left;
        pm.y0 = in.fractionY - top;
        cairo_set_matrix(pc, &pm);
        drawText(pc);
        cairo_destroy(pc);
        cairo_surface_flush(work);
        // Kept only as tall as its ink.
        const unsigned char* data = cairo_image_surface_get_data(work);
        const int stride = cairo_image_surface_get_stride(work);
        auto rowInked = [&](int y) {
            auto* row = reinterpret_cast<const uint32_t*>(data + (size_t)y * stride);
            for (int x = 0; x < w; ++x)
                if (row[x]) return true;
            return false;
        };
        // For ink in rows 20 to 39 these end at 20 and 39, so 20 rows are kept and top moves down
        // by 20. With no ink first reaches h, which is past last, and no surface is made.
        int first = 0, last = h - 1;
        while (first < h && !rowInked(first)) ++first;
        while (last >= first && !rowInked(last)) --last;
        auto fresh = std::make_shared<Kept>();
        // in is moved from here and must not be read below.
        fresh->inputs = std::move(in);
        fresh->left = left;
        if (first <= last) {
            const int rows = last - first + 1;
            cairo_surface_t* inked = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, rows);
            if (cairo_surface_status(inked) != CAIRO_STATUS_SUCCESS) {
                cairo_surface_destroy(inked);
                cairo_surface_destroy(work);
                return false;
            }
            cairo_surface_flush(inked);
            unsigned char* to = cairo_image_surface_get_data(inked);
            const int toStride = cairo_image_surface_get_stride(inked);
            for (int y = 0; y < rows; ++y)
                std::memcpy(to + (size_t)y * toStride, data + (size_t)(first + y) * stride, (size_t)w * 4);
            // The rows were copied behind cairo's back; it has to be told before it uses the
            // surface as a source.
            cairo_surface_mark_dirty(inked);
            fresh->surface = inked;
            fresh->top = top + first;
            fresh->bytes = (size_t)toStride * rows;
            gBytes += fresh->bytes;
        }
        cairo_surface_destroy(work);
        kept = fresh;
        label.renderCache = fresh;
        ++gMade;
    } else {
        ++gPainted;
    }
    // Blank text counts as painted. Its Kept has no surface but still holds the inputs, so the
    // text is not drawn again just to find no ink.
    if (!kept->surface) return true;
    cairo_save(cr);
    // With the identity matrix the offsets are whole device pixels, so the picture is copied
    // without resampling. The caller's clip still applies.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, kept->surface, originX + kept->left, originY + kept->top);
    cairo_paint(cr);
    cairo_restore(cr);
    return true;
}

}  // namespace ui::render
