// The explosion show on the manual clock: how long each tier plays, what a tick launches,
// bursts against rockets, and the ends that must come even for a tier without an effect or
// a repeated explosion.
#include <cmath>

#include "gifts/KXFireworkView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "tests/gifts/GiftTestSupport.h"

namespace {

// Plays the explosion show by itself on a plain host view, with this listener recording the ends
// it reports. firework makes the record, start runs a show for it the way the chat list does, and
// pictures and names read what is on screen at that moment. Time moves only when a test advances
// the manual clock, so ticks and ends can be checked to the millisecond. Ends that come at once
// still need the loop to run before they show.
struct ShowListener : KXFireworkListener {
    std::vector<KXFireworkInfo> ended;
    void didFireworkFinishExplode(const KXFireworkInfo& firework) override { ended.push_back(firework); }
};

// The uid matters: a second show for a uid that is still playing is refused. Tests with several
// shows at a time therefore pass different ones.
KXFireWorkModelPtr firework(int64_t pos, const std::string& uid = "77") {
    auto m = std::make_shared<KXFireWorkModel>();
    m->uid = uid;
    m->name = "阿强";
    m->pos = pos;
    return m;
}

// Finished pictures are removed from the show, so the size of the result is the number still on
// screen, in the order they were added.
std::vector<std::shared_ptr<ui::ImageView>> pictures(const std::shared_ptr<ui::View>& show) {
    std::vector<std::shared_ptr<ui::ImageView>> found;
    for (const auto& v : show->subviews())
        if (auto p = std::dynamic_pointer_cast<ui::ImageView>(v)) found.push_back(p);
    return found;
}

std::vector<std::string> names(const std::vector<std::shared_ptr<ui::ImageView>>& pics) {
    std::vector<std::string> out;
    // A view without an image gives an empty name, which keeps the names in step with the
    // pictures.
    for (const auto& p : pics) out.push_back(p->image() ? p->image()->name() : "");
    return out;
}

}  // namespace

class FireworkShowTest : public GiftTest {
protected:
    static constexpr double kWidth = 348, kHeight = 574;
    void SetUp() override {
        GiftTest::SetUp();
        // 44 points taller than the show, giving the 618 of the chat list in the activity test.
        host = ui::View::create({0, 0, kWidth, kHeight + 44});
        showInWindow(host);
    }
    void TearDown() override {
        host.reset();
        GiftTest::TearDown();
    }
    // As the chat list does it: start, then add.
    std::shared_ptr<KXFireworkView> start(const KXFireWorkModelPtr& model) {
        auto show = KXFireworkView::create({0, 0, kWidth, kHeight});
        // Set before the start, so that a show which ends at once already has someone to tell.
        show->delegate = listener;
        show->startFirework(model);
        // The show is added after it was started, so even an immediate end has to take it off the
        // host afterwards.
        host->addSubview(show);
        return show;
    }

    std::shared_ptr<ui::View> host;
    // One listener serves all shows of a test, so its list grows until a test clears it.
    std::shared_ptr<ShowListener> listener = std::make_shared<ShowListener>();
};

TEST_F(FireworkShowTest, EachTierEndsAfterItsCountAndTellsTheDelegateOnce) {
    for (int64_t pos = 2; pos <= 9; ++pos) {
        listener->ended.clear();
        auto cfg = KXFireWorkConfig::forPos(pos);
        ASSERT_TRUE(cfg);
        const auto perTick = static_cast<int64_t>(cfg->config.size());
        // Rounded because the interval is a fraction that binary floating point may not hold
        // exactly. Tier 3 gives 50 * 0.3 * 1000 = 15000 ms.
        const auto endMs = static_cast<int64_t>(std::llround(
            static_cast<double>(cfg->totalCount / perTick) * cfg->fireInterval * 1000));

        auto show = start(firework(pos));
        EXPECT_EQ(show->alpha(), 0.5);
        EXPECT_EQ(show->backgroundColor(), ui::Color::black());
        EXPECT_EQ(show->fireCount(), perTick);  // the first tick runs at once
        // Stopping one millisecond short and then adding it pins the end to the exact tick.
        ui::test::advance(endMs - 1);
        EXPECT_TRUE(listener->ended.empty()) << pos;
        EXPECT_EQ(show->superview(), host) << pos;
        ui::test::advance(1);
        ASSERT_EQ(listener->ended.size(), 1u) << pos;
        EXPECT_EQ(listener->ended[0].uid, "77");
        EXPECT_EQ(listener->ended[0].pos, pos);
        // The closing tick adds just one instead of a whole group. In tier 4, twenty ticks from 0
        // to 7.6 s bring the count to 80, and the one at 8 s makes it 81 and ends the show.
        EXPECT_EQ(show->fireCount(), cfg->totalCount + 1) << pos;
        EXPECT_FALSE(show->timer()) << pos;
        EXPECT_EQ(show->superview(), nullptr) << pos;
        // Five more seconds would reveal a timer that is still running or a second call to the
        // delegate.
        ui::test::advance(5000);
        EXPECT_EQ(listener->ended.size(), 1u) << pos;
    }
}

