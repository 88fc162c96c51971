// The lottery: the reels' strips and landing digits on the manual clock (worked out on their
// own queue, drawn on the main one), the chance countdown gated on the chat state, and the
// panel's draws against the stand-in with and without the slide captcha.
#include <gtest/gtest.h>

#include <thread>

#include "gifts/KXGiftHooks.h"
#include "gifts/KXLotteryView.h"
#include "gifts/KXSlotsView.h"
#include "gifts/KXTigerManager.h"
#include "platform/ext/Captcha.h"
#include "platform/ui/AlertView.h"
#include "tests/gifts/GiftTestSupport.h"

namespace {

// The main thread is taken to be the one that constructs the recorder, so it has to be created on
// the test's own thread. offMain is only ever switched on, so one callback from another thread is
// remembered to the end.
struct Recorder : KXSlotsViewDelegate {
    int starts = 0;
    std::vector<int64_t> finished;
    bool offMain = false;
    std::thread::id main = std::this_thread::get_id();
    void slotsDidStart() override {
        offMain |= std::this_thread::get_id() != main;
        ++starts;
    }
    void slotsDidFinish(int64_t n) override {
        offMain |= std::this_thread::get_id() != main;
        finished.push_back(n);
    }
};

class LotteryTest : public GiftTest {
protected:
    void SetUp() override {
        GiftTest::SetUp();
        user_ = std::make_shared<KXUser>();
        user_->lotteryInfo = std::make_shared<KXLotteryInfo>();
        // The hooks read the fixture's members at each call, so a test can sign out or change the
        // chat state halfway through. They capture this, which is why TearDown has to clear them
        // before the fixture is destroyed.
        KXGiftHooks::shared().user = [this] { return user_; };
        KXGiftHooks::shared().isLogin = [this] { return signedIn_; };
        KXTigerManager::setConnectStateSource([this] { return chatState_; });
        // The service answers draws of a session only.
        KXNetWorkManager::setSessionProvider([] { return KXSession{"lottery-token", "501"}; });
    }
    void TearDown() override {
        KXNetWorkManager::setSessionProvider(nullptr);
        KXGiftHooks::shared().reset();
        KXTigerManager::setConnectStateSource(nullptr);
        ext::Captcha::shared().reset();
        GiftTest::TearDown();
    }
    // Four reels of 40 with a margin of 15 each fill the width exactly: 4 * 40 + 4 * 15 = 220. The
    // loop runs until idle after the sizes are set, and callers can then rely on the reels being
    // there.
    std::shared_ptr<KXSlotsView> slots(const std::shared_ptr<Recorder>& recorder) {
        auto view = KXSlotsView::create({0, 0, 220, 60});
        view->charSize = {40, 60};
        view->verticalMargin = 10;
        view->horizontalMargin = 15;
        view->delegate = recorder;
        ui::test::runUntilIdle();
        return view;
    }
    // numArray starts with the rightmost reel, the units digit. Walking it backwards gives the
    // digits as they are read on screen.
    static std::vector<std::string> digits(const KXSlotsView& view) {
        std::vector<std::string> out;
        for (auto it = view.numArray.rbegin(); it != view.numArray.rend(); ++it) out.push_back((*it)->text());
        return out;
    }
    KXLotteryInfo& lottery() { return *user_->lotteryInfo; }

    std::shared_ptr<KXUser> user_;
    bool signedIn_ = true;
    // 3 is the state in which the countdown may run. The tests use 0, 1 and 2 as states that hold
    // it.
    int64_t chatState_ = 3;
};

// Reel i, counted from the right, runs through i + 1 full cycles of ten and then on to its digit,
// so its strip has 10 * (i + 1) + digit + 1 entries. For 7 the first reel has 10 + 7 + 1 = 18, and
// for 0 the fourth has 40 + 0 + 1 = 41.
TEST_F(LotteryTest, StripsEndOnEachDigitAfterOneMoreCyclePerReel) {
    auto seven = KXSlotsView::stripsFor(7, 0, 4);
    ASSERT_EQ(seven.size(), 4u);
    EXPECT_EQ(seven[0].size(), 18u);
    EXPECT_EQ(seven[0].back(), "7");
    auto zero = KXSlotsView::stripsFor(0, 0, 4);
    const size_t sizes[] = {11, 21, 31, 41};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(zero[i].size(), sizes[i]);
        EXPECT_EQ(zero[i].back(), "0");
    }
    // The last argument is a minimum, not a limit: 12345 needs five reels and gets them. The fifth
    // shows 1 and has 50 + 1 + 1 = 52 entries.
    auto five = KXSlotsView::stripsFor(12345, 0, 4);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[4].back(), "1");
    EXPECT_EQ(five[4].size(), 52u);
}

