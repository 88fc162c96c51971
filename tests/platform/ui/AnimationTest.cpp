#include "UiTestFixture.h"
#include "platform/ui/Animation.h"
#include "platform/ui/LayerAnimation.h"
#include "platform/ui/View.h"

using namespace ui;

TEST_F(UiTest, BlockAnimationIsReadableMidFlightAndCompletesOnTheClock) {
    auto v = View::create({0, 0, 100, 100});
    std::vector<bool> done;
    Animator::animate(1.0, 0, AnimationOptionCurveLinear, [&] {
        v->setAlpha(0);
        v->setFrame({200, 0, 100, 100});
    }, [&](bool finished) { done.push_back(finished); });

    // The model is final at once; the screen is on its way.
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_RECT(v->frame(), 200, 0, 100, 100);
    EXPECT_EQ(v->presentationAlpha(), 1);
    test::advance(250);
    EXPECT_NEAR(v->presentationAlpha(), 0.75, 1e-9);
    EXPECT_RECT(v->presentationFrame(), 50, 0, 100, 100);
    EXPECT_TRUE(done.empty());
    test::advance(750);
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_RECT(v->presentationFrame(), 200, 0, 100, 100);
    EXPECT_FALSE(v->hasRunningAnimations());
}

TEST_F(UiTest, AnimationDelayCurveAndInterruption) {
    auto v = View::create({0, 0, 10, 10});
    std::vector<std::string> log;
    Animator::animate(0.4, 1.0, AnimationOptionCurveEaseOut, [&] { v->setCenter({100, 5}); },
                      [&](bool f) { log.push_back(f ? "first done" : "first cut"); });
    test::advance(500);
    EXPECT_EQ(v->presentationCenter().x, 5);  // still in its delay
    test::advance(700);                        // 0.2 of 0.4 s: ease-out is at 0.75
    EXPECT_NEAR(v->presentationCenter().x, 5 + 95 * 0.75, 1e-9);

    // A new animation of the same property takes over from what is on screen.
    double onScreen = v->presentationCenter().x;
    Animator::animate(1.0, 0, AnimationOptionCurveLinear, [&] { v->setCenter({0, 5}); },
                      [&](bool f) { log.push_back(f ? "second done" : "second cut"); });
    test::runUntilIdle();
    EXPECT_EQ(log, std::vector<std::string>{"first cut"});
    test::advance(500);
    EXPECT_NEAR(v->presentationCenter().x, onScreen / 2, 1e-9);
    test::advance(500);
    EXPECT_EQ(log, (std::vector<std::string>{"first cut", "second done"}));

    // Without any change the completion still runs, on the next turn.
    bool ran = false;
    Animator::animate(0.3, [] {}, [&](bool f) { ran = f; });
    EXPECT_FALSE(ran);
    test::runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(UiTest, KeyedLayerAnimationChangesOnlyThePresentation) {
    auto v = View::create({0, 0, 10, 10});
    auto fade = BasicAnimation::make("opacity", 1.0, 0.0, 0.5);
    fade->removedOnCompletion = false;
    fade->fillForwards = true;
    bool stopped = false;
    fade->completion = [&](bool f) { stopped = f; };
    v->layer().addAnimation(fade, "fade");
    test::advance(250);
    EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-9);
    EXPECT_EQ(v->alpha(), 1);
    test::advance(250);
    EXPECT_TRUE(stopped);
    EXPECT_NEAR(v->presentationAlpha(), 0, 1e-9);  // kept at the end value
    EXPECT_EQ(v->layer().animationKeys(), std::vector<std::string>{"fade"});

    auto fly = std::make_shared<KeyframeAnimation>();
    fly->keyPath = "position";
    fly->path = QuadraticPath{{0, 0}, {50, 100}, {100, 0}};
    fly->duration = 1;
    v->layer().addAnimation(fly, "fly");
    test::advance(500);
    EXPECT_NEAR(v->presentationCenter().x, 50, 1e-9);
    EXPECT_NEAR(v->presentationCenter().y, 50, 1e-9);
    test::advance(500);
    EXPECT_EQ(v->layer().animationKeys(), std::vector<std::string>{"fade"});  // removed on completion
}

// A process that exits with animations still running (and their completions holding
// views) must not touch the destroyed run loop on its way out.
TEST(UiExitTest, ExitWithAnimationsRunningIsClean) {
    EXPECT_EXIT(
        {
            base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1000));
            auto v = View::create({0, 0, 100, 100});
            Animator::animate(10.0, 0, AnimationOptionCurveLinear, [&] { v->setAlpha(0); },
                              [v](bool) { v->setAlpha(1); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
