#pragma once
// Text helpers used across the app: emptiness, JSON from text, short number and size formats.
#include <cstdint>
#include <optional>
#include <string>

#include <json/value.h>

namespace KX {

// The text itself when it is not empty, else "".
std::string defaultByString(const std::string& text);
// True for a text that is empty once every space (U+0020) is removed; other white space
// counts as text.
bool isEmpty(const std::string& text);
// True for null, or a string that is empty once spaces are removed; false for other values.
bool isEmpty(const Json::Value& value);
// The text parsed as JSON (an object or array); nothing on any error.
std::optional<Json::Value> JSONObject(const std::string& text);
// Counts for display: "9999", "1.2万", "3.4亿" (computed in single precision).
std::string getNumberFormat(int64_t number);
// Byte counts for display: "512.0B", "1.5KB", ... "2.0GB" (single precision, at most GB).
std::string getByteSizeFormat(int64_t bytes);

}  // namespace KX
