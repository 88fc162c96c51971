#include "p2p/core/base/tamm_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "p2p/core/base/tamm_file.h"

namespace {

constexpr size_t kLineSize = 102400;

std::atomic<bool> g_enabled{false};
std::atomic<int> g_minLevel{0};
std::atomic<unsigned short> g_mode{2};

// Guards the INI root and the one log file: it is opened once, by whichever thread writes first.
std::mutex& fileMutex() {
    static std::mutex m;
    return m;
}
std::string g_iniRoot;
FILE* g_logFile = nullptr;

bool isSecretName(std::string name) {
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    static const char* const kParts[] = {"key", "sign", "token", "secret", "auth", "pass", "pwd"};
    for (const char* part : kParts)
        if (name.find(part) != std::string::npos) return true;
    return name == "sid" || name == "ssid" || name == "k";
}

bool endsValue(char c) {
    return c == '&' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
           isspace(static_cast<unsigned char>(c));
}

FILE* openLogFileLocked() {
    if (g_iniRoot.empty()) return nullptr;
    std::string dir = g_iniRoot;
    if (dir.back() != '/') dir += '/';
    dir += "log/";
    TammMkdir(dir.c_str(), 0700);
    char stamp[32] = {0};
    TammFormatLocalTime(stamp, 1);
    std::string path = dir + stamp + ".txt";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "a");
    if (!f) close(fd);
    return f;
}

}  // namespace

void TammEnableLog(bool enabled) { g_enabled.store(enabled); }
bool TammIsLogEnabled() { return g_enabled.load(); }
void TammSetLogLevel(int level) { g_minLevel.store(level); }
void TammSetLogMode(unsigned short mode) { g_mode.store(mode); }
unsigned short TammGetLogMode() { return g_mode.load(); }

void TammSetIniRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(fileMutex());
    g_iniRoot = root;
}

std::string TammGetIniRoot() {
    std::lock_guard<std::mutex> lock(fileMutex());
    return g_iniRoot;
}

void TammCloseLog() {
    std::lock_guard<std::mutex> lock(fileMutex());
    if (g_logFile) {
        fclose(g_logFile);
        g_logFile = nullptr;
    }
}

void TammLogLevelWord(int level, char* buffer) {
    static const char* const kWords[] = {"INFO ", "FAIL ", "STOP ", "SERIOUS ", "ERROR1 ", "INEED "};
    if (!buffer) return;
    buffer[0] = '\0';
    if (level >= 0 && level <= 5) strcpy(buffer, kWords[level]);
}

void TammFormatLocalTime(char* buffer, int form) {
    if (!buffer || (form != 0 && form != 1)) return;
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const char* fmt = form == 0 ? "%04d-%02d-%02d %02d:%02d:%02d " : "%04d-%02d-%02d-%02d-%02d-%02d";
    snprintf(buffer, 21, fmt, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec);
}

void TammMaskSecrets(std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '?' && c != '&') {
            ++i;
            continue;
        }
        size_t nameStart = i + 1;
        size_t eq = nameStart;
        while (eq < text.size() && text[eq] != '=' && !endsValue(text[eq])) ++eq;
        if (eq >= text.size() || text[eq] != '=' || eq == nameStart) {
            i = nameStart;
            continue;
        }
        size_t valueStart = eq + 1;
        size_t valueEnd = valueStart;
        while (valueEnd < text.size() && !endsValue(text[valueEnd])) ++valueEnd;
        if (valueEnd > valueStart && isSecretName(text.substr(nameStart, eq - nameStart))) {
            text.replace(valueStart, valueEnd - valueStart, "***");
            valueEnd = valueStart + 3;
        }
        i = valueEnd;
    }
}

void TammWriteLog(int level, const char* format, ...) {
    if (!g_enabled.load(std::memory_order_relaxed) || level < g_minLevel.load(std::memory_order_relaxed))
        return;
    if (!format) return;
    // Opening the log file may log (a failed folder creation); that line is dropped, not looped.
    thread_local bool inside = false;
    if (inside) return;
    struct Reentry {
        Reentry() { inside = true; }
        ~Reentry() { inside = false; }
    } reentry;
    std::string line(kLineSize, '\0');
    char word[16];
    TammLogLevelWord(level, word);
    char stamp[32] = {0};
    TammFormatLocalTime(stamp, 0);
    int head = snprintf(&line[0], kLineSize, "%s%s", word, stamp);
    if (head < 0) return;
    va_list args;
    va_start(args, format);
    int body = vsnprintf(&line[head], kLineSize - head, format, args);
    va_end(args);
    if (body < 0) body = 0;
    size_t length = std::min(kLineSize - 1, static_cast<size_t>(head) + static_cast<size_t>(body));
    line.resize(length);
    TammMaskSecrets(line);

    unsigned short mode = g_mode.load(std::memory_order_relaxed);
    if (mode == 1 || mode == 2) {
        fwrite(line.data(), 1, line.size(), stdout);
    }
    if (mode >= 2) {
        std::lock_guard<std::mutex> lock(fileMutex());
        if (!g_logFile) g_logFile = openLogFileLocked();
        if (g_logFile) fwrite(line.data(), 1, line.size(), g_logFile);
    }
}
