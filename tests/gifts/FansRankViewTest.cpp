// The fans rank panel against the stand-in: both tabs, the rows' places, medals and scores,
// a refused load keeping what was shown, and the slide in and out.
#include <gtest/gtest.h>

#include "gifts/KXFansRankCell.h"
#include "gifts/KXFansRankView.h"
#include "tests/gifts/GiftTestSupport.h"

namespace {

Json::Value fan(const std::string& uid, const Json::Value& score, const Json::Value& level) {
    Json::Value f;
    f["uid"] = uid;
    f["score"] = score;
    f["nickname"] = "fan " + uid;
    f["gender"] = 1;
    f["level"] = level;
    return f;
}

class FansRankViewTest : public GiftTest {
protected:
    // The path carries the room id that load passes, 501. The two must agree, or load would wait
    // for a request that is never counted here.
    static constexpr const char* kPath = "api/static/room.fansweekrank/501-10.json";

    // The frame starts at x 1024 and is 0.34 * 1024 = 348.16 wide; the slide test measures its way
    // in and back from this place.
    std::shared_ptr<KXFansRankView> makePanel() {
        auto panel = KXFansRankView::create({1024, 20, 0.34 * 1024, 768});
        panel->setTitle("排行榜");
        showInWindow(panel);
        return panel;
    }
    // Asks the panel itself instead of the table, so a row past the end of the list can be
    // requested too.
    std::shared_ptr<KXFansRankCell> row(KXFansRankView& panel, int r) {
        return std::dynamic_pointer_cast<KXFansRankCell>(panel.cellForRow(*panel.tableView, {0, r}));
    }
    void load(KXFansRankView& panel) {
        size_t before = standin().api().requestCount(kPath);
        panel.loadFansDataWithRoomId("501", "铁粉");
        ASSERT_TRUE(waitFor([&] { return standin().api().requestCount(kPath) > before; }));
        settle();
    }
};

TEST_F(FansRankViewTest, WeekOnlyReplyFillsWeekTabAndLeavesTotalEmpty) {
    Json::Value data;
    data["week"].append(fan("1", 1200, "7"));
    data["week"].append(fan("2", "900", 6));
    data["week"].append(fan("3", "10", "1"));
    standin().api().setData(kPath, data);
    auto panel = makePanel();
    load(*panel);

    EXPECT_EQ(panel->numberOfRows(*panel->tableView, 0), 3);
    EXPECT_EQ(panel->tableView->numberOfRows(0), 3);
    EXPECT_TRUE(panel->fansWeekBtn->isSelected());

    auto first = row(*panel, 0);
    EXPECT_EQ(first->closeLabel->text(), "1200亲密度");
    EXPECT_EQ(first->nickName->text(), "fan 1");
    EXPECT_EQ(first->badgeLabel->text(), "铁粉");
    EXPECT_EQ(first->badgeImageView->image()->name(), "ic_medal_07");
    // Level 7 gets full white badge text and level 6 below gets the dimmer 0.4, so the two rows
    // show both looks.
    EXPECT_EQ(first->badgeLabel->textColor(), ui::Color::whiteColor());
    auto second = row(*panel, 1);
    EXPECT_EQ(second->badgeImageView->image()->name(), "ic_medal_06");
    EXPECT_EQ(second->badgeLabel->textColor(), ui::Color::white(0.4, 1));

    // The reply had no list for the other tab, so 0 rows after the click shows that the table
    // really switched and did not keep the week's 3.
    panel->fansRankBtnClick(panel->fansAllBtn);
    EXPECT_EQ(panel->tableView->numberOfRows(0), 0);
    EXPECT_TRUE(panel->fansAllBtn->isSelected());
    EXPECT_FALSE(panel->fansWeekBtn->isSelected());
    EXPECT_DOUBLE_EQ(panel->bottomLine->center().x, panel->fansAllBtn->center().x);
}

TEST_F(FansRankViewTest, FirstThreePlacesAreNumberedAndTheRestStartWithTheMedal) {
    Json::Value data;
    for (int i = 0; i < 5; ++i) data["week"].append(fan(std::to_string(i), i, 2));
    standin().api().setData(kPath, data);
    auto panel = makePanel();
    load(*panel);
    ASSERT_EQ(panel->tableView->numberOfRows(0), 5);
    const char* places[] = {"01", "02", "03"};
    for (int r = 0; r < 3; ++r) {
        auto cell = row(*panel, r);
        EXPECT_FALSE(cell->rankLabel->isHidden());
        EXPECT_EQ(cell->rankLabel->text(), places[r]);
        EXPECT_DOUBLE_EQ(cell->badgeImageView->frame().x(), 35);
    }
    // Without a place number the medal moves left, from x 35 to x 10.
    for (int r = 3; r < 5; ++r) {
        auto cell = row(*panel, r);
        EXPECT_TRUE(cell->rankLabel->isHidden());
        EXPECT_DOUBLE_EQ(cell->badgeImageView->frame().x(), 10);
    }
    // A row asked for past the list (a shorter reply arrived) shows an empty fan.
    auto past = row(*panel, 9);
    // Only the suffix that follows the score is left, as in "1200亲密度" without its number.
    EXPECT_EQ(past->closeLabel->text(), "亲密度");
}

TEST_F(FansRankViewTest, NewLoadReturnsToWeekTabAndRefusalKeepsLists) {
    auto panel = makePanel();
    load(*panel);  // the stand-in's fixture: two fans a tab
    ASSERT_EQ(panel->fansWeekData.size(), 2u);
    ASSERT_EQ(panel->fansAllData.size(), 2u);
    // Leaves the week tab on purpose, so that the return to it below can be seen.
    panel->fansRankBtnClick(panel->fansAllBtn);

    standin().api().setError(kPath, 1, "busy");
    load(*panel);
    // The tab goes back even though the load was refused; only the lists stay as they were.
    EXPECT_TRUE(panel->fansWeekBtn->isSelected());
    EXPECT_EQ(panel->fansWeekData.size(), 2u);
    EXPECT_EQ(panel->fansAllData.size(), 2u);
    EXPECT_EQ(panel->tableView->numberOfRows(0), 2);
}

TEST_F(FansRankViewTest, SlidesInByItsWidthAndBack) {
    auto panel = makePanel();
    const double width = panel->frame().width();
    panel->showWithAnimation();
    // Two seconds on the manual clock let the slide finish. The panel then rests at 1024 - 348.16
    // = 675.84.
    ui::test::advance(2000);
    EXPECT_NEAR(panel->frame().x(), 1024 - width, 0.5);
    ui::test::tap(panel->closeBtn);
    ui::test::advance(2000);
    EXPECT_NEAR(panel->frame().x(), 1024, 0.5);
}

}  // namespace
