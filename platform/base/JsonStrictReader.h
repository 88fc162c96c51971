#pragma once
// A quick reader of strict JSON text for hot paths (the chat's packets): it builds the same
// Json::Value as parseStrictJson, offsets included, at a fraction of the cost, for the plain
// forms such text is made of. Anything else (every error, and rare forms whose reading
// jsoncpp defines in its own way) it leaves to parseStrictJson by answering Unsure.
#include <cstddef>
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

    // Steps p over one multi-byte UTF-8 sequence: false for a cut one, an overlong form, a
    // surrogate or a value past U+10FFFF.
    static bool skipUtf8Sequence(const char*& p, const char* end);

private:
    std::vector<Json::Value> spares_;
    std::vector<Json::Value> shapes_;
    unsigned misses_ = 0;  // how often objects lately did not fit the one in their place
};

}  // namespace base
