#pragma once
// Deterministic text measure and line breaking, shared by labels, buttons, fields and a
// renderer: ASCII glyphs are 0.55 of the font size wide (0.6 bold), every other glyph
// (CJK, emoji) as wide as the size; a line is 1.2 × the largest font on it.
#include <limits>
#include <string>
#include <vector>

#include "platform/ui/AttributedString.h"

namespace ui {

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

struct TextLine {
    std::vector<TextRun> runs;  // fonts and colours resolved
    double width = 0;
    double height = 0;
    double y = 0;               // top of the line within the layout
};

struct TextLayout {
    std::vector<TextLine> lines;
    Size size;                  // widest line × total height
    bool truncated = false;
};

class TextMeasure {
public:
    static constexpr double kUnbounded = std::numeric_limits<double>::max();

    // Width of one glyph.
    static double glyphWidth(char32_t cp, const Font& font);
    // Width of a single line of text, without wrapping.
    static double width(const std::string& text, const Font& font);
    // Lays the text out in maxWidth, at most maxLines lines (0: unlimited) and lines that fit
    // in maxHeight. Runs without a font or colour take the defaults. Text of more than one
    // line wraps whatever the mode; a truncating mode ellipsises the last line kept.
    static TextLayout layout(const AttributedString& text, const Font& defaultFont, const Color& defaultColor,
                             double maxWidth, int maxLines = 0, LineBreakMode mode = LineBreakMode::WordWrap,
                             double maxHeight = kUnbounded);
    // Bounding size of plain text within a maximum size (the app's sizeWithFont:maxSize:).
    static Size size(const std::string& text, const Font& font, Size maxSize = {kUnbounded, kUnbounded},
                     int maxLines = 0);
};

}  // namespace ui
