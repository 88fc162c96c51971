#pragma once
// A quick reader of strict JSON text for hot paths (the chat's packets): it builds the same
// Json::Value as parseStrictJson, offsets included, at a fraction of the cost, for the plain
// forms such text is made of. Anything else (every error, and rare forms whose reading
// jsoncpp defines in its own way) it leaves to parseStrictJson by answering Unsure.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace base {

class JsonStrictReader {
public:
    enum class Result {
        Parsed,  // out holds exactly what parseStrictJson would give
        Unsure,  // out is unspecified: parse the text with parseStrictJson
    };

    // Nesting deeper than this is left to parseStrictJson.
    static constexpr unsigned kMaxDepth = 64;
    // Values an array gave up, kept for a later read's arrays to grow into.
    static constexpr size_t kMaxSpares = 16;
    // Objects of other shapes kept for later objects of those shapes to be read into.
    static constexpr size_t kMaxShapes = 8;

    // What out held is reused as storage where the text has the same shape (the result never
    // depends on it). Unsure as soon as the text holds more than maxSeparators of ',' '[' '{'
    // outside strings, so the work stays bounded whatever the text. Parsed also means the
    // text is valid UTF-8.
    Result read(std::string_view text, Json::Value& out, size_t maxSeparators);

    // Lets the kept values go (after a big text, say).
    void releaseStorage();

    // Past the bytes of a string's text from p on that need no second look: printable ASCII
    // but the quote and the backslash. Eight at a time where the machine allows.
    static const char* skipPlainText(const char* p, const char* end) {
        constexpr uint64_t ones = 0x0101010101010101ull;
        constexpr uint64_t highs = 0x8080808080808080ull;
        // The first byte in memory is the word's lowest only on a little-endian machine.
        while (std::endian::native == std::endian::little && end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            // Flags bytes below 0x20, quotes and backslashes (the classic zero-byte tests,
            // exact for the first byte they flag) and bytes at or above 0x80.
            const uint64_t quote = w ^ (ones * uint8_t('"'));
            const uint64_t backslash = w ^ (ones * uint8_t('\\'));
            const uint64_t special = (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) |
                                      ((backslash - ones) & ~backslash) | w) &
                                     highs;
            if (special) {
                p += __builtin_ctzll(special) / 8;
                break;
            }
            p += 8;
        }
        for (; p != end; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
        }
        return p;
    }

    // Steps p over one multi-byte UTF-8 sequence: false for a cut one, an overlong form, a
    // surrogate or a value past U+10FFFF.
    static bool skipUtf8Sequence(const char*& p, const char* end);

private:
    std::vector<Json::Value> spares_;
    std::vector<Json::Value> shapes_;
    unsigned misses_ = 0;  // how often objects lately did not fit the one in their place
};

}  // namespace base
