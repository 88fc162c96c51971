/*
 * Sorts watch records into day groups by local calendar date. Each moment is turned into a day
 * number, two day numbers are subtracted, and the distance picks the group, so the hour of the day
 * plays no part. The current moment comes from a replaceable source that falls back to the system
 * clock.
 */
#include "browse/KXHistoryDays.h"

#include <cmath>
#include <limits>

namespace {

// Held in a function-local static, so it exists from the first call on. While it is empty, now()
// uses std::time.
std::function<std::time_t()>& nowSource() {
    static std::function<std::time_t()> now;
    return now;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Rounds towards minus infinity, so years before 0 still get a year-of-era from 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March, which puts the leap day last in the year. 1970-01-01 becomes year
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool localDay(double seconds, int64_t& day) {
    // Converting NaN, an infinity or a value beyond time_t's range to an integer is undefined, so
    // such times are refused before the cast.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return false;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return false;
    day = daysFromCivil(int64_t(local.tm_year) + 1900, unsigned(local.tm_mon + 1), unsigned(local.tm_mday));
    return true;
}

}  // namespace

int64_t KXHistoryDays::dayDistance(double watchTime, std::time_t now) {
    // Counted on the calendar, not as seconds between midnights / 86400: a day with a clock
    // change is 23 or 25 hours long and must still count as one.
    int64_t watched = 0, today = 0;
    // The maximum distance makes groupOf answer kEarlier for a time that has no local date.
    if (!localDay(watchTime, watched) || !localDay(double(now), today)) return std::numeric_limits<int64_t>::max();
    int64_t d = watched - today;
    return d < 0 ? -d : d;
}

KXHistoryDays::Group KXHistoryDays::groupOf(double watchTime, std::time_t now) {
    int64_t d = dayDistance(watchTime, now);
    if (d == 0) return kToday;
    if (d <= 7) return kWithinWeek;
    return kEarlier;
}

std::array<std::vector<KXHistoryRoomPtr>, 3> KXHistoryDays::split(const std::vector<KXHistoryRoomPtr>& list) {
    std::array<std::vector<KXHistoryRoomPtr>, 3> groups;
    // Read once, so a midnight passing during the loop cannot split records by two different days.
    const std::time_t today = now();
    for (const auto& record : list) {
        if (record) groups[groupOf(record->watchTime, today)].push_back(record);
    }
    return groups;
}

void KXHistoryDays::setNow(std::function<std::time_t()> now) { nowSource() = std::move(now); }

std::time_t KXHistoryDays::now() { return nowSource() ? nowSource()() : std::time(nullptr); }
