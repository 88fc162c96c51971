/*
 * Shows alerts, action sheets, owner-closed dialogs and progress overlays, then answers them
 * through the helpers in the test namespace. lastAlert() and lastOverlay() fetch what was shown
 * last, and a tap by title or index comes back through onButton or the delegate as a button index.
 * Overlay timeouts depend on the clock that test::advance() moves, so nothing here sleeps.
 */
#include "UiTestFixture.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/Window.h"

using namespace ui;

TEST_F(UiTest, TestsReadAndAnswerAlerts) {
    int pressed = -1;
    auto alert = AlertView::create("提示", "余额不足", "取消", {"前往充值"});
    alert->onButton = [&](AlertBase&, int i) { pressed = i; };
    alert->show();
    auto shown = test::lastAlert();
    ASSERT_EQ(shown, alert);
    EXPECT_EQ(shown->kind(), AlertKind::Alert);
    EXPECT_EQ(shown->message, "余额不足");
    // The cancel button comes first in an alert, so the other title has index 1, which is what the
    // tap below reports.
    EXPECT_EQ(shown->buttonTitles(), (std::vector<std::string>{"取消", "前往充值"}));
    shown->tapButton("前往充值");
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(alert->isVisible());
    shown->tapButton(0);  // closed: nothing more is reported
    EXPECT_EQ(pressed, 1);

    // Action sheet: destructive first, cancel last; the delegate hears the index and tag.
    struct Sheets : AlertDelegate {
        std::vector<std::pair<int, int>> clicks;
        void alertClickedButtonAtIndex(AlertBase& a, int i) override { clicks.push_back({a.tag, i}); }
    };
    auto d = std::make_shared<Sheets>();
    // The order on the sheet is 删除 0, 拍照 1, 相册 2, 取消 3, so tapping 相册 reports 2 together with tag
    // 7.
    auto sheet = ActionSheet::create("", "取消", "删除", {"拍照", "相册"});
    sheet->tag = 7;
    sheet->delegate = d;
    sheet->show();
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    test::lastAlert()->tapButton("相册");
    EXPECT_EQ(d->clicks, (std::vector<std::pair<int, int>>{{7, 2}}));
    // The alert is already closed and still counts: the list records what was shown, not what is
    // visible.
    EXPECT_EQ(test::shownAlerts().size(), 2u);
}

TEST_F(UiTest, CustomAlertStaysUntilItsOwnerClosesIt) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    auto alert = CustomAlertView::create();
    alert->containerView = View::create({0, 0, 270, 174});
    alert->setButtonTitles({"关闭", "领取"});
    std::vector<int> pressed;
    alert->onButton = [&](AlertBase& a, int i) {
        pressed.push_back(i);
        // Only the second button closes the dialog. A press on the first is reported and changes
        // nothing else.
        if (i == 1) static_cast<CustomAlertView&>(a).close();
    };
    alert->show();
    // The container's 174 points plus 50 for the buttons give a height of 224, centred in the 1024
    // x 768 window at (377, 272).
    EXPECT_RECT(alert->dialogView()->frame(), (1024 - 270) / 2.0, (768 - 224) / 2.0, 270, 224);
    // Subview 0 is the container, so index 1 is the first button.
    auto closeButton = std::dynamic_pointer_cast<Button>(alert->dialogView()->subviews()[1]);
    ASSERT_TRUE(closeButton);
    ASSERT_TRUE(test::tap(closeButton));  // a real touch on the dialog's button
    EXPECT_TRUE(alert->isVisible());
    alert->tapButton(1);
    EXPECT_EQ(pressed, (std::vector<int>{0, 1}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(alert->dialogView()->window(), nullptr);
}

TEST_F(UiTest, MessageOverlayHidesOthersAndGoesAfterTwoSeconds) {
    auto page = View::create({0, 0, 450, 450});
    auto loading = ProgressHUD::showLoading(page.get(), "正在登录...");
    EXPECT_TRUE(loading->isShowing());
    auto msg = ProgressHUD::showMessage(page.get(), "请输入账号");
    EXPECT_FALSE(loading->isShowing());
    EXPECT_EQ(ProgressHUD::overlaysFor(page.get()).size(), 1u);
    EXPECT_EQ(test::lastOverlay()->text(), "请输入账号");
    EXPECT_EQ(test::lastOverlay()->mode(), HUDMode::Text);
    // The two seconds are checked at their edge: still showing at 1999 ms, gone at 2000.
    test::advance(1999);
    EXPECT_TRUE(msg->isShowing());
    test::advance(1);
    EXPECT_FALSE(msg->isShowing());
    EXPECT_EQ(test::shownOverlays().size(), 2u);
}
