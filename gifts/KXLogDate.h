#pragma once
// The time of a wallet log entry: "dateline" in the form "yyyy-MM-dd HH:mm:ss" (local time),
// read strictly; an empty or malformed text has no date.
#include <ctime>
#include <optional>
#include <string>

struct KXLogDate {
    static std::optional<std::tm> parse(const std::string& dateline);
    // The date written with a strftime format; nothing when the dateline has none.
    static std::optional<std::string> format(const std::string& dateline, const char* format);
    static std::optional<std::string> yearMonthDay(const std::string& dateline) { return format(dateline, "%Y-%m-%d"); }
    static std::optional<std::string> time(const std::string& dateline) { return format(dateline, "%H:%M:%S"); }
};
