#include "app/store/KXDBManager.h"
#include "room/KXLiveRouteTool.h"
#include "tests/room/RoomTestSupport.h"

namespace {

class LiveRouteToolTest : public RoomTest {};

TEST_F(LiveRouteToolTest, RememberedForLessThanTwelveHours) {
    EXPECT_FALSE(KXLiveRouteTool::getRouteQuality());
    KXLiveRouteTool::putRoute(2, 1);

    clock().advance(43199 * 1000);
    auto choice = KXLiveRouteTool::getRouteQuality();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->selectedRoute, 2);
    EXPECT_EQ(choice->selectedQuality, 1);

    clock().advance(1000);  // 43 200 s
    EXPECT_FALSE(KXLiveRouteTool::getRouteQuality());

    // A new choice starts a new period.
    KXLiveRouteTool::putRoute(0, 2);
    ASSERT_TRUE(KXLiveRouteTool::getRouteQuality());
    EXPECT_EQ(KXLiveRouteTool::getRouteQuality()->selectedQuality, 2);
}

TEST_F(LiveRouteToolTest, DamagedOrFutureRecordsAreIgnored) {
    auto& db = KXDBManager::sharedKXDBManager();
    Json::Value record(Json::objectValue);
    record["selectedRoute"] = 1;
    record["selectedQuality"] = 1;
    record["time"] = "soon";
    db.putObject(KXLiveRouteTool::kTable, KXLiveRouteTool::kKey, record);
    EXPECT_FALSE(KXLiveRouteTool::getRouteQuality());

    record["time"] = Json::Int64(KXLiveRouteTool::nowMs() + 60'000);  // the clock went back
    db.putObject(KXLiveRouteTool::kTable, KXLiveRouteTool::kKey, record);
    EXPECT_FALSE(KXLiveRouteTool::getRouteQuality());
}

}  // namespace
