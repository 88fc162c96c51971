// The watch-history record: the watch time read from the record key, the reply's records
// newest first, and the day groups counted in calendar days of the local time zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "browse/KXHistoryController.h"
#include "browse/KXHistoryDays.h"
#include "browse/KXHistoryRoom.h"
#include "platform/base/Json.h"
#include "tests/browse/BrowseTestSupport.h"

namespace {

// The number is taken from the part before the first dash, allowing leading blanks and a plus sign
// and stopping at the first non-digit: "12ab-3" gives 12. "-5-x" has nothing before its first
// dash, so it gives 0 and not minus five. Zero is also what an empty or wordy key yields, so it
// stands for a missing time.
TEST(HistoryModelTest, WatchTimeIsTheNumberBeforeTheFirstDash) {
    const std::pair<const char*, double> cases[] = {
        {"1451606400-1001", 1451606400},
        {"1451606400", 1451606400},
        {"  +42-x-y", 42},
        {"12ab-3", 12},
        {"abc-1451606400", 0},
        {"-5-x", 0},
        {"", 0},
    };
    for (const auto& [key, time] : cases) EXPECT_EQ(KXHistoryRoom::watchTimeFromKey(key), time) << key;
}

TEST(HistoryModelTest, ReplyRecordsComeNewestFirstWithTheirKeysAndBadOnesAreSkipped) {
    Json::Value data;
    ASSERT_TRUE(base::parseJson(R"({"100-a": {"id": "r1", "title": "old"}, "300-b": {"id": "r3", "online": "12345"},
                                    "200-c": {"id": "r2"}, "400-d": "not a record"})",
                                data));
    // The result is tested before use because it has two kinds of nothing: false for a reply of
    // the wrong shape, and a true but empty list for a history without records.
    auto list = KXHistoryRoom::listFromReply(data);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0]->ID, "r3");
    EXPECT_EQ((*list)[0]->deleteKey, "300-b");
    EXPECT_EQ((*list)[0]->watchTime, 300);
    EXPECT_EQ((*list)[2]->ID, "r1");
    // What the user record keeps reads back the same, keys included.
    auto stored = KXHistoryRoom::listJson(*list);
    // Junk is put between the second and third record to show that a bad entry is dropped without
    // ending the read or shifting its neighbours.
    auto back = KXHistoryRoom::listFromStored({stored[0], stored[1], Json::Value("junk"), stored[2]});
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0]->deleteKey, "300-b");
    EXPECT_EQ(back[0]->online, "12345");
    EXPECT_EQ(back[1]->watchTime, 200);

    // An empty array passes as an empty history, while a string or an array with something in it
    // is refused, since only an object carries the record keys.
    EXPECT_TRUE(KXHistoryRoom::listFromReply(Json::Value(Json::arrayValue))->empty());
    EXPECT_FALSE(KXHistoryRoom::listFromReply(Json::Value("records")));
    Json::Value array(Json::arrayValue);
    array.append(Json::Value(Json::objectValue));
    EXPECT_FALSE(KXHistoryRoom::listFromReply(array));
}

TEST(HistoryModelTest, DaysAreCalendarDaysInLocalTime) {
    PinnedZone zone(PinnedZone::kNewYork);
    // Noon on 11 March 2024: the day before (10 March) had only 23 hours (the clock moved on).
    const std::time_t now = localTime(2024, 3, 11, 12, 0);
    // The cases sit on the edges of the groups. Today lasts until 23:59 even when that is later
    // than now, 4 March is seven days back and still in the week, and 3 March is eight and out. A
    // time one day ahead is not today and joins the week.
    struct Case {
        std::time_t watched;
        KXHistoryDays::Group group;
        const char* what;
    } cases[] = {
        {localTime(2024, 3, 11, 0, 1), KXHistoryDays::kToday, "00:01 today"},
        {localTime(2024, 3, 11, 23, 59), KXHistoryDays::kToday, "23:59 today"},
        {localTime(2024, 3, 10, 23, 59), KXHistoryDays::kWithinWeek, "23:59 yesterday"},
        {localTime(2024, 3, 10, 0, 30), KXHistoryDays::kWithinWeek, "yesterday, a 23-hour day"},
        {localTime(2024, 3, 4, 0, 0), KXHistoryDays::kWithinWeek, "seven calendar days back"},
        {localTime(2024, 3, 3, 23, 59), KXHistoryDays::kEarlier, "eight days back"},
        {localTime(2024, 3, 12, 0, 0), KXHistoryDays::kWithinWeek, "tomorrow"},
        {0, KXHistoryDays::kEarlier, "a key without a number"},
    };
    for (const auto& c : cases) EXPECT_EQ(KXHistoryDays::groupOf(double(c.watched), now), c.group) << c.what;
    // Seconds between midnights / 86400 would put yesterday in today: 23 hours.
    EXPECT_EQ(localTime(2024, 3, 11, 0, 0) - localTime(2024, 3, 10, 0, 0), 23 * 3600);
    // Numbers this large do not fit an integer time, and converting them directly is undefined in
    // C++. Both ends must give one common distance, which falls in the oldest group.
    EXPECT_EQ(KXHistoryDays::dayDistance(1e300, now), KXHistoryDays::dayDistance(-1e300, now));
    EXPECT_EQ(KXHistoryDays::groupOf(1e300, now), KXHistoryDays::kEarlier);
}

TEST(HistoryModelTest, SectionsKeepTheirOrderAndOnlyNonEmptyGroups) {
    PinnedZone zone(PinnedZone::kNewYork);
    const std::time_t now = localTime(2024, 3, 11, 12, 0);
    // The grouping reads this replaceable clock, so the result does not depend on the day the test
    // runs. It is shared by the whole process and is cleared at the end, or later tests would keep
    // the fixed time.
    KXHistoryDays::setNow([now] { return now; });
    auto record = [](const char* id, std::time_t t) {
        auto r = std::make_shared<KXHistoryRoom>();
        r->ID = id;
        r->watchTime = double(t);
        return r;
    };
    // Today's and older records alternate here: "a" and "c" belong to today, "b" and "d" are two
    // and three days back. Each group keeps the order of the input, so "c" becomes today's second
    // room, and the empty oldest group gets no section.
    std::vector<KXHistoryRoomPtr> list = {record("a", now - 60), record("b", now - 2 * 86400), record("c", now - 3600),
                                          record("d", now - 3 * 86400)};
    auto sections = KXHistoryController::sortRecordList(&list);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].sectionTitle, "今日");
    ASSERT_EQ(sections[0].rooms.size(), 2u);
    EXPECT_EQ(sections[0].rooms[1]->ID, "c");
    EXPECT_EQ(sections[1].sectionTitle, "一周内");
    EXPECT_EQ(sections[1].rooms[0]->ID, "b");
    EXPECT_TRUE(KXHistoryController::sortRecordList(nullptr).empty());
    KXHistoryDays::setNow(nullptr);
}

}  // namespace
