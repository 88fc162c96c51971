// FFmpeg's log, routed into the app's log at the engine's chosen level.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/base/Log.h"
#include "platform/media/Player.h"

extern "C" {
#include <libavutil/log.h>
}

namespace media {
namespace {

std::atomic<int> g_level{AV_LOG_ERROR};
std::atomic<bool> g_report{false};

int toAvLevel(PlayerLogLevel level) {
    switch (level) {
        case PlayerLogLevel::Verbose: return AV_LOG_VERBOSE;
        case PlayerLogLevel::Debug: return AV_LOG_DEBUG;
        case PlayerLogLevel::Info: return AV_LOG_INFO;
        case PlayerLogLevel::Warn: return AV_LOG_WARNING;
        case PlayerLogLevel::Error: return AV_LOG_ERROR;
        case PlayerLogLevel::Fatal: return AV_LOG_FATAL;
        case PlayerLogLevel::Silent: return AV_LOG_QUIET;
        case PlayerLogLevel::Unknown:
        case PlayerLogLevel::Default: break;
    }
    return AV_LOG_INFO;
}

void forward(void* avcl, int level, const char* format, va_list args) {
    if (!g_report.load() || level > g_level.load()) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return;
    const base::LogLevel app = level <= AV_LOG_ERROR     ? base::LogLevel::Error
                               : level <= AV_LOG_WARNING ? base::LogLevel::Warning
                               : level <= AV_LOG_INFO    ? base::LogLevel::Info
                                                         : base::LogLevel::Debug;
    base::log(app, "ffmpeg: " + text);
}

}  // namespace

void installMediaLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(&forward); });
}

void Player::setLogLevel(PlayerLogLevel level) {
    installMediaLog();
    g_level = toAvLevel(level);
    av_log_set_level(g_level.load());
}

void Player::setLogReport(bool on) {
    installMediaLog();
    g_report = on;
}

}  // namespace media
