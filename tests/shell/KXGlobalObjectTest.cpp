#include <fstream>
#include <sstream>

#include "account/KXUserStore.h"
#include "app/net/UserTool.h"
#include "app/store/KXDBManager.h"
#include "app/ui/KXNotifications.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/ext/Keychain.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Window.h"
#include "shell/KXShellPopup.h"
#include "platform/ui/PopupController.h"
#include "shell/MainController.h"
#include "shell/KXPlaceholderController.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ShellTest, ColdStartRestoresUserSettingsAndSecretsAndSignOutKeepsOnlyTheAccount) {
    // An earlier run: a signed-in user with secrets, changed player settings.
    auto user = std::make_shared<KXUser>();
    user->account = "demo";
    user->uid = "501";
    user->nickname = "tester";
    user->bindMobile = "13800000000";
    user->token = "tok-SECRET-1";
    user->password = "pw-SECRET-2";
    user->accessToken = "qq-SECRET-3";
    user->openId = "open-SECRET-4";
    global().setUser(user);
    global().setIsLogin(true);
    auto settings = global().playerSettings();
    settings->hardDecode = true;
    settings->warnNoWifi = false;
    settings->barrageConfig->isOpen = false;
    settings->barrageConfig->alpha = 0.5;
    settings->barrageConfig->posType = 2;
    settings->barrageConfig->sizeType = 2;
    ASSERT_TRUE(KXGlobalObject::saveData());

    // The database never holds a secret, not even in its journal.
    const std::string dbPath = KXDBManager::sharedKXDBManager().path();
    std::string bytes = readAll(dbPath) + readAll(dbPath + "-wal");
    for (const char* secret : {"tok-SECRET-1", "pw-SECRET-2", "qq-SECRET-3", "open-SECRET-4"}) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    }
    auto other = KXDBManager::sharedKXDBManager().getObject(KXDBManager::kUserTable, "otherConfig");
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ((*other)["hardDecode"].asBool(), true);
    EXPECT_EQ((*other)["warnNoWifi"].asBool(), false);

    // Cold start: nothing in memory, everything from the stores.
    global().setUser(nullptr);
    global().setIsLogin(false);
    KXGlobalObject::loadData();
    ASSERT_TRUE(global().user());
    EXPECT_TRUE(global().isLogin());
    EXPECT_EQ(global().user()->account, "demo");
    EXPECT_EQ(global().user()->bindMobile, "13800000000");
    EXPECT_EQ(global().user()->token, "tok-SECRET-1");
    EXPECT_EQ(global().user()->password, "pw-SECRET-2");
    EXPECT_EQ(global().user()->accessToken, "qq-SECRET-3");
    EXPECT_EQ(global().user()->openId, "open-SECRET-4");
    EXPECT_EQ(KXNetWorkManager::token(), "tok-SECRET-1");
    auto restored = global().playerSettings();
    EXPECT_TRUE(restored->hardDecode);
    EXPECT_FALSE(restored->warnNoWifi);
    EXPECT_FALSE(restored->barrageConfig->isOpen);
    EXPECT_DOUBLE_EQ(restored->barrageConfig->alpha, 0.5);
    EXPECT_EQ(restored->barrageConfig->posType, 2);
    EXPECT_EQ(restored->barrageConfig->sizeType, 2);

    // Sign-out keeps the account and nothing else, in memory and in the stores.
    auto signOuts = watch(KX_NOTIFICATION_USER_SIGN_OUT);
    KXGlobalObject::resetUserData();
    EXPECT_EQ(signOuts->size(), 1u);
    EXPECT_FALSE(global().isLogin());
    EXPECT_EQ(KXNetWorkManager::token(), "");
    KXGlobalObject::loadData();
    ASSERT_TRUE(global().user());
    EXPECT_FALSE(global().isLogin());
    EXPECT_EQ(global().user()->account, "demo");
    KXUser accountOnly;
    accountOnly.account = "demo";
    EXPECT_EQ(global().user()->toJson(), accountOnly.toJson());
    for (const char* field : {"token", "password", "accessToken", "openId"}) {
        EXPECT_FALSE(ext::Keychain::shared().get(KXUserStore::kKeychainService, field).has_value()) << field;
    }
    EXPECT_TRUE(global().playerSettings()->hardDecode);  // settings are not the user's
}

