#pragma once
// The app's logger: levelled lines on stderr. Every line passes through redactSecrets, so a
// URL or body with a sid, password or token never reaches the log in the clear.
#include <functional>
#include <string>

namespace base {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

void log(LogLevel level, const std::string& message);
// printf-style variant.
void logf(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Lines below this level are dropped (default Info; env KORVEL_LOG_LEVEL=debug|info|warning|error).
void setLogLevel(LogLevel level);
LogLevel logLevel();
// Replaces stderr as the destination (tests capture lines); null restores stderr.
void setLogSink(std::function<void(LogLevel, const std::string&)> sink);

// Masks the values of secret parameters (sid, password, token, access_token, openid, key, and
// names ending in "_<one of these>") in query strings, form bodies and JSON text:
// "a?sid=abc&x=1" -> "a?sid=***&x=1", {"token":"abc"} -> {"token":"***"}.
std::string redactSecrets(const std::string& text);

// printf into a std::string.
std::string stringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace base
