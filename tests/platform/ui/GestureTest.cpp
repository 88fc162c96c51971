/*
 * Feeds simulated touches to views carrying gesture recognizers and checks which of them fire, in
 * what states and with what measurements. Handlers write to locals of the test, and the assertions
 * read them once the touch helper returns. Several recognizers sit on one view on purpose, so a
 * test also shows which ones stay silent. Timing comes from the fixture's clock, so pauses between
 * touches change the outcome.
 */
#include "UiTestFixture.h"
#include "platform/ui/LongPressGestureRecognizer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PinchGestureRecognizer.h"
#include "platform/ui/SwipeGestureRecognizer.h"
#include "platform/ui/TapGestureRecognizer.h"

using namespace ui;

TEST_F(UiTest, PanReportsStatesTranslationAndVelocity) {
    auto root = View::create({0, 0, 400, 400});
    auto pad = View::create({50, 50, 200, 200});
    root->addSubview(pad);
    std::vector<GestureState> states;
    Point lastTranslation, endVelocity, endLocation;
    auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        states.push_back(g.state());
        lastTranslation = p.translationInView(pad.get());
        if (g.state() == GestureState::Ended) {
            // Velocity and location are read inside the callback, while the gesture is ending,
            // because the recognizer is back at Possible by the time the helper returns.
            endVelocity = p.velocityInView(pad.get());
            endLocation = p.locationInView(pad.get());
        }
    });
    int taps = 0;
    auto tap = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; });
    pad->addGestureRecognizer(pan);
    pad->addGestureRecognizer(tap);

    test::pan(pad.get(), {10, 10}, {110, 10}, 10, 20);  // 10 points per 20 ms
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), GestureState::Began);  // after the 10-point slop
    for (size_t i = 1; i + 1 < states.size(); ++i) EXPECT_EQ(states[i], GestureState::Changed);
    EXPECT_EQ(states.back(), GestureState::Ended);
    EXPECT_EQ(states.size(), 11u);  // began at the first 10 points, changed 9 times, ended
    // The full 100 points from the touch down, so the stretch used up before the pan began is
    // included. The speed is 10 points in 0.02 s, or 500 per second.
    EXPECT_NEAR(lastTranslation.x, 100, 1e-9);
    EXPECT_NEAR(lastTranslation.y, 0, 1e-9);
    EXPECT_NEAR(endVelocity.x, 500, 1e-9);
    EXPECT_NEAR(endLocation.x, 110, 1e-9);
    EXPECT_EQ(taps, 0);  // the drag made the tap fail
    EXPECT_EQ(pan->state(), GestureState::Possible);  // ready for the next gesture

    // Translation is measured in the view's own coordinates.
    pad->setTransform(AffineTransform::scale(2, 2));
    states.clear();
    test::pan(root.get(), {100, 100}, {100, 160}, 6, 16);
    EXPECT_NEAR(lastTranslation.y, 30, 1e-9);

    // A still touch is a tap, and the pan never begins.
    pad->setTransform({});
    states.clear();
    EXPECT_TRUE(test::tap(pad.get()));
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(states.empty());
}

TEST_F(UiTest, LongPressPinchSwipeAndDoubleTap) {
    auto v = View::create({0, 0, 300, 300});
    std::vector<GestureState> press;
    auto lp = std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) { press.push_back(g.state()); });
    double scale = 0;
    auto pinch = std::make_shared<PinchGestureRecognizer>(
        [&](GestureRecognizer& g) { scale = static_cast<PinchGestureRecognizer&>(g).scale(); });
    int swipes = 0, doubles = 0;
    auto swipe = std::make_shared<SwipeGestureRecognizer>([&](GestureRecognizer&) { ++swipes; });
    swipe->direction = SwipeLeft;
    auto dbl = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++doubles; });
    dbl->numberOfTapsRequired = 2;
    // All four share one view, so every touch below is offered to each of them.
    v->addGestureRecognizer(lp);
    v->addGestureRecognizer(pinch);
    v->addGestureRecognizer(swipe);
    v->addGestureRecognizer(dbl);

    test::longPress(v.get(), 0.4);  // too short
    EXPECT_TRUE(press.empty());
    test::longPress(v.get(), 0.6);
    // The finger does not move, so no Changed comes between the two states.
    EXPECT_EQ(press, (std::vector<GestureState>{GestureState::Began, GestureState::Ended}));

    // The distance between the fingers grows from 100 to 150, a ratio of 1.5.
    test::pinch(v.get(), 100, 150);
    EXPECT_NEAR(scale, 1.5, 1e-9);

    test::swipe(v.get(), SwipeRight);
    EXPECT_EQ(swipes, 0);
    test::swipe(v.get(), SwipeLeft);
    EXPECT_EQ(swipes, 1);

    test::tap(v.get());
    test::advance(400);  // too slow for a double tap
    test::tap(v.get());
    EXPECT_EQ(doubles, 0);
    // The second tap came too late to complete a pair but starts a new one. The third follows it
    // by 100 ms, so three taps give one double tap.
    test::advance(100);
    test::tap(v.get());
    EXPECT_EQ(doubles, 1);
}
