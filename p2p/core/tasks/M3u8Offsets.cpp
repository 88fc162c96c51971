#include "p2p/core/tasks/M3u8Offsets.h"

#include <cctype>
#include <cstdio>
#include <cstring>

bool IsM3u8SegmentLine(const std::string& line) {
    if (line.empty()) return false;
    char c = line[0];
    return c != '#' && c != '\n' && c != ' ' && c != '\t' && c != '\0';
}

std::string M3u8SegmentName(const std::string& line) { return line.substr(0, line.find('?')); }

int M3u8FindSegment(const std::vector<std::string>& lines, const std::string& name) {
    const std::string bare = M3u8SegmentName(name);
    for (size_t i = 0; i < lines.size(); ++i)
        if (M3u8SegmentName(lines[i]) == bare) return int(i);
    if (bare.empty() || bare.find('/') != std::string::npos) return -1;
    int found = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = M3u8SegmentName(lines[i]);
        const size_t slash = line.rfind('/');
        if (slash == std::string::npos || line.compare(slash + 1, std::string::npos, bare) != 0) continue;
        if (found >= 0) return -1;
        found = int(i);
    }
    return found;
}

namespace {
// Lines of the text without their line feeds.
template <typename Fn>
void ForEachLine(const char* text, size_t length, Fn fn) {
    size_t pos = 0;
    while (pos < length) {
        const void* lf = std::memchr(text + pos, '\n', length - pos);
        size_t end = lf ? size_t(static_cast<const char*>(lf) - text) : length;
        if (!fn(std::string(text + pos, end - pos))) return;
        pos = lf ? end + 1 : length;
    }
}

bool UriAllowed(const std::string& uri) {
    // A scheme is what comes before a ':' that precedes every '/', '?' and '#'.
    size_t colon = uri.find(':');
    size_t stop = uri.find_first_of("/?#");
    if (colon == std::string::npos || (stop != std::string::npos && stop < colon)) return true;
    std::string scheme = uri.substr(0, colon);
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    return (scheme == "http" || scheme == "https") && uri.compare(colon, 3, "://") == 0;
}
}  // namespace

bool M3u8UrisAllowed(const char* text, size_t length) {
    if (!text) return false;
    bool ok = true;
    ForEachLine(text, length, [&](std::string line) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (unsigned char c : line)
            if (c < 0x20 && c != '\t') return ok = false;
        if (IsM3u8SegmentLine(line)) return ok = UriAllowed(line);
        if (line[0] == '#') {
            for (size_t at = line.find("URI=\""); at != std::string::npos; at = line.find("URI=\"", at + 5)) {
                size_t close = line.find('"', at + 5);
                if (close == std::string::npos || !UriAllowed(line.substr(at + 5, close - at - 5))) return ok = false;
            }
        }
        return true;
    });
    return ok;
}

std::string M3u8WithOffsets(const char* text, size_t length, const std::vector<std::string>& names,
                            const std::vector<int64_t>& ends) {
    if (!text || names.empty() || names.size() != ends.size()) return std::string();
    std::string out;
    size_t j = 0;
    bool ok = true;
    ForEachLine(text, length, [&](const std::string& line) {
        if (IsM3u8SegmentLine(line)) {
            if (j >= names.size() || M3u8SegmentName(line) != M3u8SegmentName(names[j])) return ok = false;
            long long start = j == 0 ? 0 : (long long)ends[j - 1] + 1;
            char a[32], b[32];
            int na = snprintf(a, sizeof a, "#nxstart=%lld\n", start);
            int nb = snprintf(b, sizeof b, "#nxend=%lld\n", (long long)ends[j]);
            if (na < 0 || nb < 0 || na >= int(sizeof a) || nb >= int(sizeof b)) return ok = false;
            out.append(a, size_t(na)).append(b, size_t(nb));
            ++j;
        }
        out += line;
        out += '\n';
        return true;
    });
    if (!ok || j != names.size()) return std::string();
    return out;
}
