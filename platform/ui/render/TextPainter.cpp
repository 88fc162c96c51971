#include "platform/ui/render/TextPainter.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace ui::render {

const char* const kFontFamily = "Noto Sans CJK SC";

namespace {
void setColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// App font names ("STHeitiSC-Medium", "DINAlternate-Bold") keep only their weight and slant.
bool nameSays(const std::string& name, const char* word) { return name.find(word) != std::string::npos; }
}  // namespace

TextPainter& TextPainter::shared() {
    static TextPainter painter;
    return painter;
}

TextPainter::TextPainter() {
    fontMap_ = pango_cairo_font_map_new();
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fontMap_), 72);
    context_ = pango_font_map_create_context(fontMap_);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(opts, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    pango_cairo_context_set_font_options(context_, opts);
    cairo_font_options_destroy(opts);
    pango_context_set_round_glyph_positions(context_, FALSE);
    pango_context_set_language(context_, pango_language_from_string("zh-cn"));
}

TextPainter::~TextPainter() {
    for (auto& entry : cache_) g_object_unref(entry.second);
    if (context_) g_object_unref(context_);
    if (fontMap_) g_object_unref(fontMap_);
}

PangoLayout* TextPainter::layoutFor(cairo_t* cr, const std::string& text, const Font& font) {
    // Updating the context makes every layout shape again, so it is done only when the
    // transform or the surface's font options changed.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_font_options_t* surfaceOptions = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cr), surfaceOptions);
    const unsigned long optionsHash = cairo_font_options_hash(surfaceOptions);
    cairo_font_options_destroy(surfaceOptions);
    const std::array<double, 4> linear = {m.xx, m.yx, m.xy, m.yy};
    if (!contextSet_ || linear != contextMatrix_ || optionsHash != contextOptions_) {
        pango_cairo_update_context(cr, context_);
        contextSet_ = true;
        contextMatrix_ = linear;
        contextOptions_ = optionsHash;
    }
    bool bold = font.bold || nameSays(font.name, "Bold") || nameSays(font.name, "Medium") ||
                nameSays(font.name, "Heavy") || nameSays(font.name, "Black");
    bool italic = font.italic || nameSays(font.name, "Italic") || nameSays(font.name, "Oblique");
    double size = std::max(1.0, font.size);
    std::string key;
    key.reserve(text.size() + 24);
    key.append(bold ? "b" : "-").append(italic ? "i" : "-").append(std::to_string(size)).append("|").append(text);
    auto hit = cacheIndex_.find(key);
    if (hit != cacheIndex_.end()) {
        cache_.splice(cache_.begin(), cache_, hit->second);
        return hit->second->second;
    }
    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFontFamily);
    pango_font_description_set_weight(desc, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.data(), (int)text.size());
    cache_.emplace_front(key, layout);
    cacheIndex_[key] = cache_.begin();
    if (cache_.size() > kCachedLayouts) {
        cacheIndex_.erase(cache_.back().first);
        g_object_unref(cache_.back().second);
        cache_.pop_back();
    }
    return layout;
}

double TextPainter::lineWidth(cairo_t* cr, const TextLine& line) {
    double w = 0;
    for (const TextRun& run : line.runs) {
        if (run.attachment) {
            w += run.attachmentBounds.width();
            continue;
        }
        PangoLayout* l = layoutFor(cr, run.text, run.font.value_or(Font{}));
        PangoRectangle logical;
        pango_layout_get_extents(l, nullptr, &logical);
        w += (double)logical.width / PANGO_SCALE;
    }
    return w;
}

