/*
 * Looks up a field's member under its JSON key and coerces it to the C++ type asked for. The
 * scalar map functions each join jsonMember to one jsonTo conversion; an absent field reaches the
 * conversion as a null value, which it refuses. Output is written only on success, so a default
 * the caller put there survives a failure.
 */
#include "platform/base/ModelMap.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace base {
namespace {

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whole-text number; "12abc" and "" are not numbers.
bool textToDouble(const std::string& text, double& out) {
    std::string t = trimmed(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(t.c_str(), &end);
    // strtod must stop exactly at the end of the text. It also accepts "inf" and "nan", which
    // isfinite turns away.
    if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(d)) return false;
    out = d;
    return true;
}

// Tries a plain integer first, which keeps all 64 bits exact where a double would round above
// 2^53. Other numeric forms go through textToDouble and lose their fraction, so "12.7" gives 12.
bool textToInt64(const std::string& text, int64_t& out) {
    std::string t = trimmed(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (end == t.c_str() + t.size() && errno == 0) {
        out = v;
        return true;
    }
    double d;  // "12.0", "1e3"
    // The bounds lie just inside the int64 range (2^63 is about 9.223e18), outside which the cast
    // is undefined. Twenty nines overflow strtoll, become about 1e20 here and are refused.
    if (!textToDouble(t, d) || d < -9.2e18 || d > 9.2e18) return false;
    out = static_cast<int64_t>(d);
    return true;
}

}  // namespace

std::string jsonKeyFor(const std::string& field) {
    if (field == "ID") return "id";
    if (field == "desc") return "description";
    return field;
}

// The result refers into json, or to one shared null, so it must not outlive json. The isObject
// check comes first because jsoncpp's find may not be called on arrays or scalars.
const Json::Value& jsonMember(const Json::Value& json, const std::string& field) {
    static const Json::Value null;
    if (!json.isObject()) return null;
    std::string key = jsonKeyFor(field);
    const Json::Value* v = json.find(key.data(), key.data() + key.size());
    return v ? *v : null;
}

bool jsonToString(const Json::Value& value, std::string& out) {
    if (value.isString()) {
        out = value.asString();
    } else if (value.isBool()) {
        out = value.asBool() ? "1" : "0";
    } else if (value.isInt64()) {
        // jsoncpp counts a whole real number in range as an integer, so 1e17 is written with all
        // its digits here instead of in exponent form.
        out = std::to_string(value.asInt64());
    } else if (value.isUInt64()) {
        out = std::to_string(value.asUInt64());
    } else if (value.isDouble()) {
        char buf[32];
        // Fifteen significant digits keep 0.1 as "0.1"; seventeen would show its binary rounding
        // error.
        std::snprintf(buf, sizeof buf, "%.15g", value.asDouble());
        out = buf;
    } else {
        return false;
    }
    return true;
}

bool jsonToInt64(const Json::Value& value, int64_t& out) {
    if (value.isInt64()) {
        out = value.asInt64();
    } else if (value.isBool()) {
        out = value.asBool() ? 1 : 0;
    } else if (value.isDouble()) {
        double d = value.asDouble();
        // Checked before the cast, which cuts toward zero: 3.7 gives 3 and -3.7 gives -3.
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return false;
        out = static_cast<int64_t>(d);
    } else if (value.isString()) {
        std::string t = lowered(trimmed(value.asString()));
        if (t == "true" || t == "yes") out = 1;
        else if (t == "false" || t == "no") out = 0;
        else return textToInt64(t, out);
    } else {
        return false;  // null, arrays, objects, and unsigned values beyond int64
    }
    return true;
}

bool jsonToInt(const Json::Value& value, int& out) {
    int64_t v;
    // A value such as 3000000000 is refused here instead of being narrowed to a wrong int.
    if (!jsonToInt64(value, v) || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

bool jsonToDouble(const Json::Value& value, double& out) {
    if (value.isNumeric() && !value.isBool()) {
        out = value.asDouble();
    } else if (value.isBool()) {
        out = value.asBool() ? 1.0 : 0.0;
    } else if (value.isString()) {
        return textToDouble(value.asString(), out);
    } else {
        return false;
    }
    return true;
}

// Words are tried before numbers because jsonToDouble refuses them. Any other text must be a
// number, and any nonzero number is true: "0.0" gives false, "2" gives true, and "maybe" fails.
bool jsonToBool(const Json::Value& value, bool& out) {
    if (value.isBool()) {
        out = value.asBool();
        return true;
    }
    if (value.isString()) {
        std::string t = lowered(trimmed(value.asString()));
        if (t == "true" || t == "yes") {
            out = true;
            return true;
        }
        if (t == "false" || t == "no") {
            out = false;
            return true;
        }
    }
    double d;
    if (!jsonToDouble(value, d)) return false;
    out = d != 0;
    return true;
}

bool mapString(const Json::Value& json, const std::string& field, std::string& out) {
    return jsonToString(jsonMember(json, field), out);
}
bool mapInt(const Json::Value& json, const std::string& field, int& out) {
    return jsonToInt(jsonMember(json, field), out);
}
bool mapInt64(const Json::Value& json, const std::string& field, int64_t& out) {
    return jsonToInt64(jsonMember(json, field), out);
}
bool mapDouble(const Json::Value& json, const std::string& field, double& out) {
    return jsonToDouble(jsonMember(json, field), out);
}
bool mapBool(const Json::Value& json, const std::string& field, bool& out) {
    return jsonToBool(jsonMember(json, field), out);
}
bool mapObject(const Json::Value& json, const std::string& field, Json::Value& out) {
    const Json::Value& v = jsonMember(json, field);
    if (!v.isObject()) return false;
    out = v;
    return true;
}

}  // namespace base
