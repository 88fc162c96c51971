/*
 * Builds and takes apart percent-escaped query and form text, and names the NetError kinds. Both
 * buildQuery overloads go through join, which escapes each key and value before adding its own '='
 * and '&'. appendQuery then places the result in a URL and does no escaping itself.
 */
#include "platform/io/Query.h"

#include "platform/io/NetError.h"

namespace io {

const char* kindName(NetError::Kind kind) {
    switch (kind) {
        case NetError::Kind::None: return "none";
        case NetError::Kind::Timeout: return "timeout";
        case NetError::Kind::Cancelled: return "cancelled";
        case NetError::Kind::Connect: return "connect";
        case NetError::Kind::Resolve: return "resolve";
        case NetError::Kind::Other: return "other";
    }
    return "other";
}

std::string escape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // unsigned char keeps hex[c >> 4] in range for bytes above 127: the bytes C3 A9 give "%C3%A9".
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string unescape(const std::string& text) {
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Needs two characters after the '%': "%41" gives 4 * 16 + 1 = 65, 'A', while a cut-off
        // "%4" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = value(text[i + 1]), lo = value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

namespace {
template <class Seq>
std::string join(const Seq& params) {
    std::string out;
    for (const auto& [key, value] : params) {
        // An empty first key still writes '=', so this test misses no separator.
        if (!out.empty()) out.push_back('&');
        out += escape(key);
        out.push_back('=');
        out += escape(value);
    }
    return out;
}
}  // namespace

std::string buildQuery(const Params& params) { return join(params); }
std::string buildQuery(const OrderedParams& params) { return join(params); }

std::string appendQuery(const std::string& url, const std::string& query) {
    if (query.empty()) return url;
    size_t hash = url.find('#');
    std::string head = hash == std::string::npos ? url : url.substr(0, hash);
    std::string tail = hash == std::string::npos ? "" : url.substr(hash);
    // '\0' means that no separator is needed: "/p?" plus "a=1" gives "/p?a=1", while "/p?x=1#top"
    // gives "/p?x=1&a=1#top".
    char sep = head.find('?') == std::string::npos ? '?' : (head.back() == '?' || head.back() == '&' ? '\0' : '&');
    if (sep) head.push_back(sep);
    return head + query + tail;
}

}  // namespace io
