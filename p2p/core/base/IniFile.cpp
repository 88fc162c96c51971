#include "p2p/core/base/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "p2p/core/base/tamm_log.h"

namespace {

constexpr size_t kLineLimit = 1023;
constexpr size_t kMaxFileSize = 1 << 20;  // the engine's own file is a few lines

const char* baseName(const char* file) {
    const char* slash = strrchr(file, '/');
    return slash ? slash + 1 : file;
}

std::string trimLeft(const std::string& s, const char* set) {
    size_t i = s.find_first_not_of(set);
    return i == std::string::npos ? std::string() : s.substr(i);
}

std::string trimRight(const std::string& s, const char* set) {
    size_t i = s.find_last_not_of(set);
    return i == std::string::npos ? std::string() : s.substr(0, i + 1);
}

// "[name]" -> name (the caller has checked the '[').
std::string sectionName(const std::string& line) {
    return trimRight(trimLeft(line.substr(1), " \t"), " ]\t\r\n");
}

std::string keyOf(const std::string& line, size_t eq) { return trimRight(trimLeft(line.substr(0, eq), " \t"), " \t"); }

// A line as both sides examine it: its first 1023 characters without leading blanks and tabs.
std::string examined(const std::string& text, size_t start, size_t end) {
    std::string line = text.substr(start, std::min(end - start, kLineLimit));
    return trimLeft(line, " \t");
}

bool hasLineBreak(const char* s) { return s && strpbrk(s, "\r\n") != nullptr; }

enum class ReadStatus { Found, Missing, Unreadable };

ReadStatus readValue(const char* section, const char* key, const char* path, std::string* value) {
    FILE* f = path ? fopen(path, "r") : nullptr;
    if (!f) {
        TammWriteLog(0, "%s(%d)-%s: fopen error %s %d\n", baseName(__FILE__), __LINE__, "TammGetPrivateProfileString",
                     path ? path : "", errno);
        return ReadStatus::Unreadable;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    bool ok = true;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        text.append(chunk, n);
        if (text.size() > kMaxFileSize) {
            ok = false;
            break;
        }
    }
    fclose(f);
    if (!ok) return ReadStatus::Unreadable;
    return IniFindValue(text, section, key, value) ? ReadStatus::Found : ReadStatus::Missing;
}

int copyOut(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace

bool IniFindValue(const std::string& text, const char* section, const char* key, std::string* value) {
    if (!section || !key) return false;
    bool inSection = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = examined(text, start, end);
        start = end + 1;
        size_t eq = line.find('=');
        if (!inSection) {
            if (!line.empty() && line[0] == '[' && sectionName(line) == section) inSection = true;
            continue;
        }
        if (eq == std::string::npos) {
            if (!line.empty() && line[0] == '[') return false;
            continue;
        }
        if (keyOf(line, eq) != key) continue;
        size_t next = line.find('=', eq + 1);
        std::string raw = line.substr(eq + 1, next == std::string::npos ? std::string::npos : next - eq - 1);
        if (value) *value = trimRight(trimLeft(raw, " \t"), " ;,\t\n\r");
        return true;
    }
    return false;
}

std::string IniApplyWrite(const std::string& text, const char* section, const char* key, const char* value) {
    if (!section || !key || !value) return text;
    std::string entry = std::string(key) + "=" + value + "\n";
    bool inSection = false;
    size_t insertAt = std::string::npos;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        size_t lineEnd = end == std::string::npos ? text.size() : end + 1;
        size_t lineStart = start;
        std::string line = examined(text, start, end == std::string::npos ? text.size() : end);
        start = lineEnd;
        size_t comment = line.find("//");
        if (comment != std::string::npos) line.resize(comment);
        if (line.empty()) continue;
        // Lines with escapes other than "\x" are left alone.
        bool escaped = false;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && (i + 1 >= line.size() || (line[i + 1] != 'x' && line[i + 1] != 'X'))) {
                escaped = true;
                break;
            }
        }
        if (escaped) continue;
        size_t eq = line.find('=');
        if (!inSection) {
            if (line[0] == '[' && strcasecmp(sectionName(line).c_str(), section) == 0) inSection = true;
            continue;
        }
        if (eq == std::string::npos) {
            if (line[0] == '[') {
                insertAt = lineStart;
                break;
            }
            continue;
        }
        if (strcasecmp(keyOf(line, eq).c_str(), key) == 0)
            return text.substr(0, lineStart) + entry + text.substr(lineEnd);
    }
    // A last line without its line end must not swallow what follows.
    auto joinAt = [&](size_t at, const std::string& added) {
        std::string before = text.substr(0, at);
        if (!before.empty() && before.back() != '\n') before += '\n';
        return before + added + text.substr(at);
    };
    if (inSection) return joinAt(insertAt == std::string::npos ? text.size() : insertAt, entry);
    return joinAt(text.size(), "[" + std::string(section) + "]\n" + entry);
}

int TammGetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buffer,
                                int size, const char* path) {
    std::string value;
    switch (readValue(section, key, path, &value)) {
        case ReadStatus::Found:
            return copyOut(value, buffer, size);
        case ReadStatus::Missing:
            if (defaultText) copyOut(defaultText, buffer, size);
            return 0;
        case ReadStatus::Unreadable:
            break;
    }
    return 0;
}

int TammGetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    std::string value;
    if (readValue(section, key, path, &value) != ReadStatus::Found) return defaultValue;
    return atoi(value.c_str());
}

int TammWritePrivateProfileString(const char* section, const char* key, const char* value, const char* path) {
    // A line break in any part would forge other entries.
    if (!section || !key || !value || !path || !*key || hasLineBreak(section) || hasLineBreak(key) ||
        hasLineBreak(value))
        return 0;
    std::string text;
    mode_t mode = 0600;  // the file holds the device's peer id
    FILE* in = fopen(path, "r");
    if (in) {
        struct stat st{};
        if (fstat(fileno(in), &st) == 0) mode = st.st_mode & 07777;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) {
            text.append(chunk, n);
            if (text.size() > kMaxFileSize) break;
        }
        bool failed = ferror(in) != 0;
        fclose(in);
        if (failed || text.size() > kMaxFileSize) {
            TammWriteLog(1, "%s(%d)-%s: fopen %s error %d\n", baseName(__FILE__), __LINE__,
                         "TammWritePrivateProfileString", path, EFBIG);
            return 0;
        }
    } else if (errno != ENOENT) {
        TammWriteLog(1, "%s(%d)-%s: fopen %s error %d\n", baseName(__FILE__), __LINE__, "TammWritePrivateProfileString",
                     path, errno);
        return 0;
    }

    std::string updated = IniApplyWrite(text, section, key, value);
    // Written beside the file and renamed over it, so a crash never leaves half a file.
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        TammWriteLog(1, "%s(%d)-%s: fopen %s error %d\n", baseName(__FILE__), __LINE__, "TammWritePrivateProfileString",
                     path, errno);
        return 0;
    }
    fchmod(fd, mode);
    bool ok = write(fd, updated.data(), updated.size()) == static_cast<ssize_t>(updated.size());
    if (close(fd) != 0) ok = false;
    if (!ok || rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        return 0;
    }
    return 1;
}

void TammTrimLeft(char* text, const char* set) {
    if (!text || !set) return;
    size_t skip = strspn(text, set);
    if (skip) memmove(text, text + skip, strlen(text + skip) + 1);
}

void TammTrimRight(char* text, const char* set) {
    if (!text || !set) return;
    size_t n = strlen(text);
    while (n > 0 && strchr(set, text[n - 1]) && text[n - 1] != '\0') text[--n] = '\0';
}

CIniFile::CIniFile(const char* path) { SetPath(path); }

void CIniFile::SetPath(const char* path) {
    if (path) m_path = path;
}

int CIniFile::GetString(const char* section, const char* key, char* buffer, int size) {
    return TammGetPrivateProfileString(section, key, "", buffer, size, m_path.c_str());
}

int CIniFile::GetInt(const char* section, const char* key, int defaultValue) {
    return TammGetPrivateProfileInt(section, key, defaultValue, m_path.c_str());
}

bool CIniFile::WriteString(const char* section, const char* key, const char* value) {
    return TammWritePrivateProfileString(section, key, value, m_path.c_str()) != 0;
}
