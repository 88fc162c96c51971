// The waiting-firework strip on the manual clock: the countdown and who leaves when, the
// lists kept for explosions, turning and swiping through the pages, folding into the clock.
#include "gifts/KXWaitFireworkView.h"
#include "platform/ui/Button.h"
#include "tests/gifts/GiftTestSupport.h"

namespace {

// The name is built from the uid so that labels can be traced to their firework. Position 3 is the
// one drawn with firework_3.png and called 黄金.
KXFireWorkModelPtr fw(const std::string& uid, int64_t lefttime, int64_t pos = 3) {
    auto m = std::make_shared<KXFireWorkModel>();
    m->uid = uid;
    m->name = "阿强" + uid;
    m->pos = pos;
    m->lefttime = lefttime;
    return m;
}

std::vector<std::string> uids(const std::vector<KXFireWorkModelPtr>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f->uid);
    return out;
}

}  // namespace

// Puts the strip and its clock button into a host view the way a room would, both hidden, so that
// a test sees what adding a firework uncovers. Time moves only through the manual clock.
class WaitFireworkTest : public GiftTest {
protected:
    static constexpr double kWidth = 348;
    void SetUp() override {
        GiftTest::SetUp();
        host = ui::View::create({676, 150, kWidth, 618});
        strip = KXWaitFireworkView::create({0, 0.6 * 618, kWidth, 64});
        host->addSubview(strip);
        strip->setHidden(true);
        clock = ui::Button::create(ui::Rect{kWidth - 60, 618 - 180, 40, 54});
        clock->setHidden(true);
        host->addSubview(clock);
        // The strip writes its countdown into this button and hides it when nothing waits, so it
        // has to know the button before the first firework is added.
        strip->setFireworkClock(clock);
        showInWindow(host);
    }
    void TearDown() override {
        strip.reset();
        host.reset();
        GiftTest::TearDown();
    }
    std::string counter() const { return strip->countLabel()->text(); }
    std::string shownUid() const {
        // The strip has three pages: previous, current and next. The middle one is what the user
        // sees, and it has no model when nothing waits.
        auto m = strip->pages()[1]->model();
        return m ? m->uid : "";
    }
    // Moves to the next automatic turn and through its short scroll.
    void nextTurn() { ui::test::advance(10250); }

    std::shared_ptr<ui::View> host;
    std::shared_ptr<KXWaitFireworkView> strip;
    std::shared_ptr<ui::Button> clock;
};

TEST_F(WaitFireworkTest, OneFireworkCountsDownLeavesAndTheEmptyStripStaysQuiet) {
    strip->addFirework(fw("9", 5));
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(counter(), "1/1");
    auto page = strip->pages()[1];
    EXPECT_EQ(shownUid(), "9");
    EXPECT_EQ(page->nameLabel()->text(), "阿强9的");
    EXPECT_EQ(page->firework()->image()->name(), "firework_3.png");
    ASSERT_TRUE(page->timeLabel()->attributedText());
    // Added with 5 seconds, but the first firework starts the timer with an immediate tick, so 4
    // is shown without any time passing.
    EXPECT_EQ(*page->timeLabel()->attributedText(), KXWaitFireworkCell::timeText("黄金", 4));  // the first tick at once
    EXPECT_EQ(page->timeLabel()->text(), "黄金烟花将在 4 秒后点燃");
    EXPECT_EQ(clock->currentTitle(), " 4 ");
    EXPECT_FALSE(strip->scrollView()->scrollEnabled());  // nothing to turn to

    ui::test::advance(3000);
    EXPECT_EQ(page->timeLabel()->text(), "黄金烟花将在 1 秒后点燃");
    EXPECT_EQ(strip->fireworks().size(), 1u);

    // The last second takes it from 1 to 0, and at 0 it leaves. It moves to the explosion list,
    // and with nothing left the timer stops and both strip and clock hide.
    ui::test::advance(1000);
    EXPECT_TRUE(strip->fireworks().empty());
    EXPECT_EQ(uids(strip->explodeFireworks()), std::vector<std::string>{"9"});
    EXPECT_FALSE(strip->timer());
    EXPECT_TRUE(strip->isHidden());
    EXPECT_TRUE(clock->isHidden());
    EXPECT_FALSE(strip->currentModel());

    // The empty strip must not look into its empty list, whatever is called next.
    strip->refreshData();
    strip->countDown();
    strip->removeFireworkByUid("9");
    strip->setWaitFireworks({});
    ui::test::advance(5000);
    EXPECT_TRUE(strip->fireworks().empty());
    // Removing a uid that has already run out must not record it a second time.
    EXPECT_EQ(strip->explodeFireworks().size(), 1u);

    // The server's explosion still finds it.
    auto found = strip->getFireworkModelByUid("9");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, "阿强9");
    EXPECT_EQ(found->pos, 3);
    EXPECT_FALSE(strip->getFireworkModelByUid("10"));
}

