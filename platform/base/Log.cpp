/*
 * Filters messages by level, masks secret values in them and hands each line to a sink or to
 * stderr. One state, built on first use, holds the level, the sink and the mutex that guards both.
 * logf checks the level before formatting, so a dropped message costs no formatting, and then goes
 * through log, which checks again under its own lock. redactSecrets and stringFormat touch no
 * shared state.
 */
#include "platform/base/Log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace base {
namespace {

struct LogState {
    std::mutex mutex;
    LogLevel level = LogLevel::Info;
    std::function<void(LogLevel, const std::string&)> sink;
    LogState() {
        // An unset variable or any other word leaves the level at Info; the match is
        // case-sensitive.
        if (const char* env = std::getenv("KORVEL_LOG_LEVEL")) {
            std::string v(env);
            if (v == "debug") level = LogLevel::Debug;
            else if (v == "warning") level = LogLevel::Warning;
            else if (v == "error") level = LogLevel::Error;
        }
    }
};

LogState& state() {
    static LogState s;
    return s;
}

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "D";
        case LogLevel::Info: return "I";
        case LogLevel::Warning: return "W";
        case LogLevel::Error: return "E";
    }
    return "?";
}

// Formats twice: the first call only measures, and does so on a copy because reading a va_list
// uses it up. For "%d" with 42, n is 2, the buffer gets 3 bytes to hold the terminating NUL, and
// the result is cut back to 2. An error or empty output gives an empty string.
std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Ignores case and takes a listed name alone or after an underscore: "user_token" has '_' at index
// 10 - 5 - 1 = 4 and matches, while "mytoken" has 'y' at index 1 and does not.
bool isSecretName(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kNames[] = {"sid", "password", "token", "access_token", "openid", "key"};
    for (const char* secret : kNames) {
        size_t len = std::strlen(secret);
        if (name == secret) return true;
        if (name.size() > len + 1 && name.compare(name.size() - len, len, secret) == 0 &&
            name[name.size() - len - 1] == '_')
            return true;
    }
    return false;
}

bool endsUnquotedValue(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || std::strchr("&,;}]#\"'<>", c) != nullptr;
}

}  // namespace

void setLogLevel(LogLevel level) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().level = level;
}

LogLevel logLevel() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().level;
}

void setLogSink(std::function<void(LogLevel, const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().sink = std::move(sink);
}

void log(LogLevel level, const std::string& message) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (level < s.level) return;
    std::string line = redactSecrets(message);
    // The sink runs with the non-recursive mutex held, so it must not call log or the level and
    // sink setters itself.
    if (s.sink) {
        s.sink(level, line);
        return;
    }
    std::fprintf(stderr, "[korvel %s] %s\n", levelName(level), line.c_str());
}

void logf(LogLevel level, const char* format, ...) {
    if (level < logLevel()) return;
    va_list args;
    va_start(args, format);
    std::string message = vformat(format, args);
    va_end(args);
    log(level, message);
}

std::string stringFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = vformat(format, args);
    va_end(args);
    return out;
}

std::string redactSecrets(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        if (!isNameChar(text[i])) {
            out += text[i++];
            continue;
        }
        size_t start = i;
        while (i < n && isNameChar(text[i])) ++i;
        out.append(text, start, i - start);
        if (!isSecretName(text.substr(start, i - start))) continue;

        // Name, optional closing quote, spaces, '=' or ':', spaces, then the value.
        size_t j = i;
        if (j < n && (text[j] == '"' || text[j] == '\'')) ++j;
        while (j < n && text[j] == ' ') ++j;
        // Without a separator this is no assignment; i still stands right after the name, so the
        // main loop copies whatever j looked past.
        if (j >= n || (text[j] != '=' && text[j] != ':')) continue;
        ++j;
        while (j < n && text[j] == ' ') ++j;
        out.append(text, i, j - i);
        i = j;
        if (i < n && (text[i] == '"' || text[i] == '\'')) {
            char quote = text[i];
            // A backslash takes the next character with it, so an escaped quote inside the value
            // does not end the mask early.
            size_t k = i + 1;
            while (k < n && text[k] != quote) k += (text[k] == '\\' && k + 1 < n) ? 2 : 1;
            // An empty value stays as it is; the main loop then copies its quotes.
            if (k > i + 1) {
                out += quote;
                out += "***";
                i = k;  // the closing quote (if any) is copied by the main loop
            }
        } else {
            size_t k = i;
            while (k < n && !endsUnquotedValue(text[k])) ++k;
            if (k > i) {
                out += "***";
                i = k;
            }
        }
    }
    return out;
}

}  // namespace base
