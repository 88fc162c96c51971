// The mine tab over the stand-in: header in both sign-in states, the balance requests, the
// popups it opens and the tab bar's edit mode.
#include "tests/account/AccountPagesFixture.h"

#include "account/KXLoginController.h"
#include "account/KXMineController.h"
#include "account/KXMineHooks.h"
#include "account/KXUserLevelTool.h"
#include "account/KXUserSLevel.h"
#include "app/ui/KXNotifications.h"

namespace {

// One recorded call of the presentPopup hook. The controller is kept alive here, so a test can
// look at its type and title after the tap; corner is the value that came with it, 4 from the
// avatar and 5 from the recharge button.
struct Opened {
    std::shared_ptr<ui::ViewController> root;
    double corner = 0;
};

class KXMineControllerTest : public AccountPagesTest {
protected:
    // The hooks are one shared object, so they are reset before this test's own are set. The
    // lambdas capture this and read the fixture's members, which is why TearDown has to take them
    // out again.
    void SetUp() override {
        AccountPagesTest::SetUp();
        KXMineHooks::shared().reset();
        auto& hooks = KXMineHooks::shared();
        // Reads the state at each call, so a test can flip state.isLogin while the page is loaded.
        hooks.isLoginProvider = [this] { return state.isLogin; };
        // Nothing is put on screen: the call is only written down. The mine page therefore stays
        // in front, and two buttons can be tapped one after the other.
        hooks.presentPopup = [this](std::shared_ptr<ui::ViewController> root, double corner, ui::ViewController&) {
            opened.push_back({std::move(root), corner});
        };
        hooks.setHistoryEdit = [this](ui::ViewController&, bool on) { historyEdits.push_back(on); };
        hooks.clearHistory = [this](ui::ViewController&) { ++clears; };
    }
    // The order matters. The page goes first, while the hooks it may call are still in place; then
    // the hooks that point at this fixture; the base state goes last.
    void TearDown() override {
        mine.reset();
        KXMineHooks::shared().reset();
        AccountPagesTest::TearDown();
    }

    // Changes the shared state without posting a notification. Called before show(), it gives a
    // page that loads signed in; called after, the page learns of it when the test posts
    // KX_NOTIFICATION_USER_SIGN_IN.
    void signIn(int64_t gold = 0) {
        auto user = std::make_shared<KXUser>();
        user->uid = "501";
        user->token = "standin-token-501";
        user->nickname = "小柯";
        user->avatar = url("avatar/501");
        user->slevel = std::make_shared<KXUserSLevel>();
        user->slevel->pos = 2;
        user->slevel->level = 8;
        // With the default of 0, user->rich stays null, so the page starts with a user whose
        // balances are not known yet.
        if (gold) {
            user->rich = std::make_shared<KXUserRich>();
            user->rich->gold = std::make_shared<KXGold>();
            user->rich->gold->count = gold;
        }
        state.user = user;
        state.isLogin = true;
    }

    // The page as the window's root, loaded and on screen.
    void show() {
        mine = KXMineController::create();
        window_->setRootViewController(mine);
        base::RunLoop::main().advance(100);
    }

    KXMeHeaderView& header() { return *mine->headerView; }
    KXMineMiddleView& bar() { return *mine->middleHeader; }
    std::string nickname() { return header().nicknameLabel->attributedText()->string(); }
    std::string balances() { return header().goldLabel->attributedText()->string(); }
    static std::string line(const std::string& gold, const std::string& coin) {
        return KXMeHeaderView::balanceLine(gold, coin).string();
    }
    // The badge picture in the nickname line, "" when none.
    std::string badge() {
        // The badge is an attachment inside the attributed text and not a view of its own, so it
        // is found by walking the runs; the first attachment wins.
        for (const auto& run : header().nicknameLabel->attributedText()->runs()) {
            if (run.attachment) return run.attachment->name();
        }
        return "";
    }

