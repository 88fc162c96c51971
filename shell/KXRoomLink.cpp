/*
 * Pulls a room id out of an app URL or a push payload, and the alert text out of a push. Both id
 * readers end in isPlainRoomId(), so what they return is 1 to 18 digits whatever form the input
 * had. Doubtful input gives no id at all instead of a best guess.
 */
#include "shell/KXRoomLink.h"

#include <cctype>

namespace {

std::string lower(std::string s) {
    // tolower() is undefined for negative values, hence the cast through unsigned char.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; nothing when an escape is broken.
std::optional<std::string> decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Two characters must follow the percent sign. "%31" passes (0 + 2 < 3) and gives 3 *
            // 16 + 1 = 49, the digit 1; "%3" is refused.
            if (i + 2 >= s.size()) return std::nullopt;
            int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (s[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

}  // namespace

bool KXRoomLink::isPlainRoomId(const std::string& id) {
    if (id.empty() || id.size() > kMaxIdLength) return false;
    for (char c : id) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool KXRoomLink::isAppScheme(const std::string& url) {
    size_t colon = url.find(':');
    return colon != std::string::npos && lower(url.substr(0, colon)) == kScheme;
}

std::optional<std::string> KXRoomLink::roomIdFromURL(const std::string& url) {
    if (!isAppScheme(url)) return std::nullopt;
    std::string rest = url.substr(url.find(':') + 1);
    size_t hash = rest.find('#');
    // The fragment goes first, so a question mark behind '#' does not start a query.
    if (hash != std::string::npos) rest.resize(hash);
    size_t q = rest.find('?');
    if (q == std::string::npos) return std::nullopt;
    std::string query = rest.substr(q + 1);
    std::optional<std::string> found;
    size_t start = 0;
    // The last item sets start to size + 1, which ends the loop.
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        std::string item = query.substr(start, amp - start);
        start = amp + 1;
        size_t eq = item.find('=');
        auto key = decode(item.substr(0, eq));
        // A key with a broken escape is skipped like any foreign key, while a broken value below
        // refuses the whole URL.
        if (!key || lower(*key) != "roomid") continue;
        auto value = eq == std::string::npos ? std::optional<std::string>("") : decode(item.substr(eq + 1));
        if (!value || !isPlainRoomId(*value)) return std::nullopt;
        // Ids are compared as text: 12 twice gives 12, but 12 with 13, or 12 with 012, gives
        // nothing.
        if (found && *found != *value) return std::nullopt;
        found = *value;
    }
    return found;
}

std::optional<std::string> KXRoomLink::roomIdFromPush(const Json::Value& payload) {
    if (!payload.isObject()) return std::nullopt;
    // An absent or null "roomid" moves on to "roomId"; a present but unusable one ends the search.
    // The explicit type test is needed because JsonCpp's isUInt64() also accepts a real such as
    // 5.0. A negative integer fails it and is refused.
    for (const char* key : {"roomid", "roomId"}) {
        const Json::Value& v = payload[key];
        std::string id;
        if (v.isString()) {
            id = v.asString();
        } else if ((v.type() == Json::intValue || v.type() == Json::uintValue) && v.isUInt64()) {
            id = std::to_string(v.asUInt64());
        } else if (!v.isNull()) {
            return std::nullopt;
        } else {
            continue;
        }
        if (!isPlainRoomId(id)) return std::nullopt;
        return id;
    }
    return std::nullopt;
}

std::string KXRoomLink::pushMessage(const Json::Value& payload) {
    if (!payload.isObject()) return "";
    const Json::Value& aps = payload["aps"];
    // JsonCpp allows lookup by name only on objects and null, so each level is checked before
    // going deeper.
    if (!aps.isObject()) return "";
    const Json::Value& alert = aps["alert"];
    if (alert.isString()) return alert.asString();
    if (alert.isObject() && alert["body"].isString()) return alert["body"].asString();
    return "";
}
