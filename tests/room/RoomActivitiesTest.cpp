// The room page's activities against the in-process stand-in on the manual clock: the side
// panel's entries (lottery, fans rank, the partner game's packs), the lottery entry's checks
// and its chance countdown gated on the chat login, and the packs of a partner-game room
// reaching the panel and its claim opening the account page.
#include "app/net/KXNetWorkManager.h"
#include "gifts/KXPresentWebTool.h"
#include "gifts/KXTvrUserController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PopupController.h"
#include "tests/room/LiveRoomFixture.h"
#include "tools/standin/ChatServer.h"

namespace {

// The page and gift hooks call back into this fixture, so a test steers sign-in state by changing
// user_ and login_, before or after the room is opened. Popups the page asks for are recorded in
// popups_ in order instead of being shown.
class RoomActivitiesTest : public LiveRoomTest {
protected:
    // The constructor runs before SetUp, so the base fixture's flag is already true when its SetUp
    // and open() run.
    RoomActivitiesTest() { inWindow_ = true; }
    void SetUp() override {
        LiveRoomTest::SetUp();
        // The tests write through lotteryInfo directly, so it must exist before they start; the
        // test of the record load resets it to see it filled in.
        user_->lotteryInfo = std::make_shared<KXLotteryInfo>();
        auto& hooks = KXRoomHooks::shared();
        hooks.user = [this] { return user_; };
        hooks.isLogin = [this] { return login_; };
        hooks.presentPopup = [this](ui::ViewController&, KXRoomHooks::Popup p) { popups_.push_back(p); };
        // The gift code gets the same callables as the room, so both see one user and one login
        // state.
        KXGiftHooks::shared().user = hooks.user;
        KXGiftHooks::shared().isLogin = hooks.isLogin;
    }
    // Changes only the fixture's members and tells the page nothing. A test that needs the room
    // opened as signed in must therefore call this before open(). An istrust of 0 leaves the phone
    // bound but unverified.
    void signIn(int64_t istrust = 1) {
        login_ = true;
        user_->token = "t-501";
        user_->uid = "501";
        user_->bindMobile = "13800000000";
        user_->istrust = istrust;
    }
    // Settles first, so an alert raised by queued work is found; with no alert the result is an
    // empty text rather than a null access.
    std::string lastAlertText() {
        settle();
        auto alert = ui::test::lastAlert();
        return alert ? alert->message : "";
    }
    standin::ChatServer& chatServer() { return *standin_->feature<standin::ChatServer>("chat"); }

    std::shared_ptr<KXUser> user_ = std::make_shared<KXUser>();
    bool login_ = false;
    std::vector<KXRoomHooks::Popup> popups_;
};

// The entry checks sign-in, bound phone, phone verification and then chances, and stops at the
// first that fails. Each step below satisfies one check to reach the next, so the order of the
// steps matters.
TEST_F(RoomActivitiesTest, LotteryEntryAsksForSignInPhoneVerificationAndAChance) {
    open("10001");
    auto& menu = *page_->roomFuncView();
    ui::test::tap(menu.lotteryBtn);  // signed out
    EXPECT_EQ(popups_, std::vector<KXRoomHooks::Popup>{KXRoomHooks::Popup::Login});

    signIn();
    user_->bindMobile = "  ";  // only spaces: no phone
    page_->showTiger();
    EXPECT_EQ(popups_.back(), KXRoomHooks::Popup::BindPhone);

    user_->bindMobile = "13800000000";
    // The phone is valid again, so the check that stops the entry now is the verification one.
    user_->istrust = 0;
    page_->showTiger();
    base::RunLoop::main().runUntilIdle();
    auto alert = ui::test::lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "提示");
    EXPECT_EQ(alert->message, KXPlayController::kVerifyPhone);
    // The alert alone opens nothing; the popup is requested by its button.
    alert->tapButton("去验证");
    EXPECT_EQ(popups_.back(), KXRoomHooks::Popup::VerifyPhone);

    user_->istrust = 1;
    user_->lotteryInfo->chance = 0;
    page_->showTiger();
    EXPECT_EQ(lastAlertText(), KXPlayController::kNoChance);
    EXPECT_TRUE(page_->lotteryView()->isHidden());

