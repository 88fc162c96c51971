// The subscriptions page against the stand-in's followed rooms: live ones first as room
// tiles, the others as avatar tiles, the tile kind following the section's place.
#include "app/ui/KXNotifications.h"
#include "app/ui/KXStateView.h"
#include "browse/KXRoomBaseReusableView.h"
#include "browse/KXSubscibeAnchorCell.h"
#include "browse/KXSubscibeController.h"
#include "browse/KXSubscibeRoomCell.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Screen.h"
#include "tests/browse/BrowseTestSupport.h"

namespace {

const std::string kFollows = "api/user/follow.listall";

class SubscriptionsPageTest : public BrowseTest {
protected:
    // Builds a server list from pairs of id and status. The room id equals the id, and each room
    // has 12345 followers, so a test changes just the fields it cares about.
    static Json::Value followed(const std::vector<std::pair<std::string, int>>& rooms) {
        Json::Value list(Json::arrayValue);
        for (const auto& [id, status] : rooms) {
            Json::Value r;
            r["id"] = id;
            r["roomId"] = id;
            r["nickname"] = "anchor " + id;
            r["status"] = status;
            r["follows"] = "12345";
            list.append(r);
        }
        return list;
    }
    // Writes each section as one line, its title and then its room ids in order, as in "正在直播: a
    // c", so grouping and order are compared in one step.
    static std::vector<std::string> titles(const std::vector<KXRoomSectionBaseModel>& sections) {
        std::vector<std::string> out;
        for (const auto& s : sections) {
            std::string line = s.sectionTitle + ":";
            for (const auto& r : s.rooms) line += " " + r->ID;
            out.push_back(line);
        }
        return out;
    }
    // The tile sizes checked below, 210 by 160 and 76 by 120, are for a page of this height.
    std::shared_ptr<KXSubscibeController> showPage() {
        return show(KXSubscibeController::initWithHeight(ui::Screen::main().shortSide() - 250));
    }
};

// Status 4 goes to the live section and 0 and 1 to the other, so 1 is not live here although the
// search cell calls it live. Rooms keep the server's order within a section, and a section without
// rooms is left out.
TEST_F(SubscriptionsPageTest, FollowedRoomsSplitByLiveState) {
    struct Case {
        std::vector<std::pair<std::string, int>> rooms;
        std::vector<std::string> sections;
    } cases[] = {
        {{{"a", 4}, {"b", 0}, {"c", 4}}, {"正在直播: a c", "未开播: b"}},
        {{{"a", 0}, {"b", 1}}, {"未开播: a b"}},
        {{{"a", 4}}, {"正在直播: a"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        auto list = KXRoomItem::listFromJson(followed(c.rooms));
        EXPECT_EQ(titles(KXSubscibeController::sortFollowList(&list)), c.sections);
    }
    // No list at all gives no sections, the same as an empty one.
    EXPECT_TRUE(KXSubscibeController::sortFollowList(nullptr).empty());
    Json::Value one;
    one["follows"] = "12345";
    // From ten thousand on, the number is shown in 万 with one decimal: 12345 becomes 1.2万. The 320
    // followers in the page test stay as they are.
    EXPECT_EQ(KXSubscibeAnchorCell::followText(*KXRoomItem::fromJson(one)), "1.2万人订阅");
}

TEST_F(SubscriptionsPageTest, PageShowsTheServersListInTwoKindsOfTilesAndOpensRooms) {
    auto user = signIn();
    auto page = showPage();  // the stand-in's list: two live rooms, two resting
    ASSERT_TRUE(waitForRequests(kFollows, 1));
    EXPECT_EQ(titles(page->dataes()), (std::vector<std::string>{"正在直播: 1001 1003", "未开播: 1002 1004"}));
    // The user keeps the server's list with all four rooms, not the two sections made from it.
    ASSERT_EQ(user->followLists.size(), 4u);  // kept with the user
    EXPECT_TRUE(page->noneBg()->isHidden());
    auto cv = page->collectionView();
    // Item 1 of section 0 is room 1003, the second live one.
    auto live = std::dynamic_pointer_cast<KXSubscibeRoomCell>(cv->cellForItem(ui::IndexPath::forItem(1, 0)));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->frame().size, (ui::Size{210, 160}));
    EXPECT_EQ(live->roomTitleLabel()->text(), "周末开黑");
    EXPECT_EQ(live->audienceNumLabel()->text(), "8.6万");
    // Item 0 of section 1 is room 1002, a resting one drawn as the smaller avatar tile.
    auto resting = std::dynamic_pointer_cast<KXSubscibeAnchorCell>(cv->cellForItem(ui::IndexPath::forItem(0, 1)));
    ASSERT_TRUE(resting);
    EXPECT_EQ(resting->frame().size, (ui::Size{76, 120}));
    EXPECT_EQ(resting->nickName->text(), "anchor2");
    EXPECT_EQ(resting->followNum->text(), "320人订阅");
    // Asks the page itself for the header instead of looking it up among the views on screen.
    auto header = std::dynamic_pointer_cast<KXRoomBaseReusableView>(
        page->viewForSupplementaryElement(*cv, ui::kSectionHeader, ui::IndexPath::forItem(0, 1)));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->titleLabel->text(), "未开播");
    ASSERT_TRUE(ui::test::tap(resting));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].roomId, "1002");
    EXPECT_EQ(events.back(), (std::pair<std::string, std::string>{"goto_liveroom", "订阅主播"}));

    // No live room: the resting ones come first, drawn as room tiles; a blank room id opens nothing.
    Json::Value list = followed({{"x", 0}, {"y", 0}});
    // Three spaces, not an empty text, so the check before opening has to look past blanks.
    list[1]["roomId"] = "   ";
    api().setData(kFollows, list);
    page->reloadHistoryData();
    ASSERT_TRUE(waitForRequests(kFollows, 2));
    EXPECT_EQ(titles(page->dataes()), (std::vector<std::string>{"未开播: x y"}));
    // The same resting state that gave an avatar tile in section 1 gives a room tile in section 0;
    // the section's index picks the cell class and its size.
    auto first = std::dynamic_pointer_cast<KXSubscibeRoomCell>(cv->cellForItem(ui::IndexPath::forItem(1, 0)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frame().size, (ui::Size{210, 160}));
    ASSERT_TRUE(ui::test::tap(first));
    // Still the one opening from before; the tap on the blank room added none.
    EXPECT_EQ(opened.size(), 1u);

    // An empty list: the empty picture; an error: the message and an empty page, the user's
    // stored list untouched.
    api().setData(kFollows, Json::Value(Json::arrayValue));
    page->reloadHistoryData();
    ASSERT_TRUE(waitForRequests(kFollows, 3));
    EXPECT_TRUE(page->dataes().empty());
    EXPECT_FALSE(page->noneBg()->isHidden());
    // A value the server did not send. The next good reply has to replace it with "z", and the
    // error after that must leave "z" in place, which the last check reads.
    user->followLists = followed({{"kept", 4}});
    api().setData(kFollows, followed({{"z", 4}}));
    page->reloadHistoryData();
    ASSERT_TRUE(waitForRequests(kFollows, 4));
    api().setError(kFollows, 9, "请重新登录");
    page->reloadHistoryData();
    ASSERT_TRUE(waitForRequests(kFollows, 5));
    ui::test::runUntilIdle();
    auto overlays = ui::ProgressHUD::overlaysFor(page->view().get());
    ASSERT_FALSE(overlays.empty());
    EXPECT_EQ(overlays.back()->text(), "请重新登录");
    // The error clears the page even though the user still holds a list; the stored one is not
    // shown in its stead.
    EXPECT_TRUE(page->dataes().empty());
    EXPECT_FALSE(page->noneBg()->isHidden());
    EXPECT_EQ(user->followLists, followed({{"z", 4}}));
}

// Drives the page by the sign-in and sign-out notifications alone; the test itself calls no
// reload.
TEST_F(SubscriptionsPageTest, SignedOutShowsTheEmptyPictureAndSignInLoads) {
    auto page = showPage();
    settle();
    EXPECT_EQ(api().requestCount(kFollows), 0u);
    EXPECT_FALSE(page->noneBg()->isHidden());
    auto user = signIn();
    user->followLists = followed({{"kept", 4}});
    // The user has to be in place before this is posted, because the page loads in response to it.
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_IN);
    ASSERT_TRUE(waitForRequests(kFollows, 1));
    // The stored list has a single live room and would give one section; two sections show that
    // the server's list is on the page.
    EXPECT_EQ(page->dataes().size(), 2u);
    signOut();
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_OUT);
    // Checked right after the post without running the loop, so the page empties itself within the
    // notification.
    EXPECT_TRUE(page->dataes().empty());
    EXPECT_FALSE(page->noneBg()->isHidden());
}

}  // namespace