TEST_F(ShellTest, FirstStartHasNoUserAndDefaultSettingsAndBadStoredSettingsFallBack) {
    EXPECT_FALSE(global().user());
    EXPECT_FALSE(global().isLogin());
    auto defaults = global().playerSettings();
    EXPECT_FALSE(defaults->hardDecode);
    EXPECT_TRUE(defaults->warnNoWifi);
    EXPECT_TRUE(defaults->barrageConfig->isOpen);
    EXPECT_EQ(defaults->barrageConfig->posType, 1);
    EXPECT_DOUBLE_EQ(defaults->barrageConfig->alpha, 1.0);
    EXPECT_EQ(defaults->barrageConfig->sizeType, 1);

    // A damaged settings row: unreadable fields keep their defaults, the opacity stays in range;
    // "otherConfig" fills what the player settings row lacks.
    Json::Value bad, other;
    ASSERT_TRUE(base::parseJson(R"({"barrageConfig": {"alpha": 7, "posType": "x", "isOpen": "no"}})", bad));
    ASSERT_TRUE(base::parseJson(R"({"hardDecode": true, "warnNoWifi": false})", other));
    auto& db = KXDBManager::sharedKXDBManager();
    ASSERT_TRUE(db.putObject(KXDBManager::kUserTable, "playerSettings", bad));
    ASSERT_TRUE(db.putObject(KXDBManager::kUserTable, "otherConfig", other));
    // A stored user without a token is not signed in.
    KXUser noToken;
    noToken.account = "demo";
    ASSERT_TRUE(KXUserStore::save(noToken));
    KXGlobalObject::loadData();
    EXPECT_FALSE(global().isLogin());
    auto s = global().playerSettings();
    EXPECT_DOUBLE_EQ(s->barrageConfig->alpha, 1.0);
    EXPECT_EQ(s->barrageConfig->posType, 1);
    EXPECT_FALSE(s->barrageConfig->isOpen);
    EXPECT_TRUE(s->hardDecode);
    EXPECT_FALSE(s->warnNoWifi);
}

TEST_F(ShellTest, ServerCode100SignsOutWithAnAlertWhoseReloginOpensTheLoginPopup) {
    storeSignedInUser();
    launch();
    base::RunLoop::main().runUntilIdle();
    ui::test::clearAlerts();
    auto signOuts = watch(KX_NOTIFICATION_USER_SIGN_OUT);
    std::shared_ptr<ui::ViewController> loginPage;
    KXShellPages::shared().login = [&] {
        loginPage = std::make_shared<KXPlaceholderController>("login", false);
        return loginPage;
    };

    api().setError("api/user/user.info", 100, "登录已过期");
    int errors = 0;
    UserTool::getUserInfo(nullptr, [&](const Json::Value&) { ++errors; }, nullptr);
    ASSERT_TRUE(waitFor([&] { return errors == 1; }));
    EXPECT_FALSE(global().isLogin());
    EXPECT_EQ(global().user()->account, "demo");
    EXPECT_EQ(global().user()->token, "");
    EXPECT_EQ(signOuts->size(), 1u);
    auto alert = ui::test::lastAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "");
    EXPECT_EQ(alert->message, "登录失效，请重新登录！");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "重新登录"}));

    // A second refusal while signed out shows nothing more.
    UserTool::getUserInfo(nullptr, [&](const Json::Value&) { ++errors; }, nullptr);
    ASSERT_TRUE(waitFor([&] { return errors == 2; }));
    EXPECT_EQ(ui::test::shownAlerts().size(), 1u);
    EXPECT_EQ(signOuts->size(), 1u);

    alert->tapButton("重新登录");
    base::RunLoop::main().advance(499);
    EXPECT_FALSE(loginPage);
    base::RunLoop::main().advance(1);
    ASSERT_TRUE(loginPage);
    auto* popup = KXShellPopup::popupOf(app_->mainController()->presentedViewController());
    ASSERT_TRUE(popup);
    EXPECT_DOUBLE_EQ(popup->cornerRadius(), 5);
    EXPECT_EQ(popup->topViewController(), loginPage);
    EXPECT_TRUE(loginPage->view()->isDescendantOf(popup->containerView().get()));
}

TEST_F(ShellTest, InvalidSignInWhileSignedOutDoesNothing) {
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_INVAILD);
    EXPECT_TRUE(ui::test::shownAlerts().empty());
    EXPECT_FALSE(global().user());  // not even an empty record
}

}  // namespace