TEST_F(LotteryTest, ReelsLandOnTheDrawnNumberAndTellTheDelegateOnMain) {
    auto recorder = std::make_shared<Recorder>();
    auto view = slots(recorder);
    ASSERT_EQ(view->numArray.size(), 4u);
    // Reels are placed from the right edge: the centre of reel i is 220 - (i + 0.5) * 40 - (i + 1)
    // * 15, so reel 0 lies at 220 - 20 - 15 = 185 and reel 3 at 20.
    const double centres[] = {185, 130, 75, 20};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(view->numArray[i]->center().x, centres[i]);

    view->setInteger(50);
    // The strips are worked out on another queue, which the manual clock does not drive. The start
    // has to be awaited in real time before the clock is moved, or the advance could pass before
    // there is any animation to run.
    ASSERT_TRUE(waitFor([&] { return recorder->starts == 1; }));
    ui::test::advance(12000);
    EXPECT_TRUE(recorder->finished.empty());  // the left reel rolls 41 entries from 0.6 s
    // The roll must end between 12 and 13.2 seconds of clock time. A change to the speed, the
    // delays or the strip lengths moves the end and will probably need new bounds here.
    ui::test::advance(1200);
    ASSERT_EQ(recorder->finished, std::vector<int64_t>{50});
    // 50 is padded with zeros to the four reels that are already there.
    EXPECT_EQ(digits(*view), (std::vector<std::string>{"0", "0", "5", "0"}));
    EXPECT_DOUBLE_EQ(view->numArray[0]->center().y, 30);
    EXPECT_EQ(view->subviews().size(), 4u);  // every rolling digit removed
    EXPECT_FALSE(recorder->offMain);

    view->setInteger(12345);
    ASSERT_TRUE(waitFor([&] { return recorder->starts == 2; }));
    ASSERT_EQ(view->numArray.size(), 5u);
    // The view stays 220 wide, so the fifth reel's centre falls at 220 - 180 - 75 = -35, left of
    // the view's edge. Existing reels are neither moved nor made smaller to fit it in.
    EXPECT_DOUBLE_EQ(view->numArray[4]->center().x, 220 - 4.5 * 40 - 5 * 15);
    ui::test::advance(20000);
    EXPECT_EQ(digits(*view), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(LotteryTest, SecondDrawWaitsForTheFirstToFinish) {
    auto recorder = std::make_shared<Recorder>();
    auto view = slots(recorder);
    view->setInteger(7);
    view->setInteger(3);
    ASSERT_TRUE(waitFor([&] { return recorder->starts == 1; }));
    // The clock is not moved here, so the first roll cannot end. The second number has had its
    // chance to start and must still be waiting.
    settle();
    EXPECT_EQ(recorder->starts, 1);
    ui::test::advance(16000);
    ASSERT_EQ(recorder->finished, std::vector<int64_t>{7});
    // Nothing calls setInteger again: the end of the first roll lets the waiting number start. Its
    // strips are worked out off the main thread too, hence another wait.
    ASSERT_TRUE(waitFor([&] { return recorder->starts == 2; }));
    ui::test::advance(16000);
    EXPECT_EQ(recorder->finished, (std::vector<int64_t>{7, 3}));
    EXPECT_EQ(digits(*view).back(), "3");
}

TEST_F(LotteryTest, DownRollBringsDigitsInFromAbove) {
    auto recorder = std::make_shared<Recorder>();
    auto view = slots(recorder);
    view->downRoll = true;
    view->setInteger(1);
    ASSERT_TRUE(waitFor([&] { return recorder->starts == 1; }));
    // The reels move down out of the view while their strips come in from above.
    EXPECT_GT(view->numArray[0]->center().y, 60);
    ui::test::advance(16000);
    EXPECT_DOUBLE_EQ(view->numArray[0]->center().y, 30);
    EXPECT_EQ(digits(*view).back(), "1");
}

// The flag tells two displays apart: false stands for the countdown and true for the number of
// chances. In counts it comes with the value to show, in states with whether that display is
// hidden.
struct Tick {
    std::vector<std::pair<int64_t, bool>> counts;
    std::vector<std::pair<bool, bool>> states;
};

TEST_F(LotteryTest, ChanceTimerCountsDownGrantsAndSetsTheNextWaits) {
    lottery().lefttime = 3;
    Tick t;
    auto manager = KXTigerManager::managerWithStateBlk(
        [&](bool hidden, bool which) { t.states.emplace_back(hidden, which); },
        [&](int64_t n, bool which) { t.counts.emplace_back(n, which); });
    ASSERT_TRUE(manager->isTicking());
    // The starting value is reported at once, before the first second has passed, so the display
    // does not begin blank.
    EXPECT_EQ(t.counts, (std::vector<std::pair<int64_t, bool>>{{3, false}}));
    t.counts.clear();
    // Three ticks count 2, 1, 0. The fourth finds the time at zero, grants a chance and sets the
    // next wait of 1500 seconds. Had the grant come with the third, the fourth would already have
    // reported 1499.
    ui::test::advance(4000);
    EXPECT_EQ(t.counts, (std::vector<std::pair<int64_t, bool>>{
                            {2, false}, {1, false}, {0, false}, {1, true}, {1500, false}}));
    EXPECT_EQ(lottery().chance, 1);
    EXPECT_EQ(lottery().totalChance, 1);

    // The chat drops: nothing moves.
    for (int64_t state : {0, 1, 2}) {
        chatState_ = state;
        ui::test::advance(5000);
    }
    // Fifteen seconds went by over the three states and not one was taken off the wait: time
    // without the chat is not made up later.
    EXPECT_EQ(lottery().lefttime, 1500);
    chatState_ = 3;

    // Setting the time to zero skips the wait, and the next tick grants. The wait after the second
    // chance is 1800 seconds, longer than the 1500 after the first.
    lottery().lefttime = 0;
    ui::test::advance(1000);
    EXPECT_EQ(lottery().totalChance, 2);
    EXPECT_EQ(lottery().lefttime, 1800);
    lottery().lefttime = 0;
    t.states.clear();
    ui::test::advance(1000);
    EXPECT_EQ(lottery().totalChance, 3);
    EXPECT_EQ(lottery().chance, 3);
    // The third chance is the last that the timer grants. It hides the countdown, leaves the
    // number of chances showing and stops the ticks.
    EXPECT_EQ(t.states, (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_FALSE(manager->isTicking());
}

TEST_F(LotteryTest, ChanceTimerStartsOnlySignedInWithTheChatLoggedIn) {
    lottery().lefttime = 10;
    Tick t;
    auto st = [&](bool hidden, bool which) { t.states.emplace_back(hidden, which); };
    auto cnt = [&](int64_t n, bool which) { t.counts.emplace_back(n, which); };
    signedIn_ = false;
    auto out = KXTigerManager::managerWithStateBlk(st, cnt);
    EXPECT_FALSE(out->isTicking());
    // With nobody signed in both displays are hidden, the countdown first and then the chances.
    EXPECT_EQ(t.states, (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}}));

    signedIn_ = true;
    chatState_ = 2;
    auto waiting = KXTigerManager::managerWithStateBlk(st, cnt);
    EXPECT_FALSE(waiting->isTicking());
    chatState_ = 3;
    waiting->startTigerTimer();  // the owner calls again once the chat is logged in
    EXPECT_TRUE(waiting->isTicking());
    waiting->resetManager();
    EXPECT_FALSE(waiting->isTicking());
}

class LotteryViewTest : public LotteryTest {
protected:
    static constexpr const char* kDraw = "api/actives/lottery/lottery.6";
    // The tests set the user's chances before calling this, because the result label already shows
    // them when the panel is returned.
    std::shared_ptr<KXLotteryView> panel() {
        auto view = KXLotteryView::create({0, 0, 1024, 768});
        view->roomId = "501";
        showInWindow(view);
        standin();
        return view;
    }
    void drawAndWait(KXLotteryView& view, size_t requests) {
        view.startAnim();
        ASSERT_TRUE(waitFor([&] { return standin().api().requestCount(kDraw) >= requests && !view.drawing(); }));
        settle();
    }
};

TEST_F(LotteryViewTest, DrawWithChanceUsedGoesStraightToTheServerAndRollsTheWin) {
    // With 2 of 3 chances left one has already been used, so this draw skips the captcha. An equal
    // chance and totalChance is what calls for it.
    lottery().chance = 2;
    lottery().totalChance = 3;
    standin().api().setData(kDraw, [] {
        Json::Value d;
        d["unit"] = 50;
        return d;
    }());
    auto view = panel();
    int finishes = 0;
    view->finishHandle = [&] { ++finishes; };
    EXPECT_EQ(view->resultLabel->text(), "还有2次机会哦");

    view->startAnim();
    EXPECT_FALSE(view->startBtn->isEnabled());  // no second draw while this one is in flight
    view->startAnim();
    // drawing() covers the request only. The roll starts after it, which is why the rolling text
    // gets a wait of its own and both buttons are still disabled then.
    ASSERT_TRUE(waitFor([&] { return !view->drawing(); }));
    EXPECT_EQ(standin().api().requestCount(kDraw), 1u);
    auto form = standin().api().lastRequest(kDraw).params();
    EXPECT_EQ(form["roomId"], "501");
    EXPECT_EQ(form["sid"], "lottery-token");
    EXPECT_EQ(form.count("geetest_challenge"), 0u);
    EXPECT_EQ(lottery().chance, 1);  // lowered with the reply, before the roll

    ASSERT_TRUE(waitFor([&] { return view->resultLabel->text() == KXLotteryView::kRollingText; }));
    EXPECT_FALSE(view->startBtn->isEnabled());
    EXPECT_FALSE(view->closeBtn->isEnabled());
    ui::test::advance(16000);
    EXPECT_EQ(view->resultLabel->text(), "恭喜你获得50枚金币");
    EXPECT_TRUE(view->startBtn->isEnabled());
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(ext::Captcha::shared().fetchedUrls().empty());
}

TEST_F(LotteryViewTest, UnusableRepliesShowTheFailureTextAndKeepTheChance) {
    lottery().chance = 1;
    lottery().totalChance = 2;
    auto view = panel();
    struct Case {
        const char* name;
        Json::Value reply;
    };
    // The three replies all report success with code 0 and differ only in the data: missing, a
    // string, or an object without a unit. A success code alone must not cost the user a chance or
    // start the reels.
    Json::Value noData;
    noData["code"] = 0;
    noData["message"] = "ok";
    Json::Value textData = noData;
    textData["data"] = "50";
    Json::Value noUnit = noData;
    noUnit["data"]["other"] = 1;
    for (const Case& c : {Case{"no data", noData}, Case{"text data", textData}, Case{"no unit", noUnit}}) {
        SCOPED_TRACE(c.name);
        standin().api().setReply(kDraw, c.reply);
        drawAndWait(*view, standin().api().requestCount(kDraw) + 1);
        EXPECT_EQ(view->resultLabel->text(), KXLotteryView::kBrokenText);
        EXPECT_EQ(lottery().chance, 1);
        EXPECT_TRUE(view->startBtn->isEnabled());
    }

    // A refusal with an error code takes another path than a broken reply: the service's own
    // message goes into an alert.
    standin().api().setError(kDraw, 1, "今天的抽奖次数已用完");
    drawAndWait(*view, standin().api().requestCount(kDraw) + 1);
    ASSERT_TRUE(ui::test::lastAlert());
    EXPECT_EQ(ui::test::lastAlert()->message, "今天的抽奖次数已用完");
    EXPECT_EQ(lottery().chance, 1);
    EXPECT_TRUE(view->startBtn->isEnabled());
}

TEST_F(LotteryViewTest, FirstDrawOfTheCountAsksTheCaptchaAndSendsItsResult) {
    lottery().chance = 3;
    lottery().totalChance = 3;
    auto view = panel();
    view->startAnim();
    auto& captcha = ext::Captcha::shared();
    ASSERT_TRUE(waitFor([&] { return captcha.isViewOpen(); }));
    // The draw is held back until the slide is solved, so opening the captcha sends no draw
    // request.
    EXPECT_EQ(standin().api().requestCount(kDraw), 0u);
    captcha.slide("1");
    ASSERT_TRUE(waitFor([&] { return standin().api().requestCount(kDraw) == 1 && !view->drawing(); }));
    auto form = standin().api().lastRequest(kDraw).params();
    ASSERT_FALSE(captcha.shownChallenges().empty());
    // The captcha can show more than one challenge, and the result sent has to belong to the last
    // one shown.
    const Json::Value expected = ext::Captcha::resultFor(captcha.shownChallenges().back().challenge);
    EXPECT_EQ(form["geetest_challenge"], expected["geetest_challenge"].asString());
    EXPECT_FALSE(form["geetest_seccode"].empty());
    EXPECT_EQ(lottery().chance, 2);
}

}  // namespace
