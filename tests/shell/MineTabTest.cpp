// The mine tab as the shell wires it: the account module's page over the global state, its
// sign-in entry in the shell's popup, and the balances read into the global user.
#include "account/KXLoginController.h"
#include "account/KXMineController.h"
#include "account/KXUserRich.h"
#include "shell/KXShellPopup.h"
#include "shell/MainController.h"
#include "app/ui/KXNotifications.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopupController.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

class MineTabTest : public ShellTest {};

TEST_F(MineTabTest, SignInEntryOpensShellPopupAndSignInLoadsBalances) {
    auto& app = launch();
    auto main = app.mainController();
    main->selectTab(KXShellPages::kMine);
    ui::test::runUntilIdle();
    auto mine = std::dynamic_pointer_cast<KXMineController>(main->tabController(KXShellPages::kMine)->topViewController());
    ASSERT_TRUE(mine);
    // The view having a window shows that selecting the tab put the page on screen, before its
    // icon is tapped.
    ASSERT_TRUE(mine->view()->window());
    EXPECT_FALSE(global().isLogin());
    EXPECT_EQ(mine->headerView->nicknameLabel->attributedText()->string(), "未登录   ");

    ASSERT_TRUE(ui::test::tap(mine->headerView->userIcon));
    ui::test::runUntilIdle();
    auto* popup = KXShellPopup::popupOf(mine->presentedViewController());
    ASSERT_TRUE(popup);
    EXPECT_TRUE(std::dynamic_pointer_cast<KXLoginController>(popup->topViewController()));
    EXPECT_DOUBLE_EQ(popup->cornerRadius(), 4);
    popup->dismiss();
    base::RunLoop::main().advance(1000);

    // The sign-in is made by hand instead of through the popup. The user and the login flag go
    // into the global state before the notification is posted, so a listener that reads the global
    // user finds uid 501 and its token.
    auto user = std::make_shared<KXUser>();
    user->uid = "501";
    user->token = "standin-token-501";
    user->nickname = "tester";
    global().setUser(user);
    global().setIsLogin(true);
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_IN);
    // rich is filled some time after the notification, so the test waits for it; the balance
    // checks below would otherwise read through a null pointer.
    ASSERT_TRUE(waitFor([&] { return global().user()->rich != nullptr; }));
    ui::test::runUntilIdle();
    EXPECT_EQ(global().user()->rich->gold->count, 350);
    // The expected text comes from the header's own balanceLine, so this checks the two amounts
    // and not the styling around them.
    EXPECT_EQ(mine->headerView->goldLabel->attributedText()->string(),
              KXMeHeaderView::balanceLine("350", "1200").string());
    EXPECT_FALSE(mine->headerView->rechargeBtn->isHidden());
}

}  // namespace
