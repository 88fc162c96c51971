#include "shell/ADManager.h"
#include "app/ui/AutoScrollView.h"
#include "platform/ui/PageControl.h"
#include "shell/KXADView.h"
#include "shell/KXPopupView.h"
#include "app/ui/KXStateView.h"
#include "shell/MainController.h"
#include "app/ui/CommonFunc.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

TEST_F(ShellTest, AlertAndOverlayHelpersQueueOnTheMainLoop) {
    auto view = ui::View::create({0, 0, 400, 300});
    CommonFunc::showAlert("操作失败，请稍后再试");
    EXPECT_TRUE(ui::test::shownAlerts().empty());  // returns at once
    base::RunLoop::main().runUntilIdle();
    auto alert = ui::test::lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "");
    EXPECT_EQ(alert->message, "操作失败，请稍后再试");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string>{"确定"});

    CommonFunc::showLoadingMessage("加载中", view);
    base::RunLoop::main().runUntilIdle();
    ASSERT_EQ(ui::ProgressHUD::overlaysFor(view.get()).size(), 1u);
    EXPECT_EQ(ui::ProgressHUD::overlaysFor(view.get())[0]->mode(), ui::HUDMode::Indeterminate);
    CommonFunc::showMessage("请输入内容", view);  // replaces the spinner
    base::RunLoop::main().runUntilIdle();
    auto overlays = ui::ProgressHUD::overlaysFor(view.get());
    ASSERT_EQ(overlays.size(), 1u);
    EXPECT_EQ(overlays[0]->text(), "请输入内容");
    EXPECT_EQ(overlays[0]->mode(), ui::HUDMode::Text);
    base::RunLoop::main().advance(2100);
    EXPECT_TRUE(ui::ProgressHUD::overlaysFor(view.get()).empty());

    CommonFunc::showLoadingMessage("加载中", view);
    CommonFunc::clearAllMessages(view);
    base::RunLoop::main().runUntilIdle();
    base::RunLoop::main().advance(1000);
    EXPECT_TRUE(ui::ProgressHUD::overlaysFor(view.get()).empty());

    // A page that went away before the queue ran gets nothing, and nothing breaks.
    size_t shown = ui::test::shownOverlays().size();
    auto gone = ui::View::create({0, 0, 10, 10});
    CommonFunc::showMessage("x", gone);
    gone.reset();
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ(ui::test::shownOverlays().size(), shown);
}

TEST_F(ShellTest, LaunchAdPicksAValidAdCountsItAndEndsOnce) {
    const int64_t now = 1'700'000'000;
    auto& ads = ADManager::sharedADManager();
    ads.setNow([now] { return now; });
    ads.setRandom([](size_t) { return size_t(0); });
    auto ad = [](const char* id, const char* img, int64_t start, int64_t end, int64_t count, int64_t max) {
        KXADModel m;
        m.ID = id;
        m.img = img;
        m.startTime = start;
        m.endTime = end;
        m.showCount = count;
        m.maxShow = max;
        return m;
    };
    EXPECT_FALSE(ads.checkHaveAdShow());  // empty table
    ASSERT_TRUE(ads.saveAds({
        ad("no-picture", "", 0, 0, 0, 0),
        ad("expired", "http://127.0.0.1:1/a.png", 0, now - 1, 0, 0),
        ad("not-yet", "http://127.0.0.1:1/b.png", now + 60, 0, 0, 0),
        ad("used-up", "http://127.0.0.1:1/c.png", 0, 0, 3, 3),
        ad("valid", "http://127.0.0.1:1/d.png", now - 60, now + 60, 1, 3),
    }));
    auto picked = ads.checkHaveAdShow();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->ID, "valid");
    EXPECT_EQ(picked->showCount, 2);
    EXPECT_EQ(ads.ads()[4].showCount, 2);  // saved
    ads.checkHaveAdShow();
    EXPECT_FALSE(ads.checkHaveAdShow());  // reached its limit

    // The view: a 4-second countdown ends it once; a tap with a link jumps instead.
    int finished = 0;
    std::vector<std::string> jumps;
    auto view = std::make_shared<KXADView>(ui::Rect{0, 0, 1024, 768});
    view->loadAD(*picked, [&] { ++finished; }, [&](const std::string& url) { jumps.push_back(url); });
    view->startCountDown();
    EXPECT_EQ(view->countDownLabel()->text(), "4");
    base::RunLoop::main().advance(3999);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(view->countDownLabel()->text(), "1");
    base::RunLoop::main().advance(1);
    EXPECT_EQ(finished, 1);
    ASSERT_TRUE(ui::test::tap(view));
    EXPECT_EQ(finished, 1);  // ended already
    EXPECT_TRUE(jumps.empty());

    KXADModel linked = *picked;
    linked.url = "https://example.invalid/promo";
    view->loadAD(linked, [&] { ++finished; }, [&](const std::string& url) { jumps.push_back(url); });
    view->startCountDown();
    ASSERT_TRUE(ui::test::tap(view));
    base::RunLoop::main().advance(5000);
    EXPECT_EQ(jumps, std::vector<std::string>{"https://example.invalid/promo"});
    EXPECT_EQ(finished, 1);
    ui::Application::shared().setStatusBarHidden(true);
    view->stopCountDown();
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    ads.setNow(nullptr);
    ads.setRandom(nullptr);
}

