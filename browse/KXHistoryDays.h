#pragma once
// How the watch history is grouped: by calendar days in local time between the day a room
// was watched and today (either way round), as today, within a week (1 to 7 days) and
// earlier. The history page and its popup share the rule.
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

#include "browse/KXHistoryRoom.h"

class KXHistoryDays {
public:
    enum Group { kToday = 0, kWithinWeek = 1, kEarlier = 2 };

    // Whole calendar days between the local dates of the two moments (absolute); a moment
    // the calendar cannot place counts as far away.
    static int64_t dayDistance(double watchTime, std::time_t now);
    static Group groupOf(double watchTime, std::time_t now);
    // The records split into the three groups, each in list order.
    static std::array<std::vector<KXHistoryRoomPtr>, 3> split(const std::vector<KXHistoryRoomPtr>& list);

    // The clock the grouping reads (tests set one; null restores the system's).
    static void setNow(std::function<std::time_t()> now);
    static std::time_t now();
};