    user_->lotteryInfo->chance = 2;
    // The two counts differ on purpose: the label must show the 2 chances left, not the total of
    // 3.
    user_->lotteryInfo->totalChance = 3;
    ui::test::tap(menu.lotteryBtn);
    auto lottery = page_->lotteryView();
    EXPECT_FALSE(lottery->isHidden());
    // The last subview is drawn on top, so the lottery covers the rest of the page.
    EXPECT_EQ(page_->view()->subviews().back(), lottery);
    EXPECT_EQ(lottery->resultLabel->text(), "还有2次机会哦");

    // A finished draw puts the chances left on the entry's badge.
    user_->lotteryInfo->chance = 1;
    // Called directly in place of a real draw. The badge is refreshed from the chance count: 1
    // shows "1", 0 hides it.
    lottery->finishHandle();
    EXPECT_FALSE(menu.badgeLabel->isHidden());
    EXPECT_EQ(menu.badgeLabel->text(), "1");
    user_->lotteryInfo->chance = 0;
    lottery->finishHandle();
    EXPECT_TRUE(menu.badgeLabel->isHidden());
}

TEST_F(RoomActivitiesTest, OpeningARoomLoadsTheSignedInUsersRecordLotteryChancesAndBalances) {
    signIn();
    user_->token = "standin-token-501";  // a session the stand-in knows
    KXNetWorkManager::setSessionProvider([this] {
        KXSession session;
        session.token = user_->token;
        return session;
    });
    // The provider is global and captures this fixture. Clearing it in a destructor also covers an
    // early return from a failed ASSERT, which would otherwise leave a dangling pointer for later
    // tests.
    struct Unset {
        ~Unset() { KXNetWorkManager::setSessionProvider(nullptr); }
    } unset;
    // Both start out null, so the wait below can end only once the room's load has filled them.
    user_->lotteryInfo.reset();
    user_->rich.reset();
    user_->bindEmail = "old@example.com";
    open("10001");
    ASSERT_TRUE(waitFor([&] { return user_->lotteryInfo && user_->rich; }))
;
    EXPECT_EQ(user_->lotteryInfo->chance, 1);
    EXPECT_EQ(user_->lotteryInfo->lefttime, 1500);
    ASSERT_TRUE(user_->rich->gold);
    EXPECT_EQ(user_->rich->gold->count, 350);
    EXPECT_EQ(user_->bindEmail, "");  // the record's bindings replace the stored ones
    // The bound phone is replaced too, so it has to be set again before the tap: the phone check
    // comes before the chance check.
    EXPECT_EQ(user_->bindMobile, "");
    // With a bound phone and a chance the lottery opens instead of "no chance".
    user_->bindMobile = "13800000000";
    ui::test::tap(page_->roomFuncView()->lotteryBtn);
    EXPECT_FALSE(page_->lotteryView()->isHidden());
    EXPECT_EQ(page_->lotteryView()->resultLabel->text(), "还有1次机会哦");
}

TEST_F(RoomActivitiesTest, SignedOutTheRoomAsksForNoUserRecord) {
    open("10001");
    settle();
    EXPECT_TRUE(standin_->api().requests("api/user/user.info").empty());
}

TEST_F(RoomActivitiesTest, LotteryAfterAnInPlaceRoomSwitchDrawsForTheRoomShown) {
    open("10001");
    signIn();
    auto lottery = page_->lotteryView();
    EXPECT_EQ(lottery->roomId, "10001");
    KXRoomConfig next;
    next.ID = "10002";
    page_->reloadPlayItem(next);  // the recommendation strip's switch keeps the page
    settle();
    // The view is the same object as before the switch, so its room id has to be updated in place.
    EXPECT_EQ(page_->lotteryView(), lottery);
    EXPECT_EQ(lottery->roomId, "10002");
}

