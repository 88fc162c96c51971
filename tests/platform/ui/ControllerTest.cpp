/*
 * Presents, pushes, pops and dismisses pages and compares the appearance calls they receive with
 * an exact expected order. Page writes each call to the shared gLog, which a test clears before
 * the step it wants to check. Animated steps finish only when test::advance() moves the clock, so
 * the state in the middle of a transition can be examined too. The popup tests also use weak
 * pointers to check who keeps a popup alive.
 */
#include "UiTestFixture.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/SpringAnimation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using namespace ui;

namespace {

// Shared by all tests in the file and not reset by the fixture, so a test that compares it has to
// clear it first.
std::vector<std::string> gLog;

// Logs each appearance call under its name. It does not override loadView or lay anything out, so
// the order in the log comes from the containers alone.
class Page : public ViewController {
public:
    explicit Page(std::string n) : name(std::move(n)) {}
    std::string name;
    void viewDidLoad() override { gLog.push_back(name + " load"); }
    void viewWillAppear(bool) override { gLog.push_back(name + " willAppear"); }
    void viewDidAppear(bool) override { gLog.push_back(name + " didAppear"); }
    void viewWillDisappear(bool) override { gLog.push_back(name + " willDisappear"); }
    void viewDidDisappear(bool) override { gLog.push_back(name + " didDisappear"); }
};

using Log = std::vector<std::string>;

// A fade both ways, completed from the animation's completion (as the app's pages do).
class Fade : public AnimatedTransitioning {
public:
    void animateTransition(TransitionContext& context) override {
        // The animation ends long after this call has returned, so the context is copied to the
        // heap and the completion shares ownership of it.
        auto ctx = std::make_shared<TransitionContext>(context);
        // Must come after the copy, which has taken the callback along. From here on only the copy
        // can report completion.
        context.onComplete = nullptr;
        auto done = [ctx](bool finished) { ctx->completeTransition(finished); };
        if (ctx->presenting) {
            auto to = ctx->toView();
            to->setFrame(ctx->containerView->bounds());
            ctx->containerView->addSubview(to);
            // Sets the starting value outside any animation, so the fade begins at 0 and not at
            // the alpha the view had.
            Animator::performWithoutAnimation([&] { to->setAlpha(0); });
            Animator::animate(0.3, [to] { to->setAlpha(1); }, done);
        } else {
            auto from = ctx->fromView();
            // Only fades the view; taking it out of the container is left to what follows
            // completeTransition().
            Animator::animate(0.3, [from] { from->setAlpha(0); }, done);
        }
    }
};

class FadeDelegate : public TransitioningDelegate {
public:
    std::shared_ptr<AnimatedTransitioning> animationControllerForPresented(ViewController&, ViewController&) override {
        return std::make_shared<Fade>();
    }
    std::shared_ptr<AnimatedTransitioning> animationControllerForDismissed(ViewController&) override {
        return std::make_shared<Fade>();
    }
};

}  // namespace

TEST_F(UiTest, DismissAskedWhilePresentingRunsOncePresented) {
    auto fade = std::make_shared<FadeDelegate>();
    // Both paths have to hold back an early dismissal: the custom animator, which completes by
    // itself, and the built-in transition. Each pass builds a new window and new pages.
    for (bool custom : {true, false}) {
        SCOPED_TRACE(custom ? "custom fade" : "built-in slide");
        auto window = std::make_shared<Window>();
        auto home = std::make_shared<Page>("home");
        window->setRootViewController(home);
        window->makeKeyAndVisible();
        auto room = std::make_shared<Page>("room");
        if (custom) {
            room->modalPresentationStyle = ModalPresentationStyle::Custom;
            room->transitioningDelegate = fade;
        }
        home->presentViewController(room, true);
        // Both transitions take 300 ms, so after 100 ms the present is still under way.
        test::advance(100);  // left before the present has finished
        bool dismissed = false;
        // Asked too early, the dismissal is remembered and not dropped: room is still presented
        // right after the call, and the completion runs later.
        room->dismissViewController(true, [&] { dismissed = true; });
        room->dismissViewController(true);  // a second ask changes nothing
        EXPECT_EQ(home->presentedViewController(), room);
        // Long enough for the rest of the present and the whole dismissal that follows it.
        test::advance(2000);
        EXPECT_TRUE(dismissed);
        EXPECT_EQ(home->presentedViewController(), nullptr);
        EXPECT_EQ(room->presentingViewController(), nullptr);
        EXPECT_EQ(room->view()->superviewRaw(), nullptr);
        EXPECT_FALSE(room->isAppeared());
        EXPECT_TRUE(home->isAppeared());
        // The presenter can present again.
        auto next = std::make_shared<Page>("next");
        // A leftover presented page or pending dismissal would make this present fail, since a
        // presenter accepts one page at a time.
        home->presentViewController(next, false);
        EXPECT_EQ(home->presentedViewController(), next);
    }
}

