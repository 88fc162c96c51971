#pragma once
// Text in runs, each with its own font and colour, or an inline picture sized by the run.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"

namespace ui {

// Ranges over text count Unicode code points (what a user sees as characters, for the
// languages this app shows), not bytes.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const TextRange& o) const { return location == o.location && length == o.length; }
};

struct TextRun {
    std::string text;                 // UTF-8; empty for an attachment
    std::optional<Font> font;         // unset: the label's font
    std::optional<Color> color;       // unset: the label's colour
    ImagePtr attachment;              // inline picture
    Rect attachmentBounds;            // its size and baseline offset
};

class AttributedString {
public:
    AttributedString() = default;
    explicit AttributedString(const std::string& text, std::optional<Font> font = {},
                              std::optional<Color> color = {});

    void append(const std::string& text, std::optional<Font> font = {}, std::optional<Color> color = {});
    void appendAttachment(ImagePtr image, Rect bounds);
    void append(const AttributedString& other);
    // Sets the colour / font over a range of characters, splitting runs as needed.
    void setColor(Color color, TextRange range);
    void setFont(Font font, TextRange range);
    // Removes a range of characters.
    void deleteCharacters(TextRange range);

    const std::vector<TextRun>& runs() const { return runs_; }
    // Plain text (attachments read as U+FFFC, one character each).
    std::string string() const;
    size_t length() const;
    bool empty() const { return runs_.empty(); }
    bool operator==(const AttributedString& o) const;

private:
    // Splits so that a run boundary falls at character index i.
    void splitAt(size_t i);
    template <class F> void forRange(TextRange range, F&& f);
    void mergeAdjacent();
    std::vector<TextRun> runs_;
};

namespace text {
// Code points in a UTF-8 string (malformed bytes count one each).
size_t length(const std::string& utf8);
// Byte offset of code point index i (clamped to the end).
size_t byteOffset(const std::string& utf8, size_t index);
// Characters [range) of the text.
std::string substring(const std::string& utf8, TextRange range);
// The text with range replaced; a range past the end is clamped.
std::string replace(const std::string& utf8, TextRange range, const std::string& replacement);
// Decodes the text into code points (malformed bytes read as U+FFFD).
std::vector<char32_t> decode(const std::string& utf8);
std::string encode(char32_t cp);
}  // namespace text

}  // namespace ui
