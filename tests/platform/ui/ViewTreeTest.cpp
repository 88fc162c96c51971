/*
 * Builds small view trees by hand to check how points map through transforms when a touch looks
 * for its view, how the tree orders and owns its views, and how a button turns touches into
 * events. The steps within a test build on each other, so views added or changed early still take
 * part in later checks.
 */
#include "UiTestFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

using namespace ui;

TEST_F(UiTest, HitTestFollowsTransformsAndSkipsHiddenViews) {
    auto root = View::create({0, 0, 300, 300});
    auto scaled = View::create({100, 100, 50, 50});
    // The centre (125, 125) stays put while the sides double from 50 to 100, so the view spans 75
    // to 175.
    scaled->setTransform(AffineTransform::scale(2, 2));  // on screen (75, 75, 100, 100)
    auto inner = View::create({0, 0, 10, 10});            // on screen (75, 75, 20, 20)
    scaled->addSubview(inner);
    root->addSubview(scaled);
    EXPECT_RECT(scaled->frame(), 75, 75, 100, 100);

    EXPECT_EQ(root->hitTest({80, 80}), inner);
    EXPECT_EQ(root->hitTest({170, 170}), scaled);  // outside the untransformed frame
    EXPECT_EQ(root->hitTest({180, 180}), root);
    // The inner view's origin lands at 75 and its 5 points are doubled: 75 + 5 * 2 = 85.
    EXPECT_NEAR(inner->convertPointTo({5, 5}, nullptr).x, 85, 1e-9);
    EXPECT_NEAR(root->convertPointTo({85, 85}, inner.get()).y, 5, 1e-9);

    // Views on top that are hidden, transparent or not interactive do not take the touch.
    auto cover = View::create({0, 0, 300, 300});
    root->addSubview(cover);
    EXPECT_EQ(root->hitTest({80, 80}), cover);
    // Each round switches off one property and restores the others, so each reason for skipping
    // the cover is tested alone.
    for (int i = 0; i < 3; ++i) {
        cover->setHidden(i == 0);
        cover->setAlpha(i == 1 ? 0 : 1);
        cover->setUserInteractionEnabled(i != 2);
        EXPECT_EQ(root->hitTest({80, 80}), inner) << i;
    }

    // A translated and rotated view: the hit point maps back through the inverse.
    auto turned = View::create({200, 100, 40, 20});
    // Turning about the centre (220, 110) makes the 40 x 20 view cover x 210 to 230 and y 90 to
    // 130. So (220, 95) hits although it lies above the unturned frame, and (205, 110) misses
    // although it lies inside it.
    turned->setTransform(AffineTransform::rotation(M_PI / 2));
    root->addSubview(turned);
    EXPECT_EQ(root->hitTest({220, 95}), turned);   // 90°: the long side now runs vertically
    EXPECT_NE(root->hitTest({205, 110}), turned);
}

TEST_F(UiTest, TreeOperationsKeepOrderAndWeakSuperview) {
    auto parent = View::create();
    auto a = View::create(), b = View::create(), c = View::create();
    parent->addSubview(a);
    parent->addSubview(b);
    // Later subviews lie in front, so c goes between a and b.
    parent->insertSubviewBelow(c, b);
    EXPECT_EQ(parent->subviews(), (std::vector<ViewPtr>{a, c, b}));
    parent->bringSubviewToFront(a);
    EXPECT_EQ(parent->subviews(), (std::vector<ViewPtr>{c, b, a}));
    auto other = View::create();
    other->addSubview(c);  // moves it
    EXPECT_FALSE(parent->containsSubview(c.get()));
    EXPECT_EQ(c->superview(), other);
    parent->addSubview(parent);  // a view cannot contain itself
    a->addSubview(parent);       // nor an ancestor
    EXPECT_EQ(parent->superviewRaw(), nullptr);
    std::weak_ptr<View> child = b;
    // Dropping the local pointer leaves the parent as b's only owner, so b must die with it. The
    // local a outlives the parent, and its superview must then read as null rather than dangle.
    b.reset();
    parent.reset();
    EXPECT_TRUE(child.expired());  // the parent owned it
    EXPECT_EQ(a->superviewRaw(), nullptr);
}

TEST_F(UiTest, ButtonSendsTouchEventsAndPicksStateValues) {
    auto root = View::create({0, 0, 200, 200});
    auto button = Button::create(Rect{10, 10, 80, 40});
    root->addSubview(button);
    button->setTitle("关注");
    button->setTitle("已关注", StateSelected);
    button->setTitleColor(Color::red(), StateHighlighted);
    std::vector<unsigned> events;
    // One handler registered for the whole mask receives each event separately, so the list
    // records their order.
    button->addTarget(AllTouchEvents, [&](Control&, unsigned e) { events.push_back(e); });

    int id = test::touchDown(button.get(), {40, 20});
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->currentTitleColor(), Color::red());
    test::touchUp(id, button.get(), {40, 20});
    EXPECT_EQ(events, (std::vector<unsigned>{TouchDown, TouchUpInside}));

    events.clear();
    id = test::touchDown(button.get(), {40, 20});
    test::touchMove(id, button.get(), {300, 20});  // beyond the 70-point slack
    test::touchUp(id, button.get(), {300, 20});
    // Where the finger lifts decides the last event: this release is outside, so no TouchUpInside
    // is sent.
    EXPECT_EQ(events, (std::vector<unsigned>{TouchDown, TouchDragOutside, TouchUpOutside}));

    button->setSelected(true);
    // No title was set for other states, so the selected one replaces the normal one here.
    EXPECT_EQ(button->titleLabel()->text(), "已关注");
    button->setEnabled(false);
    events.clear();
    test::tap(button.get());
    EXPECT_TRUE(events.empty());
}
