/*
 * Converts loosely typed JSON values to plain C++ types and falls back to a neutral value when the
 * kind does not fit. The keyed readers look the entry up with find and pass a hit to the matching
 * single-value conversion. The stringFor with a default decides for itself, because it must tell
 * an unusable value from an empty text.
 */
#include "app/ui/KXSafe.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace KXSafe {
namespace {

// The result points into dict, so it is good only until dict changes. A key that holds null still
// gives a pointer, not nullptr. The type check comes first because JsonCpp's find rejects arrays
// and scalars.
const Json::Value* find(const Json::Value& dict, const std::string& key) {
    if (!dict.isObject()) return nullptr;
    return dict.find(key.data(), key.data() + key.size());
}

// Expects a boolean or a number. JsonCpp's isInt64 also accepts whole doubles, so 3.0 gives "3".
std::string numberText(const Json::Value& v) {
    if (v.isBool()) return v.asBool() ? "1" : "0";
    if (v.isInt64()) return std::to_string(v.asInt64());
    if (v.isUInt64()) return std::to_string(v.asUInt64());
    double d = v.asDouble();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) {
        return std::to_string(static_cast<int64_t>(d));
    }
    // Fifteen significant digits hide binary rounding: 0.1 prints as "0.1", and 1e20 as "1e+20".
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", d);
    return buf;
}

// Leading integer of a text the way the server's clients read it: spaces, a sign, digits;
// anything after the digits is ignored, and a text without digits is 0.
int64_t leadingInteger(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t value = 0;
    bool overflow = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        int digit = s[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. After 922337203685477580 a
        // digit 7 still fits and gives the maximum, while an 8 stops the loop and the result is
        // pinned by sign.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            overflow = true;
            break;
        }
        value = value * 10 + digit;
    }
    if (overflow) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return negative ? -value : value;
}

// Only the start of the text counts: "yes" and "007" are true, "-0" and "no" are false. "0.5" is
// false too, as the scan stops at the point, whereas boolOf gives true for the number 0.5.
bool leadingBool(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == 'Y' || s[i] == 'y' || s[i] == 'T' || s[i] == 't')) return true;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    return i < s.size() && s[i] >= '1' && s[i] <= '9';
}

}  // namespace

std::string stringOf(const Json::Value& v) {
    if (v.isString()) {
        std::string s = v.asString();
        return s == "null" ? std::string() : s;
    }
    if (v.isNumeric() || v.isBool()) return numberText(v);
    return {};
}

int64_t integerOf(const Json::Value& v) {
    if (v.isBool()) return v.asBool() ? 1 : 0;
    if (v.isInt64()) return v.asInt64();
    if (v.isUInt64()) return static_cast<int64_t>(std::min<uint64_t>(v.asUInt64(), std::numeric_limits<int64_t>::max()));
    if (v.isDouble()) {
        double d = v.asDouble();
        if (!std::isfinite(d)) return 0;
        // Casting a double outside the int64 range is undefined, so huge values are pinned first:
        // 1e20 gives the maximum. Smaller fractions are cut towards zero, -2.7 to -2.
        if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    if (v.isString()) return leadingInteger(v.asString());
    return 0;
}

bool boolOf(const Json::Value& v) {
    if (v.isBool()) return v.asBool();
    if (v.isNumeric()) return v.asDouble() != 0.0;
    if (v.isString()) return leadingBool(v.asString());
    return false;
}

std::string stringFor(const Json::Value& dict, const std::string& key) {
    const Json::Value* v = find(dict, key);
    return v ? stringOf(*v) : std::string();
}

std::string stringFor(const Json::Value& dict, const std::string& key, const std::string& defaultValue) {
    const Json::Value* v = find(dict, key);
    if (!v) return defaultValue;
    // A stored empty text is returned as it is; the default does not replace it.
    if (v->isString() && v->asString() != "null") return v->asString();
    if (v->isNumeric() || v->isBool()) return numberText(*v);
    return defaultValue;
}

int64_t integerFor(const Json::Value& dict, const std::string& key) {
    const Json::Value* v = find(dict, key);
    return v ? integerOf(*v) : 0;
}

bool boolFor(const Json::Value& dict, const std::string& key) {
    const Json::Value* v = find(dict, key);
    return v ? boolOf(*v) : false;
}

Json::Value arrayFor(const Json::Value& dict, const std::string& key) {
    const Json::Value* v = find(dict, key);
    // The caller gets a copy, so changing it leaves dict untouched.
    return v && v->isArray() ? *v : Json::Value(Json::arrayValue);
}

Json::Value dictFor(const Json::Value& dict, const std::string& key) {
    const Json::Value* v = find(dict, key);
    return v && v->isObject() ? *v : Json::Value(Json::objectValue);
}

void setValue(Json::Value& dict, const std::string& key, const Json::Value& value) {
    // Anything but an object is discarded here, because JsonCpp cannot index it by a text key.
    if (!dict.isObject()) dict = Json::Value(Json::objectValue);
    // A null does not clear the key: an earlier value under it stays.
    if (value.isNull() || key.empty()) {
        dict[""] = "";
        return;
    }
    dict[key] = value;
}

}  // namespace KXSafe