TEST_F(ShellTest, StateViewPopupViewAndCarouselFollowTheirRules) {
    auto page = ui::View::create({0, 0, 600, 400});
    int retries = 0;
    auto state = KXState::showStateViewWithState(*page, KXStateView::kLoading, [&] { ++retries; });
    EXPECT_EQ(state->textLabel()->text(), "正在努力加载中...");
    ASSERT_TRUE(ui::test::tap(state));
    EXPECT_EQ(retries, 0);  // only the error state retries
    auto again = KXState::showStateViewWithState(*page, KXStateView::kNetworkError, [&] { ++retries; });
    EXPECT_EQ(again, state);  // reused
    EXPECT_EQ(state->textLabel()->text(), "网络异常，点击重试");
    page->addSubview(ui::View::create({0, 0, 10, 10}));
    KXState::showStateViewWithState(*page, KXStateView::kNetworkError, [&] { ++retries; });
    EXPECT_EQ(page->subviews().back(), state);  // in front
    ASSERT_TRUE(ui::test::tap(state));
    EXPECT_EQ(retries, 1);
    KXState::hideStateView(*page);
    EXPECT_FALSE(KXState::stateViewOf(*page));

    struct Hides : KXPopupViewDelegate {
        int count = 0;
        void popupViewDidHide(KXPopupView&) override { ++count; }
    };
    auto hides = std::make_shared<Hides>();
    auto popup = KXPopupView::create({0, 0, 1000, 500});
    popup->delegate = hides;
    EXPECT_TRUE(popup->isHidden());
    popup->showWithAnimation();
    base::RunLoop::main().advance(400);
    EXPECT_DOUBLE_EQ(popup->contentView()->frame().x(), 700);
    EXPECT_DOUBLE_EQ(popup->contentView()->frame().width(), 300);
    EXPECT_DOUBLE_EQ(popup->maskView()->alpha(), 0.2);
    ASSERT_TRUE(ui::test::tap(popup->maskView()));
    base::RunLoop::main().advance(400);
    EXPECT_TRUE(popup->isHidden());
    EXPECT_EQ(hides->count, 1);

    auto carousel = AutoScrollView::create({0, 0, 300, 100}, nullptr);
    carousel->setImages({});
    EXPECT_EQ(carousel->count(), 0u);
    carousel->setRollingDelayTime(2);
    carousel->setImages({"http://127.0.0.1:1/1.png", "http://127.0.0.1:1/2.png", "http://127.0.0.1:1/3.png"});
    carousel->startRolling();
    base::RunLoop::main().advance(2000);
    base::RunLoop::main().advance(400);
    EXPECT_EQ(carousel->currentIndex(), 1);
    base::RunLoop::main().advance(4400);
    EXPECT_EQ(carousel->currentIndex(), 0);  // wrapped
    carousel->setImages({"http://127.0.0.1:1/only.png"});
    EXPECT_TRUE(carousel->pageControl()->isHidden());
    EXPECT_FALSE(carousel->scrollView()->scrollEnabled());
    EXPECT_FALSE(carousel->isRolling());
}

}  // namespace

#include "shell/KXSTPBaseController.h"
#include "shell/KXShellPopup.h"
#include "shell/KXTopLeftLabel.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/Screen.h"

namespace {

TEST_F(ShellTest, ShellPopupsShowOverTheTopPageWithTheDefaultSizeForUnsizedPages) {
    EXPECT_FALSE(KXShellPopup::presentOverCurrent(std::make_shared<ui::ViewController>(), 4));  // no window
    auto window = ui::Window::create(ui::Screen::main().bounds());
    auto host = std::make_shared<ui::ViewController>();
    window->setRootViewController(host);
    window->makeKeyAndVisible();

    auto plain = std::make_shared<ui::ViewController>();
    auto popup = KXShellPopup::presentOverCurrent(plain, 4);
    ASSERT_TRUE(popup);
    ui::test::runUntilIdle();
    EXPECT_EQ(KXShellPopup::popupOf(host->presentedViewController()), popup.get());
    EXPECT_FALSE(KXShellPopup::popupOf(host));
    EXPECT_DOUBLE_EQ(popup->cornerRadius(), 4);
    EXPECT_DOUBLE_EQ(popup->containerView()->frame().width(), 450);
    EXPECT_DOUBLE_EQ(popup->containerView()->frame().height(), 450 + ui::PopupController::kBarHeight);

    // A page with its own size keeps it; the next popup opens over the first.
    auto game = std::make_shared<ui::ViewController>();
    game->contentSizeInPopup = {400, 300};
    auto second = KXShellPopup::presentOverCurrent(game, 5);
    ASSERT_TRUE(second);
    ui::test::runUntilIdle();
    EXPECT_EQ(KXShellPopup::popupOf(host->presentedViewController()->presentedViewController()), second.get());
    EXPECT_DOUBLE_EQ(second->containerView()->frame().width(), 400);

    KXTopLeftLabel label;
    label.setVerticalAlignment(0);
    EXPECT_EQ(label.verticalAlignment, ui::VerticalAlignment::Top);
    label.setVerticalAlignment(9);
    EXPECT_EQ(label.verticalAlignment, ui::VerticalAlignment::Middle);
}

}  // namespace
