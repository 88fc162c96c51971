/*
 * Checks a fixed-width date text, turns it into a std::tm and writes that out through strftime.
 * format relies on parse for all validation.
 */
#include "gifts/KXLogDate.h"

#include <cctype>

namespace {
// Digits at [at, at + n) as a number; -1 when any is not a digit.
int digits(const std::string& s, size_t at, size_t n) {
    // A single bad character gives −1, which the range checks in parse then refuse.
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}
}  // namespace

// The length is tested first, so the fixed positions read below all exist.
std::optional<std::tm> KXLogDate::parse(const std::string& d) {
    // yyyy-MM-dd HH:mm:ss
    if (d.size() != 19 || d[4] != '-' || d[7] != '-' || d[10] != ' ' || d[13] != ':' || d[16] != ':') return std::nullopt;
    int year = digits(d, 0, 4), month = digits(d, 5, 2), day = digits(d, 8, 2);
    int hour = digits(d, 11, 2), minute = digits(d, 14, 2), second = digits(d, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return std::nullopt;
    }
    // The month is already known to be 1 to 12 here, so it can index the table. February gains a
    // day in 2000 and 2024, not in 1900.
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets the C library work out daylight saving if the value goes to mktime.
    tm.tm_isdst = -1;
    return tm;
}

std::optional<std::string> KXLogDate::format(const std::string& dateline, const char* format) {
    auto tm = parse(dateline);
    if (!tm) return std::nullopt;
    char buf[64];
    size_t n = std::strftime(buf, sizeof buf, format, &*tm);
    // strftime returns 0 when the text does not fit the buffer, which gives an empty string.
    return std::string(buf, n);
}
