/*
 * Stateless helpers that test for blank text, parse JSON and shorten counts and byte sizes for
 * display.
 */
#include "app/ui/KXString.h"

#include <cstdio>
#include <memory>
#include <sstream>

#include "platform/base/Json.h"

namespace KX {

std::string defaultByString(const std::string& text) { return text.empty() ? std::string() : text; }

// The search finds nothing both for an empty text and for one of spaces alone.
bool isEmpty(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

bool isEmpty(const Json::Value& value) {
    if (value.isNull()) return true;
    return value.isString() && isEmpty(value.asString());
}

std::optional<Json::Value> JSONObject(const std::string& text) {
    Json::Value out;
    if (!base::parseStrictJson(text, out)) return std::nullopt;
    // A bare scalar such as 42 is refused even where it parses.
    if (!out.isObject() && !out.isArray()) return std::nullopt;
    return out;
}

std::string getNumberFormat(int64_t number) {
    // The unit is chosen after rounding to float: 99999999 becomes 100000000 and prints as "1.0亿".
    // Negative numbers take the first branch and print in full.
    const float value = static_cast<float>(number);
    char buf[64];
    if (value < 10000.0f) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(number));
    } else if (value >= 100000000.0f) {
        std::snprintf(buf, sizeof buf, "%.1f亿", static_cast<double>(value / 100000000.0f));
    } else {
        std::snprintf(buf, sizeof buf, "%.1f万", static_cast<double>(value / 10000.0f));
    }
    return buf;
}

std::string getByteSizeFormat(int64_t bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB"};
    float value = static_cast<float>(bytes);
    int divisions = 0;
    // Exactly 1024 stays "1024.0B", while 1536 becomes "1.5KB". The limit of three divisions keeps
    // the index inside units.
    while (value > 1024.0f && divisions < 3) {
        value /= 1024.0f;
        ++divisions;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f%s", static_cast<double>(value), units[divisions]);
    return buf;
}

}  // namespace KX
