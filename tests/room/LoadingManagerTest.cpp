// The player loading overlay: states, queued calls, attaching, error line and toast.
#include <thread>

#include "RoomPlayerFixture.h"
#include "platform/ui/TextLayout.h"

namespace {

class LoadingManagerTest : public PlayerAreaTest {
protected:
    std::shared_ptr<ui::View> attach(const ui::Rect& frame) {
        auto parent = ui::View::create(frame);
        root_->addSubview(parent);
        overlay().addWithParentView(parent);
        idle();
        return parent;
    }
};

TEST_F(LoadingManagerTest, EachStateShowsItsPanelAndRunsOnlyItsAnimation) {
    attach({0, 20, 600, 400});
    struct Case {
        const char* call;
        std::function<void()> run;
        KXLoadingManager::State state;
        bool backdrop, first, buffering, error;
    };
    const std::vector<Case> cases = {
        {"first", [&] { overlay().showFirstLoading(); }, KXLoadingManager::State::FirstLoading, true, true, false, false},
        {"loading", [&] { overlay().showLoading(); }, KXLoadingManager::State::Loading, true, false, true, false},
        {"error", [&] { overlay().showLoadingError("x"); }, KXLoadingManager::State::Error, true, false, false, true},
        {"hide", [&] { overlay().hideAllLoading(); }, KXLoadingManager::State::Hidden, false, false, false, false},
        {"error again", [&] { overlay().showLoadingError("y"); }, KXLoadingManager::State::Error, true, false, false, true},
        {"first after error", [&] { overlay().showFirstLoading(); }, KXLoadingManager::State::FirstLoading, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        c.run();
        idle();
        EXPECT_EQ(overlay().state(), c.state);
        EXPECT_EQ(!overlay().bg()->isHidden(), c.backdrop);
        EXPECT_EQ(!overlay().firstLoading()->isHidden(), c.first);
        EXPECT_EQ(overlay().firstImageView()->isAnimating(), c.first);
        EXPECT_EQ(!overlay().loading()->isHidden(), c.buffering);
        EXPECT_EQ(overlay().indicator()->isAnimating(), c.buffering);
        EXPECT_EQ(!overlay().loadingError()->isHidden(), c.error);
        EXPECT_EQ(overlay().errorImageView()->isAnimating(), c.error);
    }
    EXPECT_EQ(overlay().firstImageView()->animationImages.size(), 12u);
    EXPECT_EQ(overlay().firstImageView()->animationImages[11]->name(), "indicator_11.png");
    EXPECT_EQ(overlay().errorImageView()->animationImages.size(), 11u);
    EXPECT_EQ(overlay().errorImageView()->animationImages[0]->name(), "fail_anim_0.png");
    EXPECT_DOUBLE_EQ(overlay().errorImageView()->animationDuration, 1.0);
}

TEST_F(LoadingManagerTest, StateCallsApplyOnTheMainLoopInCallOrder) {
    attach({0, 0, 600, 400});
    overlay().showLoading();
    EXPECT_EQ(overlay().state(), KXLoadingManager::State::Hidden);  // queued, not applied yet
    // Calls made on other threads, one after the other, keep that order.
    std::thread([&] { overlay().showLoadingError("first"); }).join();
    std::thread([&] { overlay().showFirstLoading(); }).join();
    std::thread([&] { overlay().showLoadingError("last"); }).join();
    idle();
    EXPECT_EQ(overlay().state(), KXLoadingManager::State::Error);
    EXPECT_EQ(overlay().errorLabel()->text(), "last");

    // The hide that ends an attach is queued too, so a show right after it wins.
    auto other = ui::View::create({0, 0, 300, 200});
    overlay().addWithParentView(other);
    overlay().showFirstLoading();
    idle();
    EXPECT_EQ(overlay().state(), KXLoadingManager::State::FirstLoading);
}

TEST_F(LoadingManagerTest, AttachingLaysOutForTheParentOnceAndMovesWithANewParent) {
    auto parent = attach({0, 20, 600, 400});
    ASSERT_EQ(parent->subviews().size(), 5u);
    EXPECT_EQ(parent->subviews()[0], overlay().bg());
    EXPECT_EQ(parent->subviews()[4], std::shared_ptr<ui::View>(overlay().tipsLabel()));  // toast on top
    EXPECT_EQ(overlay().bg()->frame(), (ui::Rect{0, 0, 600, 400}));
    for (auto* panel : {overlay().firstLoading().get(), overlay().loading().get(), overlay().loadingError().get()}) {
        EXPECT_DOUBLE_EQ(panel->center().x, 300);
        EXPECT_DOUBLE_EQ(panel->center().y, 189);  // 11 points above the middle
    }
    EXPECT_DOUBLE_EQ(overlay().loadingLabel()->center().x, 40);
    EXPECT_DOUBLE_EQ(overlay().loadingLabel()->center().y, 90);  // spinner bottom + 10
    EXPECT_DOUBLE_EQ(overlay().firstLabel()->center().x, 41.25);
    EXPECT_DOUBLE_EQ(overlay().firstLabel()->center().y, 97.5);

    // Showing something, then attaching to the same parent: nothing is laid out again, all hides.
    overlay().showLoading();
    idle();
    overlay().firstLoading()->setCenter({10, 10});
    overlay().addWithParentView(parent);
    idle();
    EXPECT_EQ(overlay().firstLoading()->center(), (ui::Point{10, 10}));
    EXPECT_EQ(overlay().state(), KXLoadingManager::State::Hidden);
    EXPECT_TRUE(overlay().bg()->isHidden());

    // Detached, the backdrop stays behind; a new parent gets everything, centred for its size.
    overlay().removeAll();
    EXPECT_EQ(parent->subviews().size(), 1u);
    auto second = attach({0, 0, 300, 222});
    EXPECT_EQ(second->subviews().size(), 5u);
    EXPECT_TRUE(parent->subviews().empty());
    EXPECT_EQ(overlay().bg()->frame(), (ui::Rect{0, 0, 300, 222}));
    EXPECT_EQ(overlay().loadingError()->center(), (ui::Point{150, 100}));
}

TEST_F(LoadingManagerTest, ErrorLineIsMeasuredAndCentredUnderTheAnimationEvenWhenWider) {
    attach({0, 0, 600, 400});
    const std::string text = "主播不在家，请选择其他直播";
    overlay().showLoadingError(text);
    idle();
    const ui::Size measured = ui::TextMeasure::size(text, ui::Font::boldSystem(16), {1e30, 30});
    const ui::Rect frame = overlay().errorLabel()->frame();
    EXPECT_EQ(overlay().errorLabel()->text(), text);
    EXPECT_DOUBLE_EQ(frame.width(), measured.width);
    EXPECT_GT(frame.width(), 55);
    EXPECT_DOUBLE_EQ(frame.height(), 30);
    EXPECT_DOUBLE_EQ(overlay().errorLabel()->center().x, 27.5);  // overhangs both sides equally
    EXPECT_DOUBLE_EQ(overlay().errorLabel()->center().y, 70);
}

TEST_F(LoadingManagerTest, ToastShowsForASecondThenFadesAndANewOneStartsOver) {
    auto parent = attach({0, 0, 600, 400});
    auto tips = overlay().tipsLabel();
    overlay().showMessage("弹幕已打开");
    EXPECT_EQ(tips->text(), "弹幕已打开");
    EXPECT_DOUBLE_EQ(tips->frame().width(), ui::TextMeasure::size("弹幕已打开", ui::Font::system(20)).width + 30);
    EXPECT_DOUBLE_EQ(tips->frame().height(), 40);
    EXPECT_EQ(tips->center(), (ui::Point{300, 200}));
    EXPECT_TRUE(overlay().bg()->isHidden());  // the toast does not need the backdrop

    ui::test::advance(900);
    EXPECT_DOUBLE_EQ(tips->presentationAlpha(), 1.0);
    ui::test::advance(250);  // mid-fade
    EXPECT_GT(tips->presentationAlpha(), 0.0);
    EXPECT_LT(tips->presentationAlpha(), 1.0);

    // A second toast mid-fade is fully visible again for its own second.
    overlay().showMessage("");
    EXPECT_DOUBLE_EQ(tips->presentationAlpha(), 1.0);
    EXPECT_EQ(tips->frame(), (ui::Rect{285, 180, 30, 40}));  // empty text: a 30 x 40 box
    ui::test::advance(950);
    EXPECT_DOUBLE_EQ(tips->presentationAlpha(), 1.0);
    ui::test::advance(400);
    EXPECT_DOUBLE_EQ(tips->presentationAlpha(), 0.0);
    EXPECT_DOUBLE_EQ(tips->alpha(), 0.0);
    (void)parent;
}

}  // namespace
