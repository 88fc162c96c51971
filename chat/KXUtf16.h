#pragma once
// Text lengths as the app's limits count them: UTF-16 code units, so a Chinese character is
// one and a character beyond the basic plane two.
#include <cstddef>
#include <string>

namespace KXUtf16 {
size_t length(const std::string& utf8);
// The text without its last character (a whole character, never half of a surrogate pair).
std::string dropLast(const std::string& utf8);
}  // namespace KXUtf16