void TextPainter::drawLine(cairo_t* cr, const TextLine& line, double x, double top, const Style& style,
                           const AttachmentDrawer& attachments) {
    struct Piece {
        PangoLayout* layout = nullptr;
        const TextRun* run = nullptr;
        double width = 0, baseline = 0, height = 0;
    };
    std::vector<Piece> pieces;
    double ascent = 0, descent = 0;
    for (const TextRun& run : line.runs) {
        Piece p;
        p.run = &run;
        if (run.attachment) {
            p.width = run.attachmentBounds.width();
            ascent = std::max(ascent, run.attachmentBounds.height() + run.attachmentBounds.y());
        } else {
            // Held for the line: a line with more runs than the cache keeps would evict it.
            p.layout = static_cast<PangoLayout*>(g_object_ref(layoutFor(cr, run.text, run.font.value_or(Font{}))));
            PangoRectangle logical;
            pango_layout_get_extents(p.layout, nullptr, &logical);
            p.width = (double)logical.width / PANGO_SCALE;
            p.height = (double)logical.height / PANGO_SCALE;
            p.baseline = (double)pango_layout_get_baseline(p.layout) / PANGO_SCALE;
            ascent = std::max(ascent, p.baseline);
            descent = std::max(descent, p.height - p.baseline);
        }
        pieces.push_back(p);
    }
    // The kit gives the line its height; Pango's box is centred in it on one baseline.
    double baseline = top + (line.height - (ascent + descent)) / 2 + ascent;
    for (Piece& p : pieces) {
        if (p.run->attachment) {
            const Rect& b = p.run->attachmentBounds;
            if (attachments) attachments(*p.run->attachment, {x, baseline - b.y() - b.height(), b.width(), b.height()});
        } else {
            double y = baseline - p.baseline;
            Color fill = style.colorOverride.value_or(p.run->color.value_or(Color::black()));
            if (style.shadowColor && !style.shadowColor->isClear()) {
                cairo_move_to(cr, x + style.shadowOffset.width, y + style.shadowOffset.height);
                setColor(cr, *style.shadowColor);
                pango_cairo_show_layout(cr, p.layout);
            }
            if (style.strokeWidth > 0) {
                cairo_new_path(cr);
                cairo_move_to(cr, x, y);
                pango_cairo_layout_path(cr, p.layout);
                setColor(cr, style.strokeColor);
                cairo_set_line_width(cr, style.strokeWidth * 2);  // half of it lies under the fill
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                cairo_stroke(cr);
            }
            cairo_move_to(cr, x, y);
            setColor(cr, fill);
            pango_cairo_show_layout(cr, p.layout);
            g_object_unref(p.layout);
        }
        x += p.width;
    }
}

void TextPainter::drawLayout(cairo_t* cr, const TextLayout& layout, const Rect& rect, VerticalAlignment valign,
                             const Style& style, const AttachmentDrawer& attachments) {
    if (layout.lines.empty()) return;
    double blockHeight = layout.size.height;
    double top = rect.y();
    if (valign == VerticalAlignment::Middle) top += (rect.height() - blockHeight) / 2;
    else if (valign == VerticalAlignment::Bottom) top += rect.height() - blockHeight;
    cairo_save(cr);
    // Clip sideways only (glyphs may reach above and below their line box), with a little
    // slack: Pango's advances run slightly wider than the kit's measure for some Latin text.
    constexpr double kSlack = 2;
    cairo_rectangle(cr, rect.x() - kSlack, rect.y() - blockHeight - 4, rect.width() + 2 * kSlack,
                    rect.height() + 2 * blockHeight + 8);
    cairo_clip(cr);
    for (const TextLine& line : layout.lines) {
        double w = lineWidth(cr, line);
        double x = rect.x();
        if (style.alignment == TextAlignment::Center) x += (rect.width() - w) / 2;
        else if (style.alignment == TextAlignment::Right) x += rect.width() - w;
        drawLine(cr, line, x, top + line.y, style, attachments);
    }
    cairo_restore(cr);
}

void TextPainter::drawString(cairo_t* cr, const std::string& text, const Font& font, const Color& color,
                             const Rect& rect, TextAlignment alignment) {
    if (text.empty()) return;
    TextLayout l = TextMeasure::layout(AttributedString(text), font, color, TextMeasure::kUnbounded, 1);
    Style s;
    s.alignment = alignment;
    drawLayout(cr, l, rect, VerticalAlignment::Middle, s);
}

}  // namespace ui::render
