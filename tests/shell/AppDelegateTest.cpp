#include "shell/KXRoomLink.h"
#include "shell/MainController.h"
#include "app/ui/KXNotifications.h"
#include "platform/base/Json.h"
#include "platform/ext/Push.h"
#include "platform/ui/Window.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "tests/shell/ShellTestSupport.h"

namespace {

TEST_F(ShellTest, StartUpRunsItsPartsInTheDocumentedOrder) {
    storeSignedInUser();
    ext::Push::shared().scheduleLocalNotification(Json::Value("old reminder"));
    auto& app = launch();
    const std::vector<std::string> expected = {
        "hotPatch",   "window",        "silentSignIn", "statistics",    "purchaseProducts",
        "issueReports", "shareServices", "updateCheck",  "reachability",  "httpDns",
        "idleTimer",  "statusBar",     "keyProviderCheck", "push.cancelLocalNotifications", "push.start",
        "push.registerRemote"};
    EXPECT_EQ(app.steps(), expected);
    // The other modules' steps ran in their slots (the index is the number of steps before).
    EXPECT_EQ(hookCalls_, (std::vector<std::string>{"initProducts@4", "httpDns@9", "keyProviderCheck@12"}));

    // Each step reached its service.
    EXPECT_TRUE(ext::HotPatch::shared().isStarted());
    EXPECT_EQ(ext::HotPatch::shared().patchesRun(), 0);
    EXPECT_TRUE(ext::Statistics::shared().isStarted());
    EXPECT_TRUE(ext::IssueReport::shared().isStarted());
    EXPECT_TRUE(ext::ShareService::shared().isRegistered(ext::SharePlatform::WeChatSession));
    EXPECT_EQ(ext::UpdateCheck::shared().checkedVersions().size(), 1u);
    EXPECT_TRUE(ui::Application::shared().idleTimerDisabled);
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(ext::Push::shared().calls(), (std::vector<std::string>{"cancelLocal", "start", "register"}));
    EXPECT_EQ(ext::Push::shared().pendingLocalNotificationCount(), 0u);
    ASSERT_TRUE(app.window());
    EXPECT_EQ(app.window()->rootViewController().get(), app.mainController().get());

    // The silent sign-in went out first, with the stored credentials, on the silent client.
    ASSERT_TRUE(waitFor([&] { return silentOutcomes_.size() == 1; }));
    EXPECT_EQ(app.silentSignInMode(), AppDelegate::SilentSignIn::Password);
    auto login = api().lastRequest("api/auth/user.login");
    EXPECT_EQ(login.params()["account"], "demo");
    EXPECT_EQ(login.params()["password"], "pw-1");
    EXPECT_EQ(login.params().count("captcha"), 0u);
    EXPECT_TRUE(silentOutcomes_[0]);
    EXPECT_EQ(global().user()->token, "standin-token-501");
    EXPECT_EQ(global().user()->password, "pw-1");  // kept for the next start
    EXPECT_EQ(global().user()->account, "demo");
    KXGlobalObject::loadData();
    EXPECT_EQ(global().user()->token, "standin-token-501");  // and saved
}

TEST_F(ShellTest, TerminationStopsTheCoreEngine) {
    launch();
    // As the room page's gateway starts it on first use.
    ASSERT_EQ(0, HaldorNet::NXInitHaldorNet(std::weak_ptr<HaldorNetDelegate>()));
    HaldorNet::NXSetPlayerCurrentPlaytimeCB([] { return 0.0; });
    ASSERT_TRUE(HaldorNet::EngineUp());
    ASSERT_TRUE(HaldorNet::PlaytimeTimerValid());
    app_->applicationWillTerminate();
    EXPECT_FALSE(HaldorNet::EngineUp());
    EXPECT_FALSE(HaldorNet::PlaytimeTimerValid());
}

TEST_F(ShellTest, SilentSignInTakesOnlyACodeZeroReplyWithAToken) {
    struct Case {
        const char* name;
        Json::Value reply;
        bool accepted;
    };
    auto json = [](const char* text) {
        Json::Value v;
        EXPECT_TRUE(base::parseJson(text, v)) << text;
        return v;
    };
    const std::vector<Case> cases = {
        {"token", json(R"({"code":0,"data":{"uid":"9","token":"fresh"}})"), true},
        {"empty token", json(R"({"code":0,"data":{"uid":"9","token":""}})"), false},
        {"no data", json(R"({"code":0,"message":"ok"})"), false},
        {"data not an object", json(R"({"code":0,"data":"fresh"})"), false},
        {"refused", json(R"({"code":3,"message":"密码错误","data":{"token":"x"}})"), false},
        {"code as text", json(R"({"code":"7","data":{"token":"x"}})"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeSignedInUser("old-token");
        api().setReply("api/auth/user.login", c.reply);
        silentOutcomes_.clear();
        launch(false).autoSilentLogin();
        ASSERT_TRUE(waitFor([&] { return silentOutcomes_.size() == 1; }));
        EXPECT_EQ(silentOutcomes_[0], c.accepted);
        EXPECT_TRUE(global().isLogin());
        EXPECT_EQ(global().user()->token, c.accepted ? "fresh" : "old-token");
        EXPECT_EQ(global().user()->password, "pw-1");
    }

    // A body that is not JSON at all, and no reply: the stored user stays.
    storeSignedInUser("old-token");
    standin::Reply garbage = standin::Reply::text("<html>busy</html>", 502);
    api().setRawReply("api/auth/user.login", garbage);
    silentOutcomes_.clear();
    launch(false).autoSilentLogin();
    ASSERT_TRUE(waitFor([&] { return silentOutcomes_.size() == 1; }));
    EXPECT_FALSE(silentOutcomes_[0]);
    EXPECT_EQ(global().user()->token, "old-token");

    // Signed out: no request at all.
    KXGlobalObject::resetUserData();
    size_t before = api().requestCount("api/auth/user.login");
    silentOutcomes_.clear();
    launch(false).autoSilentLogin();
    EXPECT_EQ(silentOutcomes_, std::vector<bool>{false});
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ(api().requestCount("api/auth/user.login"), before);
}

TEST_F(ShellTest, SilentQQSignInUsesTheStoredTokenThenCopiesTheUserInformation) {
    auto user = std::make_shared<KXUser>();
    user->account = "qq_503";
    user->token = "old";
    user->accessToken = "qq-access";
    user->openId = "qq-open";
    user->password = "unused";
    global().setUser(user);
    global().setIsLogin(true);
    Json::Value info(Json::objectValue);
    info["bindMobile"] = "13900000000";
    info["bindEmail"] = "a@b.c";
    info["slevel"]["level"] = 3;
    api().setData("api/user/user.info", info);

    launch(false).autoSilentLogin();
    ASSERT_TRUE(waitFor([&] { return silentOutcomes_.size() == 1; }));
    EXPECT_EQ(app_->silentSignInMode(), AppDelegate::SilentSignIn::QQ);
    auto qq = api().lastRequest("api/auth/openid.qq_login_by_token");
    EXPECT_EQ(qq.params()["accessToken"], "qq-access");
    EXPECT_EQ(qq.params()["openId"], "qq-open");
    EXPECT_EQ(api().requestCount("api/auth/user.login"), 0u);
    EXPECT_EQ(global().user()->token, "standin-token-503");
    ASSERT_TRUE(waitFor([&] { return global().user()->bindMobile == "13900000000"; }));
    EXPECT_EQ(api().lastRequest("api/user/user.info").params()["sid"], "standin-token-503");
    EXPECT_EQ(global().user()->bindEmail, "a@b.c");
    KXGlobalObject::loadData();
    EXPECT_EQ(global().user()->bindMobile, "13900000000");
    EXPECT_EQ(global().user()->accessToken, "qq-access");
}

}  // namespace