TEST_F(WaitFireworkTest, AUidWaitsOnceAndMayBeLitAgainAfterItsTimeRanOut) {
    strip->addFirework(fw("9", 3, 2));
    strip->addFirework(fw("9", 50, 2));
    EXPECT_EQ(uids(strip->fireworks()), std::vector<std::string>{"9"});
    // The second add is ignored as a whole: the time is still 3 less the immediate tick, neither
    // the new 50 nor 1 from another tick.
    EXPECT_EQ(strip->fireworks()[0]->lefttime, 2);
    EXPECT_EQ(counter(), "1/1");

    ui::test::advance(2000);
    EXPECT_TRUE(strip->fireworks().empty());

    // The uid is no longer waiting, so it is accepted again even though its earlier record is
    // still kept for an explosion. The new position 5 tells the two apart.
    strip->addFirework(fw("9", 3, 5));
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(uids(strip->fireworks()), std::vector<std::string>{"9"});
    ui::test::advance(2000);
    // One record per uid: the explosion that follows plays the firework lit last.
    EXPECT_EQ(strip->explodeFireworks().size(), 1u);
    EXPECT_EQ(strip->getFireworkModelByUid("9")->pos, 5);
}

TEST_F(WaitFireworkTest, TheCountdownWalksFromTheNewestAndOnlyOneLeavesATick) {
    strip->addFirework(fw("a", 3));  // the immediate tick: 2
    // The timer already runs, so b gets no immediate tick and both stand at 2.
    strip->addFirework(fw("b", 2));
    EXPECT_EQ(counter(), "1/2");
    ui::test::advance(1000);  // b 1, a 1
    EXPECT_EQ(uids(strip->fireworks()), (std::vector<std::string>{"a", "b"}));
    // The walk starts at b, which drops from 1 to 0 and ends the tick on leaving. So a is not
    // reached, stays at 1 and leaves a second later than its own count would say.
    ui::test::advance(1000);  // b reaches 0 and leaves; a keeps its second
    EXPECT_EQ(uids(strip->fireworks()), std::vector<std::string>{"a"});
    EXPECT_EQ(strip->fireworks()[0]->lefttime, 1);
    EXPECT_EQ(counter(), "1/1");
    ui::test::advance(1000);
    EXPECT_TRUE(strip->fireworks().empty());
    // Listed in the order they left, not the order they were added.
    EXPECT_EQ(uids(strip->explodeFireworks()), (std::vector<std::string>{"b", "a"}));
}