    std::shared_ptr<KXMineController> mine;
    std::vector<Opened> opened;
    std::vector<bool> historyEdits;
    int clears = 0;
};

TEST_F(KXMineControllerTest, SignedOutHeaderAndAvatarOpensSignIn) {
    show();
    EXPECT_EQ(nickname(), "未登录   ");
    EXPECT_EQ(badge(), "");
    // The three bytes EF BF BC are U+FFFC in UTF-8, the character that holds an attachment's place
    // in attributed text. Each balance thus starts with a picture.
    EXPECT_EQ(balances(), "\xEF\xBF\xBC 金币：--       \xEF\xBF\xBC 柯维币：--");
    EXPECT_TRUE(header().rechargeBtn->isHidden());
    EXPECT_EQ(header().userIcon->image()->name(), "default_avatar");
    // Loading the page signed out must not ask for balances.
    EXPECT_EQ(api().requestCount("api/user/rich.get"), 0u);

    ASSERT_TRUE(ui::test::tap(header().userIcon));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<KXLoginController>(opened[0].root));
    EXPECT_EQ(opened[0].corner, 4);
}

TEST_F(KXMineControllerTest, SignedInLoadAsksBalancesOnceAndShowsThem) {
    signIn();
    Json::Value rich;
    rich["gold"]["count"] = 1234567;
    rich["coin"]["count"] = 88;
    api().setData("api/user/rich.get", rich);
    // Longer than the 100 that show() advances the loop by, so that there is a header without
    // balances to look at first.
    api().setDelay("api/user/rich.get", 200);
    show();
    // Until the reply comes the header is the signed-in one without balances.
    EXPECT_EQ(nickname().substr(0, std::string("小柯   ").size()), "小柯   ");
    EXPECT_TRUE(waitForRequests("api/user/rich.get", 1));
    // The result is not checked here; if the time runs out, the comparison below fails and prints
    // the text that was shown.
    base::RunLoop::main().runUntil([&] { return balances() == line("1234567", "88"); }, 3000);
    EXPECT_EQ(balances(), line("1234567", "88"));
    // The reply is also stored in the shared user, whose rich was null after signIn().
    EXPECT_EQ(state.user->rich->gold->count, 1234567);
    EXPECT_EQ(api().requestCount("api/user/rich.get"), 1u);
    EXPECT_FALSE(header().rechargeBtn->isHidden());
    // Position 2 and level 8 come from signIn(). The check for a non-empty name keeps two empty
    // strings from passing as equal.
    EXPECT_EQ(badge(), KXUserLevelTool::getSLevelImgWithPos(2, 8, 0));
    EXPECT_FALSE(badge().empty());

    // Signed in: the avatar leads to the personal information page, "充值" to recharge.
    ASSERT_TRUE(ui::test::tap(header().userIcon));
    ASSERT_TRUE(ui::test::tap(header().rechargeBtn));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].root->title(), "个人信息");
    EXPECT_EQ(opened[0].corner, 4);
    EXPECT_EQ(opened[1].root->title(), "充值");
    EXPECT_EQ(opened[1].corner, 5);
}

TEST_F(KXMineControllerTest, SignInWhileLoadedSwitchesOnReplyAndFailuresChangeNothing) {
    show();
    // The page was loaded signed out and stays so until the notification. The gold of 5 is there
    // to show that a refused request leaves the old balance alone.
    signIn(5);
    api().setError("api/user/rich.get", 1, "busy");
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_IN);
    EXPECT_TRUE(waitForRequests("api/user/rich.get", 1));
    EXPECT_EQ(nickname(), "未登录   ");  // still the signed-out header
    EXPECT_EQ(state.user->rich->gold->count, 5);

    api().clearReply("api/user/rich.get");  // the fixture: gold 350, coin 1200
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_IN);
    EXPECT_TRUE(waitForRequests("api/user/rich.get", 2));
    EXPECT_EQ(balances(), line("350", "1200"));
    EXPECT_FALSE(header().rechargeBtn->isHidden());

    // A balance change reloads only the balance line.
    Json::Value rich;
    rich["gold"]["count"] = 400;
    rich["coin"]["count"] = 1;
    api().setData("api/user/rich.get", rich);
    // Text set by hand as a tracer: a rebuild of the whole header would overwrite it, so finding
    // it again shows that the name line was left alone.
    header().nicknameLabel->setText("marker");
    base::NotificationCenter::defaultCenter().post(KX_NOTI_RICH_CHANGE);
    EXPECT_TRUE(waitForRequests("api/user/rich.get", 3));
    EXPECT_EQ(balances(), line("400", "1"));
    EXPECT_EQ(header().nicknameLabel->text(), "marker");
}

