// The modules the shell wires at start-up, end to end against the stand-in: the browse home
// page in the home tab opens a room through the shell, the room page's need-login asks for
// the account module's sign-in page in the UI kit's popup, and signing in there reaches the
// global state.
#include <algorithm>

#include "account/KXLoginController.h"
#include "shell/KXShellPopup.h"
#include "shell/MainController.h"
#include "app/ui/KXNotifications.h"
#include "browse/KXHomeCell.h"
#include "browse/KXHomeController.h"
#include "platform/ext/Captcha.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "room/KXPlayController.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

class ModulesTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ext::Captcha::shared().reset();
    }
    void TearDown() override {
        if (room_) room_->leaveRoom();
        room_.reset();
        ext::Captcha::shared().reset();
        ShellTest::TearDown();
    }
    std::shared_ptr<KXPlayController> room_;
};

TEST_F(ModulesTest, HomeTabOpensARoomWhoseSignInPopupSignsTheViewerIn) {
    auto& app = launch();
    auto main = app.mainController();
    auto home = std::dynamic_pointer_cast<KXHomeController>(main->tabController(KXShellPages::kHome)->topViewController());
    ASSERT_TRUE(home);
    EXPECT_EQ(home->mainController.lock(), main);
    ASSERT_TRUE(waitFor([&] { return !home->dataArr().empty(); }));
    ui::test::runUntilIdle();

    // A tile of the first section opens its room through the shell, with the fading transition.
    home->mainTbv()->scrollToRow(ui::IndexPath::forRow(0, 0), ui::ScrollPosition::Top, false);
    ui::test::runUntilIdle();
    auto cell = std::dynamic_pointer_cast<KXHomeCell>(home->mainTbv()->cellForRow(ui::IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    auto tile = cell->myCollectionView()->cellForItem(ui::IndexPath::forItem(0, 0));
    ASSERT_TRUE(tile);
    auto gotoRoom = [] {
        auto records = ext::Statistics::shared().records();
        return std::count_if(records.begin(), records.end(),
                             [](const ext::StatRecord& r) { return r.kind == "event" && r.id == "goto_liveroom"; });
    };
    EXPECT_EQ(gotoRoom(), 0);
    ASSERT_TRUE(ui::test::tap(tile));
    room_ = std::dynamic_pointer_cast<KXPlayController>(home->presentedViewController());
    ASSERT_TRUE(room_);
    EXPECT_EQ(room_->modalPresentationStyle, ui::ModalPresentationStyle::Custom);
    EXPECT_TRUE(room_->transitioningDelegate.lock());
    EXPECT_EQ(room_->roomConfig()->ID, home->dataArr()[0]->lists()[0]->ID);
    EXPECT_EQ(gotoRoom(), 1);
    base::RunLoop::main().advance(500);

    // The room asks for a sign-in: the account page, in the kit's popup over the room.
    EXPECT_FALSE(global().isLogin());
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_NEED_LOGIN);
    ui::test::runUntilIdle();
    auto* popup = KXShellPopup::popupOf(room_->presentedViewController());
    ASSERT_TRUE(popup);
    std::weak_ptr<ui::PopupController> shownPopup = popup->weak_from_this();
    auto login = std::dynamic_pointer_cast<KXLoginController>(popup->topViewController());
    ASSERT_TRUE(login);
    EXPECT_DOUBLE_EQ(popup->cornerRadius(), 5);
    EXPECT_FALSE(popup->navigationBarHidden());
    EXPECT_EQ(popup->titleLabel()->text(), login->title());

    auto signIns = watch(KX_NOTIFICATION_USER_SIGN_IN);
    login->accountTF->setText("demo");
    login->pwdTF->setText("pw-123456");
    ASSERT_TRUE(ui::test::tap(login->loginBtn));
    ASSERT_TRUE(waitFor([] { return ext::Captcha::shared().isViewOpen(); }));
    ext::Captcha::shared().slide("1");
    ASSERT_TRUE(waitFor([&] { return global().isLogin(); }));
    ui::test::runUntilIdle();
    ASSERT_TRUE(global().user());
    EXPECT_EQ(global().user()->token, "standin-token-501");
    EXPECT_EQ(signIns->size(), 1u);
    // Dismissed, and nothing holds it any more: the popup is gone.
    EXPECT_TRUE(shownPopup.expired());
    EXPECT_FALSE(room_->presentedViewController());

    // Leaving fades the room out and takes it off the screen.
    room_->leaveRoom();
    base::RunLoop::main().advance(1000);
    EXPECT_FALSE(home->presentedViewController());
    EXPECT_FALSE(room_->view()->window());
    room_.reset();

    // Stored: a cold start reads the same user back.
    KXGlobalObject::loadData();
    EXPECT_TRUE(global().isLogin());
    ASSERT_TRUE(global().user());
    EXPECT_EQ(global().user()->uid, "501");
}

}  // namespace