TEST_F(RoomActivitiesTest, CountdownOnTheEntryRunsOnlyOnceTheChatIsLoggedIn) {
    signIn();
    // Set before open(), because the label is already expected to read 00:03 before the chat
    // login.
    user_->lotteryInfo->lefttime = 3;
    open("10001");
    auto& menu = *page_->roomFuncView();
    auto tiger = page_->tigerManager();
    ASSERT_TRUE(tiger);
    EXPECT_FALSE(menu.countdownLabel->isHidden());
    EXPECT_EQ(menu.countdownLabel->text(), "00:03");
    ASSERT_TRUE(loggedIn());
    EXPECT_TRUE(tiger->isTicking());  // started by the chat login
    // Sampled here rather than assumed to be 3, so the check is one second of clock for one second
    // of countdown.
    const int64_t before = user_->lotteryInfo->lefttime;
    base::RunLoop::main().advance(1000);
    EXPECT_EQ(user_->lotteryInfo->lefttime, before - 1);
    while (user_->lotteryInfo->totalChance == 0 && user_->lotteryInfo->lefttime >= 0) base::RunLoop::main().advance(1000);
    // When the countdown runs out, one chance is credited and the next countdown starts at 1500
    // seconds, shown as 25:00.
    EXPECT_EQ(user_->lotteryInfo->chance, 1);
    EXPECT_EQ(menu.badgeLabel->text(), "1");
    EXPECT_FALSE(menu.badgeLabel->isHidden());
    EXPECT_EQ(menu.countdownLabel->text(), "25:00");

    // Without the chat the clock stands still.
    chat_->connectState = BarrageTool::StateConnected;
    // Connected is not logged in: five seconds pass on the clock and the remaining time must not
    // move.
    const int64_t held = user_->lotteryInfo->lefttime;
    base::RunLoop::main().advance(5000);
    EXPECT_EQ(user_->lotteryInfo->lefttime, held);
    page_->leaveRoom();
    EXPECT_FALSE(tiger->isTicking());
}

TEST_F(RoomActivitiesTest, RankEntrySlidesTheFansRankIn) {
    open("10001");
    auto rank = page_->rankView();
    const double start = rank->frame().x();
    ui::test::tap(page_->roomFuncView()->rankBtn);
    base::RunLoop::main().advance(2000);
    // The panel moves left by its own width; the two seconds let the slide finish, and half a
    // point absorbs rounding.
    EXPECT_NEAR(rank->frame().x(), start - rank->frame().width(), 0.5);
}

TEST_F(RoomActivitiesTest, OtherGamesHaveNoPacks) {
    signIn();
    open("10001");
    ASSERT_TRUE(loggedIn());
    // Gives a request time to go out, so that its absence below means something.
    base::RunLoop::main().advance(200);
    EXPECT_TRUE(page_->roomFuncView()->presentBtn->isHidden());
    EXPECT_TRUE(chatServer().receivedCommands("tvronlinetm").empty());
}

TEST_F(RoomActivitiesTest, PartnerGameRoomListsThePacksAndItsClaimOpensTheAccountPage) {
    signIn();
    open("10005");  // game 13
    ASSERT_TRUE(loggedIn());
    auto panel = page_->presentView();
    // The packs come back through the chat connection after login, so the test waits for all four.
    ASSERT_TRUE(waitFor([&] { return panel->dataArr.size() == 4; }));
    EXPECT_EQ(chatServer().receivedCommands("tvronlinetm").size(), 1u);
    EXPECT_EQ(panel->gameName(), "霜河令");
    EXPECT_EQ(panel->title(), "霜河令专属礼包");
    auto& menu = *page_->roomFuncView();
    EXPECT_FALSE(menu.presentBtn->isHidden());

    const double start = panel->frame().x();
    ui::test::tap(menu.presentBtn);
    base::RunLoop::main().advance(2000);
    EXPECT_NEAR(panel->frame().x(), start - panel->frame().width(), 0.5);

    panel->didSelectItem(*panel->mainCollectionView, {0, 1});  // 1800 s, earned
    // The claim takes no argument and acts on the item selected just before, so the selection must
    // come first.
    panel->recievePresent();
    ASSERT_TRUE(waitFor([&] { return page_->presentedViewController() != nullptr; }));
    base::RunLoop::main().advance(500);
    bool found = false;
    for (const auto& child : page_->presentedViewController()->childViewControllers()) {
        if (auto* popup = child->popupController()) {
            auto account = std::dynamic_pointer_cast<KXTvrUserController>(popup->topViewController());
            ASSERT_TRUE(account);
            EXPECT_EQ(account->level, "1800");
            EXPECT_EQ(account->gameName, "霜河令");
            found = true;
        }
    }
    // Without this flag the loop would pass silently if no child had a popup controller.
    EXPECT_TRUE(found);
}

TEST_F(RoomActivitiesTest, PartnerGameRoomSignedOutAsksForNoPacks) {
    open("10005");
    ASSERT_TRUE(loggedIn());
    base::RunLoop::main().advance(200);
    // The button and game name depend on the room's game alone; only the request for packs needs a
    // signed-in user.
    EXPECT_FALSE(page_->roomFuncView()->presentBtn->isHidden());
    EXPECT_EQ(page_->presentView()->gameName(), "霜河令");
    EXPECT_TRUE(chatServer().receivedCommands("tvronlinetm").empty());
}

}  // namespace
