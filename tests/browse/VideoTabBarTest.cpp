/*
 * Drives a tab bar with taps, a test clock and title updates, and checks what it shows and
 * reports. The fixture gives a three-tab bar a recorder that stores the reported indexes. A tap
 * moves the underline's model frame at once, but selection, title colour and report change when
 * the slide ends, so the tests advance the clock between checks.
 */
#include <gtest/gtest.h>

#include "browse/KXVideoTabBar.h"
#include "platform/ui/Button.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

const ui::Color kAccent = ui::Color::rgb(0, 159, 249);

struct Recorder : KXVideoTabBarDelegate {
    std::vector<int64_t> chosen;
    void videoTabBarItemClickedWithIndex(KXVideoTabBar&, int64_t index) override { chosen.push_back(index); }
};

class VideoTabBarTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        bar = KXVideoTabBar::create({0, 0, 400, 50}, {"直播", "主播", "视频"});
        bar->delegate = recorder;
    }
    std::shared_ptr<KXVideoTabBar> bar;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(VideoTabBarTest, FreshBarSelectsTheFirstTabUnderTheUnderline) {
    ASSERT_EQ(bar->buttons().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        auto& b = bar->buttons()[i];
        EXPECT_EQ(b->tag(), 1000 + i);
        EXPECT_RECT(b->frame(), 150.0 * i, 0, 150, 50);  // past the bar's 400 points too
        EXPECT_EQ(b->isSelected(), i == 0);
        EXPECT_EQ(b->currentTitleColor(), i == 0 ? kAccent : ui::Color::black());
    }
    EXPECT_EQ(bar->lastSelectedBtn(), bar->buttons()[0]);
    // The line is 100 wide and centred in a 150-wide tab: (150 - 100) / 2 = 25. It sits on the
    // bottom edge of the bar: 50 - 5 = 45.
    EXPECT_RECT(bar->moveLine()->frame(), 25, 45, 100, 5);
    EXPECT_EQ(bar->moveLine()->backgroundColor(), kAccent);
    EXPECT_RECT(bar->viewWithIdentifier("baseLine")->frame(), 0, 45, 400, 5);

    auto empty = KXVideoTabBar::create({0, 0, 400, 50}, {});
    EXPECT_TRUE(empty->buttons().empty());
    EXPECT_FALSE(empty->lastSelectedBtn());
}

TEST_F(VideoTabBarTest, ChoiceLandsOnlyWhenTheUnderlineArrives) {
    ASSERT_TRUE(ui::test::tap(bar->buttons()[2]));
    // Tab 2 starts at 300, so the underline's new centre is 300 + 75 = 375.
    EXPECT_NEAR(bar->moveLine()->center().x, 375, 1e-6);  // model value at once
    EXPECT_TRUE(recorder->chosen.empty());
    EXPECT_TRUE(bar->buttons()[0]->isSelected());
    EXPECT_EQ(bar->buttons()[2]->currentTitleColor(), ui::Color::black());
    ui::test::advance(100);
    // The presentation frame is what the running animation shows, so it lies between the old
    // centre, 75, and the new one, 375.
    double midway = bar->moveLine()->presentationFrame().midX();
    EXPECT_GT(midway, 75);
    EXPECT_LT(midway, 375);
    EXPECT_TRUE(recorder->chosen.empty());

    ui::test::advance(150);
    EXPECT_EQ(recorder->chosen, std::vector<int64_t>{2});
    EXPECT_FALSE(bar->buttons()[0]->isSelected());
    EXPECT_TRUE(bar->buttons()[2]->isSelected());
    EXPECT_EQ(bar->buttons()[2]->currentTitleColor(), kAccent);
    EXPECT_RECT(bar->moveLine()->frame(), 325, 45, 100, 5);

    // The selected tab again: nothing moves, nothing is reported.
    ASSERT_TRUE(ui::test::tap(bar->buttons()[2]));
    ui::test::advance(300);
    EXPECT_EQ(recorder->chosen.size(), 1u);

    ASSERT_TRUE(ui::test::tap(bar->buttons()[0]));
    ui::test::advance(300);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(recorder->chosen, (std::vector<int64_t>{2, 0}));
    EXPECT_RECT(bar->moveLine()->frame(), 25, 45, 100, 5);
}

TEST_F(VideoTabBarTest, UpdatedTitlesReplaceTheBracketedCount) {
    bar->updateTitle("0", 1);
    EXPECT_EQ(bar->buttons()[1]->titleForState(ui::StateNormal), "主播(0)");
    // The second count takes the place of the first; it is not added after "(0)".
    bar->updateTitle("5", 1);
    EXPECT_EQ(bar->buttons()[1]->titleForState(ui::StateNormal), "主播(5)");
    bar->updateTitle("12", 0);
    EXPECT_EQ(bar->buttons()[0]->currentTitle(), "直播(12)");  // the selected tab shows it too
    bar->updateTitle("9", 3);                                   // out of range: ignored
    bar->updateTitle("9", -1);
    // titles() keeps the plain names, whatever counts the buttons show.
    EXPECT_EQ(bar->titles(), (std::vector<std::string>{"直播", "主播", "视频"}));
}

}  // namespace
