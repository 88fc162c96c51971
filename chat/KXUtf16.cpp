/*
 * Steps through UTF-8 by lead bytes, without validating it, to count UTF-16 units or cut the last
 * character.
 */
#include "chat/KXUtf16.h"

namespace KXUtf16 {

size_t length(const std::string& utf8) {
    size_t units = 0;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = (unsigned char)utf8[i];
        size_t step = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence cut short by the end counts byte by byte: E4 B8 alone gives 2.
        if (i + step > utf8.size()) step = 1;
        units += step == 4 ? 2 : 1;
        i += step;
    }
    return units;
}

std::string dropLast(const std::string& utf8) {
    if (utf8.empty()) return utf8;
    size_t i = utf8.size() - 1;
    // Back over continuation bytes to the lead byte (at most three).
    size_t back = 0;
    while (i > 0 && back < 3 && ((unsigned char)utf8[i] & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    // No lead byte was found, so just one byte goes.
    if (((unsigned char)utf8[i] & 0xC0) == 0x80) return utf8.substr(0, utf8.size() - 1);
    return utf8.substr(0, i);
}

}  // namespace KXUtf16
