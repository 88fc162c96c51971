#include "p2p/core/live/AgentReplyHead.h"

#include <climits>
#include <cstring>
#include <string_view>

namespace {

// ASCII only, as header names are; no locale call per character (every CDN answer is parsed).
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
    return true;
}

size_t findNoCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i)
        if (startsWithNoCase(text.substr(i), needle)) return i;
    return std::string_view::npos;
}

}  // namespace

bool ParseAgentDecimal(std::string_view text, int64_t limit, int64_t& out) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t first = i;
    int64_t value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    if (i == first) return false;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i != n) return false;
    out = value;
    return true;
}

int ParseAgentReplyHead(const char* data, size_t length, CAgentReplyHead& out) {
    out = CAgentReplyHead();
    if (!data) return -1;
    std::string_view all(data, length);
    size_t blank = all.find("\r\n\r\n");
    if (blank == std::string_view::npos) return length > kAgentMaxHeadBytes ? -1 : 0;
    if (blank + 4 > kAgentMaxHeadBytes) return -1;
    std::string_view head = all.substr(0, blank + 2);  // every line ends in "\r\n"

    size_t version = findNoCase(head, "HTTP/1.");
    if (version == std::string_view::npos) return -1;
    size_t eol = head.find("\r\n", version);
    if (eol == std::string_view::npos) return -1;
    out.statusLine.assign(head.substr(version, eol - version));
    for (char& c : out.statusLine) c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    const std::string& status = out.statusLine;
    out.success = status.find("200 ") != std::string::npos || status.find("206 ") != std::string::npos;
    bool redirectStatus = status.find(" 302 ") != std::string::npos || status.find(" 301 ") != std::string::npos ||
                          status.find(" 303 ") != std::string::npos;
    out.httpError = status.find("40") != std::string::npos || status.find("41") != std::string::npos ||
                    status.find("50") != std::string::npos;

    bool haveLocation = false;
    size_t pos = eol + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos) break;
        std::string_view line = head.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        int64_t number = 0;
        if (startsWithNoCase(name, "Content-Length") && name.size() == 14) {
            if (!ParseAgentDecimal(value, INT64_MAX, number)) return -1;
            if (out.hasContentLength && number != out.contentLength) return -1;
            out.hasContentLength = true;
            out.contentLength = number;
        } else if (startsWithNoCase(name, "Content-Range") && name.size() == 13) {
            size_t slash = value.find('/');
            if (startsWithNoCase(value, " bytes ") && slash != std::string_view::npos &&
                ParseAgentDecimal(value.substr(slash + 1), INT64_MAX, number)) {
                out.hasTotal = true;
                out.total = number;
            }
        } else if (startsWithNoCase(name, "Location") && name.size() == 8) {
            size_t first = value.find_first_not_of(" \t");
            size_t last = value.find_last_not_of(" \t");
            out.location = first == std::string_view::npos ? std::string() : std::string(value.substr(first, last - first + 1));
            haveLocation = !out.location.empty();
        } else if (startsWithNoCase(name, "Code") && name.size() == 4) {
            out.codeZero = ParseAgentDecimal(value, INT32_MAX, number) && number == 0;
        } else if (startsWithNoCase(name, "KeyFrame") && name.size() == 8) {
            if (ParseAgentDecimal(value, INT32_MAX, number)) {
                out.hasKeyFrame = true;
                out.keyFrame = int32_t(number);
            }
        } else if (name == "tt") {
            if ((out.hasTt = ParseAgentDecimal(value, INT64_MAX, number))) out.tt = number;
        } else if (name == "oft") {
            if ((out.hasOft = ParseAgentDecimal(value, INT64_MAX, number))) out.oft = number;
        } else if (name == "idx") {
            if ((out.hasIdx = ParseAgentDecimal(value, INT32_MAX, number))) out.idx = uint32_t(number);
        } else if (name == "max") {
            if ((out.hasMax = ParseAgentDecimal(value, INT32_MAX, number))) out.max = uint32_t(number);
        } else if (name == "hl") {
            if ((out.hasHl = ParseAgentDecimal(value, INT32_MAX, number))) out.hl = uint32_t(number);
        }
    }
    out.redirect = redirectStatus && haveLocation;
    if (!out.redirect) out.location.clear();
    out.headLength = blank + 4;
    return int(out.headLength);
}
