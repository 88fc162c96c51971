/*
 * Turns attributed text into positioned lines in stages: flatten the runs into glyphs, break the
 * glyphs into index spans, build a line from each span that fits the limits, then rebuild lines
 * that need an ellipsis. Spans are half-open index pairs into one glyph vector, and span k matches
 * line k throughout, which the ellipsis stage relies on. The measuring is plain arithmetic on code
 * points and font size, with no state kept between calls.
 */
#include "platform/ui/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// One code point or one attachment, with the run's font and colour already resolved against the
// defaults.
struct Glyph {
    char32_t cp;
    Font font;
    Color color;
    ImagePtr attachment;
    Rect attachmentBounds;
    double width;
};

bool breaksAnywhere(char32_t cp) { return cp >= 0x2E80; }  // CJK and beyond: no word spaces

std::vector<Glyph> glyphsOf(const AttributedString& s, const Font& df, const Color& dc) {
    std::vector<Glyph> out;
    for (auto& r : s.runs()) {
        Font f = r.font.value_or(df);
        Color c = r.color.value_or(dc);
        if (r.attachment) {
            // An attachment becomes a single U+FFFC, the object replacement character, as wide as
            // its bounds, so line breaking treats it like any other glyph. The run's text is not
            // used.
            out.push_back({0xFFFC, f, c, r.attachment, r.attachmentBounds, r.attachmentBounds.width()});
            continue;
        }
        for (char32_t cp : text::decode(r.text)) out.push_back({cp, f, c, nullptr, {}, TextMeasure::glyphWidth(cp, f)});
    }
    return out;
}

// Builds a line from glyphs [from, to), joining neighbours of equal font and colour back into one
// run. An attachment always gets a run of its own. y is left at 0 for the caller to set.
TextLine makeLine(const std::vector<Glyph>& g, size_t from, size_t to, const Font& df) {
    TextLine line;
    double h = 0;
    for (size_t i = from; i < to; ++i) {
        const Glyph& gl = g[i];
        if (gl.cp == '\n') continue;
        line.width += gl.width;
        h = std::max(h, gl.attachment ? std::max(gl.font.lineHeight(), gl.attachmentBounds.height())
                                      : gl.font.lineHeight());
        bool sameRun = !line.runs.empty() && !gl.attachment && !line.runs.back().attachment &&
                       line.runs.back().font == gl.font && line.runs.back().color == gl.color;
        if (sameRun) {
            line.runs.back().text += text::encode(gl.cp);
        } else {
            TextRun r;
            r.font = gl.font;
            r.color = gl.color;
            if (gl.attachment) {
                r.attachment = gl.attachment;
                r.attachmentBounds = gl.attachmentBounds;
            } else {
                r.text = text::encode(gl.cp);
            }
            line.runs.push_back(std::move(r));
        }
    }
    // A blank line has no glyph to take a height from, so it gets the default font's.
    line.height = h > 0 ? h : df.lineHeight();
    return line;
}

double widthOf(const std::vector<Glyph>& g, size_t from, size_t to) {
    double w = 0;
    for (size_t i = from; i < to; ++i) w += g[i].cp == '\n' ? 0 : g[i].width;
    return w;
}

}  // namespace

// At size 20 an "a" is 11 wide, or 12 in bold, and a CJK character is 20. Everything from 0x80 up
// that is not listed as zero-width takes the full size, accented Latin letters included.
double TextMeasure::glyphWidth(char32_t cp, const Font& font) {
    if (cp == '\n' || cp == '\r') return 0;
    if (cp >= 0x0300 && cp <= 0x036F) return 0;  // combining marks
    if (cp == 0x200B || cp == 0xFE0F) return 0;   // zero-width space, emoji variation selector
    if (cp < 0x80) return font.size * (font.bold ? 0.6 : 0.55);
    return font.size;
}

// Line feeds add no width, so text with several lines is measured as if joined into one.
double TextMeasure::width(const std::string& t, const Font& font) {
    double w = 0;
    for (char32_t cp : text::decode(t)) w += glyphWidth(cp, font);
    return w;
}