TEST_F(KXMineControllerTest, SignOutInHistoryEditModeRestoresHeaderAndHidesEditArea) {
    signIn(7);
    show();
    EXPECT_TRUE(waitForRequests("api/user/rich.get", 1));
    // The edit button belongs to the history tab, so the tab is chosen first; the tap on it then
    // brings out the clear button.
    ASSERT_TRUE(ui::test::tap(bar().historyBtn));
    ASSERT_TRUE(ui::test::tap(bar().editBtn));
    EXPECT_FALSE(bar().clearBtn->isHidden());

    // The state changes before the notification, since the login hook answers from it at the
    // moment it is asked.
    state.isLogin = false;
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_OUT);
    EXPECT_EQ(nickname(), "未登录   ");
    EXPECT_EQ(balances(), line("--", "--"));
    EXPECT_TRUE(header().rechargeBtn->isHidden());
    EXPECT_TRUE(bar().editView->isHidden());
}

TEST_F(KXMineControllerTest, TabBarSwitchesPagesAndLeavesEditMode) {
    show();
    // Both pages are children from the start, subscriptions at 0 and history at 1. Being chosen
    // shows in the view: the page not chosen has no superview.
    auto subscriptions = mine->childViewControllers().at(0);
    auto history = mine->childViewControllers().at(1);
    EXPECT_EQ(history, mine->historyController);
    EXPECT_EQ(subscriptions->view()->superview(), mine->view());
    EXPECT_EQ(history->view()->superview(), nullptr);
    EXPECT_TRUE(bar().editView->isHidden());

    // The selected tab again: nothing changes.
    ASSERT_TRUE(ui::test::tap(bar().subscribeBtn));
    EXPECT_EQ(subscriptions->view()->superview(), mine->view());

    ASSERT_TRUE(ui::test::tap(bar().historyBtn));
    EXPECT_EQ(bar().selectedType(), 1);
    EXPECT_EQ(subscriptions->view()->superview(), nullptr);
    EXPECT_EQ(history->view()->superview(), mine->view());
    // The page fills what is left below the bar: 949 wide, and with a bar ending at 200, for
    // instance, it would be 568 high.
    EXPECT_EQ(history->view()->frame(), ui::Rect(0, bar().frame().maxY(), 1024 - 75, 768 - bar().frame().maxY()));
    EXPECT_FALSE(bar().editView->isHidden());
    EXPECT_TRUE(bar().clearBtn->isHidden());  // clear-all only after "编辑"

    ASSERT_TRUE(ui::test::tap(bar().editBtn));
    EXPECT_EQ(bar().editBtn->currentTitle(), "完成");
    ASSERT_TRUE(ui::test::tap(bar().clearBtn));
    EXPECT_EQ(clears, 1);

    // Leaves the history tab while still editing. Coming back must show the button at its starting
    // title again.
    ASSERT_TRUE(ui::test::tap(bar().subscribeBtn));
    ASSERT_TRUE(ui::test::tap(bar().historyBtn));
    EXPECT_EQ(bar().editBtn->currentTitle(), "编辑");
    EXPECT_TRUE(bar().clearBtn->isHidden());
    ASSERT_TRUE(ui::test::tap(bar().editBtn));
    ASSERT_TRUE(ui::test::tap(bar().editBtn));
    // One entry per tap on the edit button: on, on again after the return, then off. Switching
    // tabs ends the edit mode of the bar without a call to setHistoryEdit.
    EXPECT_EQ(historyEdits, (std::vector<bool>{true, true, false}));
}

}  // namespace
