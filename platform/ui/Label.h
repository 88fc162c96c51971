#pragma once
// Static text: plain or attributed, with font, colour, alignment, line count and breaking.
// Its intrinsic size is its measured text, so constraints can size it to fit.
#include "platform/ui/AttributedString.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace ui {

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class VerticalAlignment { Top, Middle, Bottom };

class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);
    static std::shared_ptr<Label> create(const Rect& frame = {});
    std::string className() const override { return "Label"; }

    const std::string& text() const { return text_; }
    void setText(const std::string& t);
    // Set: replaces the plain text (text() then reads its characters).
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<AttributedString> a);
    const Font& font() const { return font_; }
    void setFont(const Font& f);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& c) { textColor_ = c; }
    std::optional<Color> highlightedTextColor;
    bool highlighted = false;
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    // Where the text block sits when the label is taller than its text.
    VerticalAlignment verticalAlignment = VerticalAlignment::Middle;
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode m) { lineBreakMode_ = m; }
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double w);
    bool adjustsFontSizeToFitWidth = false;
    // Outlined text: a stroke drawn under the fill.
    double strokeWidth = 0;
    Color strokeColor = Color::black();
    std::optional<Color> shadowColor;
    Size shadowOffset{0, -1};
    EdgeInsets textInsets;
    // The renderer's picture of the drawn text, so that it goes with the label.
    mutable std::shared_ptr<void> renderCache;

    Size intrinsicContentSize() const override;
    Size sizeThatFits(Size size) const override;
    // The lines as a renderer would draw them within the bounds.
    TextLayout textLayout() const;
    // Where the text block sits in the bounds.
    virtual Rect textRectForBounds(const Rect& bounds) const;

private:
    AttributedString content() const;
    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TruncateTail;
    double preferredMaxLayoutWidth_ = 0;
};

}  // namespace ui