TEST_F(UiTest, PresentAndDismissCallAppearanceInOrder) {
    gLog.clear();
    auto window = std::make_shared<Window>();
    auto a = std::make_shared<Page>("A");
    window->setRootViewController(a);
    window->makeKeyAndVisible();
    EXPECT_EQ(gLog, (Log{"A load", "A willAppear", "A didAppear"}));

    gLog.clear();
    auto b = std::make_shared<Page>("B");
    a->presentViewController(b, true, [] { gLog.push_back("presented"); });
    // An animated present makes the load and the two "will" calls at once; the "did" calls and the
    // completion wait for the animation's end.
    EXPECT_EQ(gLog, (Log{"B load", "B willAppear", "A willDisappear"}));
    EXPECT_EQ(a->presentedViewController(), b);
    EXPECT_EQ(b->presentingViewController(), a);
    // Half of the 300 ms slide: the page on screen has not reached the top yet. The next 150 ms
    // complete it.
    test::advance(150);
    EXPECT_GT(b->view()->presentationFrame().y(), 0);  // sliding up
    test::advance(150);
    EXPECT_EQ(gLog, (Log{"B load", "B willAppear", "A willDisappear", "B didAppear", "A didDisappear", "presented"}));
    EXPECT_EQ(b->view()->window(), window.get());

    // A second present while one is up is refused.
    a->presentViewController(std::make_shared<Page>("C"), false);
    EXPECT_EQ(a->presentedViewController(), b);

    gLog.clear();
    b->dismissViewController(false, [] { gLog.push_back("dismissed"); });
    // Without animation the whole sequence runs inside the call. The leaving page is told first
    // here, whereas a present starts with the arriving page.
    EXPECT_EQ(gLog, (Log{"B willDisappear", "A willAppear", "B didDisappear", "A didAppear", "dismissed"}));
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->view()->superviewRaw(), nullptr);

    // Over full screen: the presenter stays on screen and hears nothing.
    gLog.clear();
    auto overlay = std::make_shared<Page>("O");
    overlay->modalPresentationStyle = ModalPresentationStyle::OverFullScreen;
    a->presentViewController(overlay, false);
    // No entry for A: its page remains visible underneath, so it neither disappears nor appears.
    EXPECT_EQ(gLog, (Log{"O load", "O willAppear", "O didAppear"}));
}

