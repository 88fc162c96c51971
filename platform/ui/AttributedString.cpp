/*
 * Splits UTF-8 text into code points and keeps styled text as a list of runs. The text functions
 * share one rule for where a character ends, so decoding, counting and slicing agree on indices
 * even when bytes are malformed. Range edits go through forRange, which first splits runs at both
 * ends of the range and then changes the whole runs inside it. Edits to text runs finish with
 * mergeAdjacent, so neighbouring text runs of equal font and colour become one and operator== can
 * compare run by run.
 */
#include "platform/ui/AttributedString.h"

namespace ui {

namespace text {

// The high bits of the lead byte give the length. A stray continuation byte or an invalid lead
// counts as 1, so callers always move forward.
static size_t seqLen(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c >> 5) == 6) return 2;
    if ((c >> 4) == 14) return 3;
    if ((c >> 3) == 30) return 4;
    return 1;
}

std::vector<char32_t> decode(const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        size_t n = seqLen(c);
        if (n == 1 || i + n > s.size()) {
            out.push_back(c < 0x80 ? c : 0xFFFD);
            ++i;
            continue;
        }
        // Drops the length marker from the lead byte; each continuation byte then adds six bits.
        // For C3 A9, n is 2, C3 & 1F is 3, and (3 << 6) | 29 gives E9.
        char32_t cp = c & (0xFF >> (n + 1));
        bool ok = true;
        for (size_t k = 1; k < n; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is consumed, so the byte that broke the sequence is read again as a
        // possible start.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += n;
    }
    return out;
}

std::string encode(char32_t cp) {
    std::string o;
    if (cp < 0x80) o += (char)cp;
    else if (cp < 0x800) { o += (char)(0xC0 | (cp >> 6)); o += (char)(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) {
        o += (char)(0xE0 | (cp >> 12)); o += (char)(0x80 | ((cp >> 6) & 0x3F)); o += (char)(0x80 | (cp & 0x3F));
    } else {
        o += (char)(0xF0 | (cp >> 18)); o += (char)(0x80 | ((cp >> 12) & 0x3F));
        o += (char)(0x80 | ((cp >> 6) & 0x3F)); o += (char)(0x80 | (cp & 0x3F));
    }
    return o;
}

// Byte index of the character after the one starting at i.
static size_t next(const std::string& s, size_t i) {
    // Must accept and reject the same sequences as decode, or indices here would no longer match
    // positions in its result.
    size_t l = seqLen((unsigned char)s[i]);
    bool ok = i + l <= s.size();
    for (size_t k = 1; ok && k < l; ++k) ok = ((unsigned char)s[i + k] & 0xC0) == 0x80;
    return i + (ok ? l : 1);
}

size_t byteOffset(const std::string& s, size_t index) {
    size_t i = 0;
    for (size_t n = 0; i < s.size() && n < index; ++n) i = next(s, i);
    return i;
}

size_t length(const std::string& s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) i = next(s, i);
    return n;
}

std::string substring(const std::string& s, TextRange r) {
    size_t a = byteOffset(s, r.location);
    size_t b = byteOffset(s, r.location + r.length);
    return s.substr(a, b - a);
}

std::string replace(const std::string& s, TextRange r, const std::string& repl) {
    size_t a = byteOffset(s, r.location);
    size_t b = byteOffset(s, r.location + r.length);
    return s.substr(0, a) + repl + s.substr(b);
}

}  // namespace text

// Three bytes but one code point, so length() agrees with the length of string().
static const char* kAttachmentChar = "\xEF\xBF\xBC";

static size_t runLength(const TextRun& r) { return r.attachment ? 1 : text::length(r.text); }

AttributedString::AttributedString(const std::string& t, std::optional<Font> font, std::optional<Color> color) {
    append(t, font, color);
}

void AttributedString::append(const std::string& t, std::optional<Font> font, std::optional<Color> color) {
    if (t.empty()) return;
    TextRun run;
    run.text = t;
    run.font = font;
    run.color = color;
    runs_.push_back(std::move(run));
    mergeAdjacent();
}

void AttributedString::appendAttachment(ImagePtr image, Rect bounds) {
    TextRun run;
    run.attachment = std::move(image);
    run.attachmentBounds = bounds;
    runs_.push_back(std::move(run));
}

void AttributedString::append(const AttributedString& other) {
    for (auto& r : other.runs_) runs_.push_back(r);
    mergeAdjacent();
}

std::string AttributedString::string() const {
    std::string s;
    for (auto& r : runs_) s += r.attachment ? kAttachmentChar : r.text;
    return s;
}

size_t AttributedString::length() const {
    size_t n = 0;
    for (auto& r : runs_) n += runLength(r);
    return n;
}

// An index on an existing boundary, inside an attachment or past the end changes nothing.
void AttributedString::splitAt(size_t i) {
    size_t pos = 0;
    for (size_t k = 0; k < runs_.size(); ++k) {
        size_t len = runLength(runs_[k]);
        if (i > pos && i < pos + len && !runs_[k].attachment) {
            TextRun tail = runs_[k];
            // The tail has to be cut out before the next line shortens the run it reads from.
            // "abcdef" split at 2 becomes "ab" and "cdef", both with the old font and colour.
            tail.text = text::substring(runs_[k].text, {i - pos, len - (i - pos)});
            runs_[k].text = text::substring(runs_[k].text, {0, i - pos});
            runs_.insert(runs_.begin() + k + 1, std::move(tail));
            return;
        }
        pos += len;
    }
}

template <class F> void AttributedString::forRange(TextRange range, F&& f) {
    splitAt(range.location);
    splitAt(range.location + range.length);
    size_t pos = 0;
    for (auto& r : runs_) {
        // The length is taken before f runs, because deleteCharacters empties the run while later
        // positions still count the old text.
        size_t len = runLength(r);
        if (pos >= range.location && pos + len <= range.location + range.length && len > 0) f(r);
        pos += len;
    }
}

void AttributedString::setColor(Color color, TextRange range) {
    forRange(range, [&](TextRun& r) { r.color = color; });
    mergeAdjacent();
}

void AttributedString::setFont(Font font, TextRange range) {
    forRange(range, [&](TextRun& r) { r.font = font; });
    mergeAdjacent();
}

void AttributedString::deleteCharacters(TextRange range) {
    forRange(range, [&](TextRun& r) {
        r.text.clear();
        r.attachment.reset();
    });
    // Emptied runs are dropped before merging, so the text on both sides can join: deleting {2, 2}
    // from a plain "abcdef" leaves one run, "abef".
    std::vector<TextRun> kept;
    for (auto& r : runs_)
        if (!r.text.empty() || r.attachment) kept.push_back(std::move(r));
    runs_ = std::move(kept);
    mergeAdjacent();
}

void AttributedString::mergeAdjacent() {
    std::vector<TextRun> out;
    for (auto& r : runs_) {
        if (!out.empty() && !r.attachment && !out.back().attachment && out.back().font == r.font &&
            out.back().color == r.color) {
            out.back().text += r.text;
        } else {
            out.push_back(r);
        }
    }
    runs_ = std::move(out);
}

bool AttributedString::operator==(const AttributedString& o) const {
    if (runs_.size() != o.runs_.size()) return false;
    for (size_t i = 0; i < runs_.size(); ++i) {
        auto& a = runs_[i];
        auto& b = o.runs_[i];
        if (a.text != b.text || a.font != b.font || a.color != b.color || a.attachment != b.attachment) return false;
    }
    return true;
}

}  // namespace ui