TEST_F(WaitFireworkTest, AnExplodedFireworkLeavesTheStripAndARunOutOneChangesNothing) {
    strip->addFirework(fw("a", 100));
    strip->addFirework(fw("b", 2));
    strip->addFirework(fw("c", 100));
    strip->removeFireworkByUid("a");
    EXPECT_EQ(uids(strip->fireworks()), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(counter(), "1/2");
    // Removing the firework on show reloads the strip from its new first one.
    EXPECT_EQ(shownUid(), "b");

    ui::test::advance(2000);  // b runs out
    EXPECT_EQ(uids(strip->fireworks()), std::vector<std::string>{"c"});
    ASSERT_TRUE(strip->getFireworkModelByUid("b"));
    // The server may report an explosion after the local countdown has ended. Then b is only in
    // the kept list, and the call must leave c waiting and add no second record.
    strip->removeFireworkByUid("b");
    EXPECT_EQ(uids(strip->fireworks()), std::vector<std::string>{"c"});
    EXPECT_EQ(uids(strip->explodeFireworks()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(shownUid(), "c");

    // Taking out the last waiting firework shuts the strip down just as running out does.
    strip->removeFireworkByUid("c");
    EXPECT_TRUE(strip->isHidden());
    EXPECT_FALSE(strip->timer());
}

TEST_F(WaitFireworkTest, ThreeFireworksTurnEveryTenSecondsAndWrapAround) {
    for (const char* uid : {"a", "b", "c"}) strip->addFirework(fw(uid, 100));
    EXPECT_EQ(counter(), "1/3");
    EXPECT_EQ(shownUid(), "a");
    // With a on show, its left neighbour is the last firework and its right neighbour the second,
    // so a turn either way has a page ready.
    EXPECT_EQ(strip->pages()[0]->model()->uid, "c");  // wrapped
    EXPECT_EQ(strip->pages()[2]->model()->uid, "b");
    EXPECT_TRUE(strip->enableRolling());

    ui::test::advance(9999);
    EXPECT_EQ(counter(), "1/3");
    ui::test::advance(1);
    // 1.99 times 348 is 692.52, just short of the third page at 696.
    EXPECT_NEAR(strip->scrollView()->contentOffset().x, 1.99 * kWidth, 1e-9);  // almost onto the next page
    ui::test::advance(250);
    EXPECT_EQ(counter(), "2/3");
    EXPECT_EQ(shownUid(), "b");
    // After the turn the scroll view is back on the middle page at 348, and the models have moved
    // one step instead. That keeps a neighbour on both sides for the next turn.
    EXPECT_EQ(strip->scrollView()->contentOffset().x, kWidth);
    nextTurn();
    EXPECT_EQ(counter(), "3/3");
    EXPECT_EQ(shownUid(), "c");
    EXPECT_EQ(strip->pages()[2]->model()->uid, "a");
    nextTurn();
    EXPECT_EQ(counter(), "1/3");
    EXPECT_EQ(shownUid(), "a");
}

TEST_F(WaitFireworkTest, ASwipeTurnsEitherWayAndPutsOffTheNextTurn) {
    for (const char* uid : {"a", "b", "c"}) strip->addFirework(fw(uid, 100));
    // A swipe to the right goes back, and from the first firework that wraps to the last.
    ui::test::swipe(strip->scrollView().get(), ui::SwipeRight);
    EXPECT_EQ(counter(), "3/3");
    EXPECT_EQ(shownUid(), "c");
    EXPECT_EQ(strip->scrollView()->contentOffset().x, kWidth);

    ui::test::swipe(strip->scrollView().get(), ui::SwipeLeft);
    EXPECT_EQ(counter(), "1/3");
    ui::test::swipe(strip->scrollView().get(), ui::SwipeLeft);
    EXPECT_EQ(counter(), "2/3");
    EXPECT_EQ(shownUid(), "b");

    // The automatic turn comes 10 s after the last swipe, not after the adds.
    ui::test::advance(9900);
    EXPECT_EQ(counter(), "2/3");
    // 9900 and 400 make 10300 ms, enough for the turn at 10000 and its 250 ms scroll.
    ui::test::advance(400);
    EXPECT_EQ(counter(), "3/3");
}

TEST_F(WaitFireworkTest, AReloadStartsAgainAtTheFirstAndStopsTurning) {
    for (const char* uid : {"a", "b", "c"}) strip->addFirework(fw(uid, 100));
    nextTurn();
    EXPECT_EQ(counter(), "2/3");
    // The strip shows b, yet removing c, which is not on show, also sends it back to the first
    // firework.
    strip->removeFireworkByUid("c");
    EXPECT_EQ(counter(), "1/2");
    EXPECT_FALSE(strip->enableRolling());
    // Long enough for two turns if turning were still on, and short enough that no firework with
    // 100 seconds runs out and changes the counter.
    ui::test::advance(25000);
    EXPECT_EQ(counter(), "1/2");

    strip->addFirework(fw("d", 100));  // adding turns it on again
    EXPECT_EQ(counter(), "1/3");
    EXPECT_TRUE(strip->enableRolling());
    nextTurn();
    EXPECT_EQ(counter(), "2/3");
}

TEST_F(WaitFireworkTest, ATapFoldsTheStripIntoTheClockWhichKeepsCounting) {
    strip->addFirework(fw("a", 30));
    strip->addFirework(fw("b", 30));
    ui::test::tap(strip->pages()[1]);
    EXPECT_TRUE(strip->isHidden());
    EXPECT_FALSE(clock->isHidden());
    EXPECT_FALSE(strip->enableRolling());
    // The clock follows the firework on show: a had 30 and took the immediate tick, while b still
    // has its full 30.
    EXPECT_EQ(clock->currentTitle(), " 29 ");
    ui::test::advance(2000);
    EXPECT_EQ(clock->currentTitle(), " 27 ");
    // Folding stops the turning but not the countdown, which the clock still needs.
    EXPECT_TRUE(strip->timer());

    // A new firework unfolds the strip at its first waiting firework; the clock stays.
    strip->addFirework(fw("c", 30));
    EXPECT_FALSE(strip->isHidden());
    EXPECT_FALSE(clock->isHidden());
    EXPECT_EQ(counter(), "1/3");
    EXPECT_EQ(shownUid(), "a");
}

TEST_F(WaitFireworkTest, TheListsStayBounded) {
    const size_t cap = KXWaitFireworkView::kMaxFireworks;
    // One more than the limit is added. The last, numbered cap, is refused rather than pushing out
    // one that waits.
    for (size_t i = 0; i <= cap; ++i) strip->addFirework(fw("w" + std::to_string(i), 1000));
    EXPECT_EQ(strip->fireworks().size(), cap);
    EXPECT_FALSE(strip->getFireworkModelByUid("w" + std::to_string(cap)));

    // Moves every waiting firework to the explosion list, which is then full as well. The five
    // that follow each push out its oldest entry, w0 first, so the size stays at the limit.
    for (size_t i = 0; i < cap; ++i) strip->removeFireworkByUid("w" + std::to_string(i));
    for (size_t i = 0; i < 5; ++i) {
        strip->addFirework(fw("x" + std::to_string(i), 1000));
        strip->removeFireworkByUid("x" + std::to_string(i));
    }
    EXPECT_EQ(strip->explodeFireworks().size(), cap);
    EXPECT_FALSE(strip->getFireworkModelByUid("w0"));  // the oldest are forgotten first
    EXPECT_TRUE(strip->getFireworkModelByUid("x4"));
}