TextLayout TextMeasure::layout(const AttributedString& s, const Font& df, const Color& dc, double maxWidth,
                               int maxLines, LineBreakMode mode, double maxHeight) {
    TextLayout out;
    std::vector<Glyph> g = glyphsOf(s, df, dc);
    if (g.empty()) return out;
    if (maxWidth <= 0) maxWidth = kUnbounded;
    // More than one line always wraps (by words unless asked for characters); a truncating
    // mode then cuts only the last line.
    const bool wraps = mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharWrap || maxLines != 1;
    const bool byWords = mode != LineBreakMode::CharWrap;
    // Absorbs floating-point rounding in summed widths, so that text exactly as wide as the limit
    // does not wrap.
    const double eps = 1e-9;

    // Break into (from, to) spans.
    std::vector<std::pair<size_t, size_t>> spans;
    size_t start = 0;
    while (start < g.size()) {
        size_t i = start;
        double w = 0;
        size_t lastBreak = std::string::npos;  // index after which a word break may fall
        while (i < g.size() && g[i].cp != '\n') {
            double nw = w + g[i].width;
            // The i > start test gives every line at least one glyph, even one wider than
            // maxWidth; without it start would never advance and the loop would not end.
            if (wraps && nw > maxWidth + eps && i > start) break;
            if (g[i].cp == ' ' || breaksAnywhere(g[i].cp)) lastBreak = i;
            w = nw;
            ++i;
        }
        if (i < g.size() && g[i].cp == '\n') {
            spans.push_back({start, i});
            start = i + 1;
            // A final line feed opens an empty last line: "a\n" gives the spans (0,1) and (2,2).
            if (start == g.size()) spans.push_back({start, start});
            continue;
        }
        if (i == g.size()) {
            spans.push_back({start, i});
            break;
        }
        size_t end = i;
        // Steps back to the last break unless the overflowing glyph is itself a place to break.
        // With 11-wide glyphs and maxWidth 65, "ab cde" overflows at "e" (66), goes back to just
        // after the space, and gives "ab" and "cde". A word with no break before it on the line is
        // split where it overflows.
        if (byWords && !breaksAnywhere(g[i].cp) && g[i].cp != ' ' &&
            lastBreak != std::string::npos && lastBreak + 1 > start) {
            end = lastBreak + 1;  // keep the word whole on the next line
        }
        size_t lineEnd = end;
        while (lineEnd > start && g[lineEnd - 1].cp == ' ') --lineEnd;  // trailing spaces hang
        spans.push_back({start, lineEnd});
        // Spaces at a wrap point are dropped from the next line too; spaces that follow a line
        // feed are kept as indentation.
        start = end;
        while (start < g.size() && g[start].cp == ' ') ++start;
    }

    size_t limit = spans.size();
    if (maxLines > 0) limit = std::min(limit, (size_t)maxLines);
    if (!wraps) limit = std::min(limit, maxLines > 0 ? (size_t)maxLines : limit);
    double y = 0;
    for (size_t k = 0; k < limit; ++k) {
        TextLine line = makeLine(g, spans[k].first, spans[k].second, df);
        // The first line is kept however tall it is, so non-empty text always yields a line. With
        // 24-high lines and maxHeight 50, two lines fit (48) and the third (72) is cut.
        if (k > 0 && y + line.height > maxHeight + eps) {
            out.truncated = true;
            break;
        }
        line.y = y;
        y += line.height;
        out.lines.push_back(std::move(line));
    }
    if (out.lines.size() < spans.size()) out.truncated = true;

    // Single long lines that do not wrap, or the last kept line when text was cut: ellipsis.
    bool tailCut = out.truncated && !out.lines.empty();
    for (size_t k = 0; k < out.lines.size(); ++k) {
        auto& line = out.lines[k];
        bool overWidth = line.width > maxWidth + eps;
        bool isLastCut = tailCut && k + 1 == out.lines.size();
        if (!overWidth && !isLastCut) continue;
        // Clip never gets an ellipsis. In the two wrapping modes only the cut last line gets one,
        // and a line that is merely too wide stays as it is.
        if (mode == LineBreakMode::Clip || (mode != LineBreakMode::TruncateTail && mode != LineBreakMode::TruncateHead &&
                                            mode != LineBreakMode::TruncateMiddle && !isLastCut)) {
            continue;
        }
        // Rebuild the line from glyphs with a trailing ellipsis that fits.
        size_t from = spans[k].first;
        // A cut line may draw on glyphs past its own span, so it fills up with text that had
        // wrapped away. "ab cde" at width 65 with one line holds "ab" at first, then becomes "ab
        // c…": four glyphs of 11 plus an ellipsis of 20 make 64. A line feed still stops it.
        size_t to = isLastCut ? g.size() : spans[k].second;
        Font lastFont = to > from ? g[to - 1].font : df;
        double ell = glyphWidth(0x2026, lastFont);
        size_t cut = from;
        double w = 0;
        while (cut < to && g[cut].cp != '\n' && w + g[cut].width + ell <= maxWidth + eps) w += g[cut++].width;
        if (!isLastCut && cut == to) continue;
        std::vector<Glyph> ng(g.begin() + from, g.begin() + cut);
        // The ellipsis copies the font and colour of the first glyph left out, and drops its
        // attachment so that it is drawn as text. If nothing else fits, it stands alone on the
        // line.
        Glyph e = to > from ? g[std::min(cut, to - 1)] : Glyph{0, df, dc, nullptr, {}, 0};
        e.cp = 0x2026;
        e.attachment.reset();
        e.width = ell;
        ng.push_back(e);
        // makeLine returns y as 0, so the line's position is saved and put back.
        double ly = line.y;
        line = makeLine(ng, 0, ng.size(), df);
        line.y = ly;
        out.truncated = true;
    }

    double maxW = 0;
    // Lines left too wide are counted as maxWidth, so the reported size stays within the limit
    // although line.width may exceed it.
    for (auto& l : out.lines) maxW = std::max(maxW, std::min(l.width, maxWidth));
    out.size = {maxW, y};
    // Taken from the last line again, because its height may have changed when it was rebuilt with
    // an ellipsis.
    if (!out.lines.empty()) out.size.height = out.lines.back().y + out.lines.back().height;
    (void)widthOf;
    return out;
}

Size TextMeasure::size(const std::string& t, const Font& font, Size maxSize, int maxLines) {
    // Empty text measures zero in both directions, not one line high.
    if (t.empty()) return {0, 0};
    TextLayout l = layout(AttributedString(t), font, Color::black(), maxSize.width, maxLines, LineBreakMode::WordWrap,
                          maxSize.height);
    Size s = l.size;
    if (l.lines.empty()) s.height = std::min(font.lineHeight(), maxSize.height);
    return s;
}

}  // namespace ui