TEST_F(FireworkShowTest, ATickLaunchesTheTiersPicturesInOrder) {
    auto show = start(firework(4));
    auto first = pictures(show);
    EXPECT_EQ(names(first), (std::vector<std::string>{"firework_effect_2", "firework_effect_3", "firework_effect_2",
                                                      "firework_effect_3"}));
    // The x range comes from the screen's long side and the y range from the show's own height, so
    // y lies from 50 up to 574 - 50 = 524.
    const double L = ui::Screen::main().longSide();
    for (const auto& p : first) {
        EXPECT_EQ(p->presentationAlpha(), 0);  // still to fade in
        EXPECT_GE(p->center().x, 50);
        EXPECT_LT(p->center().x, L - 50);
        EXPECT_GE(p->center().y, 50);
        EXPECT_LT(p->center().y, kHeight - 50);
    }
    // One interval of tier 4: the second group of four joins the first, which is still on screen.
    ui::test::advance(400);
    EXPECT_EQ(pictures(show).size(), 8u);
}

TEST_F(FireworkShowTest, LowTiersBurstAndHighTiersRiseAsRockets) {
    auto bursts = start(firework(6, "6"));
    auto firstBursts = pictures(bursts);
    ASSERT_EQ(firstBursts.size(), 8u);
    // The eight pictures go through 1 to 4 twice: index 3 gives 4, and index 4 starts again at 1.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(names(firstBursts)[i], "firework_effect_6_" + std::to_string(i % 4 + 1));

    auto rockets = start(firework(7, "7"));
    auto trails = pictures(rockets);
    ASSERT_EQ(trails.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(names(trails)[i], "firework_effect_7_" + std::to_string(i % 4 + 1) + "_line");
        // Reads the position as drawn before the clock moves: 2 * 574 = 1148. Unlike the pictures
        // of tier 4, trails are visible from the start.
        EXPECT_EQ(trails[i]->presentationCenter().y, 2 * kHeight);  // below the view
        EXPECT_EQ(trails[i]->presentationAlpha(), 1);
    }

    // 0.7 s: every trail has risen and turned into its burst; the bursts' second tick is due.
    ui::test::advance(700);
    EXPECT_EQ(pictures(bursts).size(), 16u);
    auto risen = pictures(rockets);
    // Still eight, so each trail has given way to its burst and not been joined by it.
    ASSERT_EQ(risen.size(), 8u);
    for (const auto& p : risen) {
        EXPECT_EQ(p->image()->name().find("_line"), std::string::npos);
        EXPECT_GE(p->center().y, 100);
        EXPECT_LE(p->center().y, kHeight);
    }
    ui::test::advance(100);  // the rockets' second tick
    EXPECT_EQ(pictures(rockets).size(), 16u);

    // 1.25 s: the first bursts have faded out and gone; only the 0.7 s tick is left.
    ui::test::advance(450);
    // Ticks came at 0 and 0.7 s and the next is due at 1.4 s, so this count holds only the second
    // group.
    EXPECT_EQ(pictures(bursts).size(), 8u);
}

TEST_F(FireworkShowTest, ATierWithoutAnEffectEndsAtOnce) {
    for (int64_t pos : {0, 1, 10, -3}) {
        listener->ended.clear();
        auto show = start(firework(pos));
        EXPECT_FALSE(show->timer());
        // The end reaches the listener without any clock time, once the queued work has run.
        ui::test::runUntilIdle();
        EXPECT_EQ(listener->ended.size(), 1u) << pos;
        EXPECT_EQ(show->superview(), nullptr) << pos;
        EXPECT_TRUE(pictures(show).empty());
    }
}

TEST_F(FireworkShowTest, ARepeatedExplosionPlaysNoSecondShow) {
    auto first = start(firework(2, "9"));
    auto again = start(firework(2, "9"));
    auto other = start(firework(2, "10"));
    ui::test::runUntilIdle();
    EXPECT_EQ(again->superview(), nullptr);
    EXPECT_TRUE(listener->ended.empty());  // the award waits for the show that plays
    EXPECT_EQ(first->superview(), host);
    EXPECT_EQ(other->superview(), host);

    // Tier 2 lasts 40 * 0.2 = 8 s, so both remaining shows end here, and they report in the order
    // they were started.
    ui::test::advance(8000);
    ASSERT_EQ(listener->ended.size(), 2u);
    EXPECT_EQ(listener->ended[0].uid, "9");
    EXPECT_EQ(listener->ended[1].uid, "10");

    // Once its show is over, the same firework lit again explodes again.
    auto later = start(firework(2, "9"));
    EXPECT_TRUE(later->timer());
    ui::test::advance(8000);
    EXPECT_EQ(listener->ended.size(), 3u);
}