TEST_F(UiTest, NavigationStackPushesAndPops) {
    gLog.clear();
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<Page>("R");
    auto nav = std::make_shared<NavigationController>(root);
    root->setTitle("首页");
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_EQ(gLog, (Log{"R load", "R willAppear", "R didAppear"}));
    EXPECT_EQ(nav->titleLabel()->text(), "首页");
    EXPECT_TRUE(nav->backButton()->isHidden());

    gLog.clear();
    auto next = std::make_shared<Page>("N");
    next->setTitle("详情");
    nav->pushViewController(next, true);
    EXPECT_EQ(next->navigationController(), nav.get());
    EXPECT_EQ(nav->topViewController(), next);
    test::advance(350);
    // A push tells the old page first, unlike a modal present, which begins with the new page.
    EXPECT_EQ(gLog, (Log{"N load", "R willDisappear", "N willAppear", "R didDisappear", "N didAppear"}));
    EXPECT_EQ(nav->titleLabel()->text(), "详情");
    // The bar takes the top 44 points, which leaves 768 - 44 = 724 for the page.
    EXPECT_RECT(next->view()->frame(), 0, 44, 1024, 768 - 44);

    gLog.clear();
    ASSERT_TRUE(test::tap(nav->backButton()));  // the bar's back button pops
    test::advance(350);
    EXPECT_EQ(gLog, (Log{"N willDisappear", "R willAppear", "N didDisappear", "R didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(next->parentViewController(), nullptr);
    // With only the root left, a pop returns null and removes nothing.
    EXPECT_EQ(nav->popViewController(false), nullptr);  // the root stays
}

TEST_F(UiTest, APopupGoesWithThePageItWasShownOverWhenThatPageIsDismissed) {
    auto window = std::make_shared<Window>();
    auto home = std::make_shared<Page>("H");
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    auto room = std::make_shared<Page>("R");
    home->presentViewController(room, false);
    auto login = std::make_shared<Page>("L");
    std::weak_ptr<PopupController> weakPopup;
    {
        // The only strong pointer held by the test ends with this block. If the popup is alive
        // afterwards, it is because its presentation keeps it.
        auto popup = PopupController::create(login);
        weakPopup = popup;
        popup->presentInViewController(room);
    }
    ASSERT_FALSE(weakPopup.expired());
    EXPECT_TRUE(weakPopup.lock()->isPresented());
    // Leaving the room takes the popup over it down too: once it kept itself alive for good.
    home->dismissViewController(false);
    // Expired means that the dismissal released the last owner; login must also have lost its link
    // to the popup and its window.
    EXPECT_TRUE(weakPopup.expired());
    EXPECT_EQ(login->popupController(), nullptr);
    EXPECT_EQ(login->view()->window(), nullptr);
}

TEST_F(UiTest, ASpringStillRunningWhenItsLoopGoesLeavesNothingBehind) {
    // The fixture replaces the run loop after the test; LeakSanitizer checks what is left.
    auto v = View::create({0, 0, 100, 50});
    auto spring = std::make_shared<SpringAnimation>();
    spring->toValue = {0, 200, 100, 50};
    SpringAnimation::add(spring, v.get(), "up");
    // The clock moves just far enough to start the spring, and the test ends with it running on
    // purpose.
    test::advance(50);
    EXPECT_TRUE(spring->isRunning());
}

TEST_F(UiTest, PopupSizesToItsTopPageAndKeepsItsStack) {
    gLog.clear();
    auto window = std::make_shared<Window>();
    auto home = std::make_shared<Page>("H");
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    auto login = std::make_shared<Page>("L");
    login->setTitle("登录");
    login->contentSizeInPopup = {450, 450};
    std::weak_ptr<PopupController> weakPopup;
    {
        auto popup = PopupController::create(login);
        weakPopup = popup;
        popup->presentInViewController(home);
    }
    // Takes a strong pointer for the checks below, which has to be given up again before the
    // expiry can be tested.
    auto popup = weakPopup.lock();
    ASSERT_TRUE(popup);  // alive while shown
    EXPECT_EQ(login->popupController(), popup.get());
    // The page's 450 points plus 44 for the bar make 494, centred at (287, 137).
    EXPECT_RECT(popup->containerView()->frame(), (1024 - 450) / 2.0, (768 - 494) / 2.0, 450, 494);
    EXPECT_EQ(popup->titleLabel()->text(), "登录");
    EXPECT_EQ(login->view()->window(), window.get());

    auto reg = std::make_shared<Page>("G");
    reg->contentSizeInPopup = {400, 400};
    gLog.clear();
    popup->pushViewController(reg, true);
    // The log is complete without moving the clock, although the push was asked to animate.
    EXPECT_EQ(gLog, (Log{"G load", "L willDisappear", "G willAppear", "L didDisappear", "G didAppear"}));
    // The popup takes the size of its new top page: 400 wide and 400 + 44 = 444 high, at (312,
    // 162).
    EXPECT_RECT(popup->containerView()->frame(), 312, (768 - 444) / 2.0, 400, 444);
    EXPECT_FALSE(popup->backButton()->isHidden());
    ASSERT_TRUE(test::tap(popup->backButton()));
    EXPECT_EQ(popup->topViewController(), login);
    popup->setNavigationBarHidden(true);
    // After the pop the popup is back to login's size, and without the bar it is 450 high, so its
    // top is at (768 - 450) / 2 = 159.
    EXPECT_RECT(popup->containerView()->frame(), 287, 159, 450, 450);

    gLog.clear();
    popup->dismiss();
    // Drops the test's own pointer; while it is held, weakPopup could not expire even after a
    // correct dismissal.
    popup.reset();
    EXPECT_TRUE(weakPopup.expired());
    EXPECT_EQ(login->view()->window(), nullptr);
    EXPECT_EQ(gLog, (Log{"L willDisappear", "L didDisappear"}));
}
