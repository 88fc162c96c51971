#include "p2p/core/live/HttpRequestHead.h"

#include <cctype>

#include "p2p/core/base/tamm_string.h"

namespace {

const char kLivePrefix[] = "/nxlive/";
const char kTaskPrefix[] = "/nxhttpagent/";

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string Trim(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return text.substr(b, e - b);
}

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

bool ContainsNoCase(const std::string& text, const char* word) {
    std::string lower;
    lower.reserve(text.size());
    for (char c : text) lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
    return lower.find(word) != std::string::npos;
}

// Reads 40 hex digits at `text`; the rest of the path (an extension, a query) is ignored.
bool ReadHash(const std::string& path, size_t at, HASH& out) {
    if (path.size() < at + 40) return false;
    for (size_t i = at; i < at + 40; ++i)
        if (!IsHex(path[i])) return false;
    HexToHash(path.c_str() + at, out);
    return true;
}

// The name is handed to the task side, which may map it to stored files.
bool SafeItemName(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '\\') return false;
    }
    return true;
}

bool ReadDecimal(const std::string& text, size_t& at, uint64_t& out) {
    size_t start = at;
    uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        uint64_t digit = uint64_t(text[at] - '0');
        if (value > (kHttpMaxRangeOffset - digit) / 10) return false;
        value = value * 10 + digit;
        ++at;
    }
    if (at == start) return false;
    out = value;
    return true;
}

}  // namespace

bool ParseHttpByteRange(const std::string& raw, uint64_t& start, bool& hasEnd, uint64_t& end) {
    std::string value = Trim(raw);
    if (value.size() < 6 || !EqualsNoCase(value.substr(0, 6), "bytes=")) return false;
    size_t at = 6;
    uint64_t a = 0, b = 0;
    if (!ReadDecimal(value, at, a)) return false;
    if (at >= value.size() || value[at] != '-') return false;
    ++at;
    bool withEnd = false;
    if (at < value.size()) {
        if (!ReadDecimal(value, at, b)) return false;
        withEnd = true;
    }
    if (at != value.size()) return false;
    if (withEnd && b < a) return false;
    start = a;
    hasEnd = withEnd;
    end = withEnd ? b : 0;
    return true;
}

HttpRequestHead ParseHttpRequestHead(const std::string& head) {
    HttpRequestHead out;
    size_t at = 0;
    while (head.compare(at, 2, "\r\n") == 0) at += 2;  // stray line ends before a request
    size_t lineEnd = head.find("\r\n", at);
    std::string requestLine = head.substr(at, lineEnd == std::string::npos ? std::string::npos : lineEnd - at);
    if (requestLine.compare(0, 4, "GET ") == 0) {
        size_t space = requestLine.find(' ', 4);
        if (space != std::string::npos && space > 4) out.path = requestLine.substr(4, space - 4);
    }

    size_t prefix = out.path.find(kTaskPrefix);
    if (prefix != std::string::npos) {
        out.kind = HttpRequestHead::kTask;
        out.hashOk = ReadHash(out.path, prefix + sizeof kTaskPrefix - 1, out.hash);
        std::string bare = out.path.substr(0, out.path.find_first_of("?#"));
        out.itemName = bare.substr(bare.rfind('/') + 1);
        out.itemNameOk = SafeItemName(out.itemName);
    } else if ((prefix = out.path.find(kLivePrefix)) != std::string::npos) {
        out.kind = HttpRequestHead::kLive;
        out.hashOk = ReadHash(out.path, prefix + sizeof kLivePrefix - 1, out.hash);
    }
    if (!out.hashOk) out.hash.Clear();

    // Header lines; the first Range counts, a line without a colon is skipped.
    bool rangeSeen = false;
    size_t lineStart = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (lineStart < head.size()) {
        size_t e = head.find("\r\n", lineStart);
        std::string line = head.substr(lineStart, e == std::string::npos ? std::string::npos : e - lineStart);
        lineStart = e == std::string::npos ? head.size() : e + 2;
        if (line.empty()) break;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = Trim(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        if (EqualsNoCase(name, "range") && !rangeSeen) {
            rangeSeen = true;
            out.range = ParseHttpByteRange(value, out.rangeStart, out.rangeHasEnd, out.rangeEnd)
                            ? HttpRequestHead::kRange
                            : HttpRequestHead::kBadRange;
        } else if (EqualsNoCase(name, "connection") && ContainsNoCase(value, "keep-alive")) {
            out.keepAlive = true;
        }
    }
    return out;
}
