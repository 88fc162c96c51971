#include <vector>

#include "app/net/LiveTool.h"
#include "platform/io/Reachability.h"
#include "app/net/UserTool.h"
#include "app/ui/KXNotifications.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "tests/app/net/NetTestSupport.h"

namespace {

TEST_F(NetTest, MainClientSuccessErrorCode100AndFailure) {
    auto& net = KXNetWorkManager::defaultManager();
    // The observer and the error block further down write to this one list, so it shows their
    // order as well as their number.
    std::vector<std::string> events;
    auto observer = base::NotificationCenter::defaultCenter().addObserver(
        KX_NOTIFICATION_USER_SIGN_INVAILD, [&](const base::Notification&) { events.push_back("invalid"); });

    Outcome ok;
    net.get("api/user/user.info", 0, Json::Value(), ok.success(), ok.errorBlock(), ok.failure());
    ASSERT_TRUE(waitFor([&] { return ok.total() == 1; }));
    EXPECT_EQ(ok.successes, 1);
    EXPECT_EQ(ok.reply["data"]["uid"].asString(), "501");

    api().setError("api/user/rich.get", 3, "余额查询失败");
    Outcome refused;
    net.get("api/user/rich.get", 0, Json::Value(), refused.success(), refused.errorBlock(), refused.failure());
    ASSERT_TRUE(waitFor([&] { return refused.total() == 1; }));
    EXPECT_EQ(refused.errors, 1);
    EXPECT_EQ(refused.reply["message"].asString(), "余额查询失败");
    // Code 3 is an ordinary refusal: the caller's error block gets it and no sign-in notification
    // is posted. Code 100 below does both.
    EXPECT_TRUE(events.empty());

    api().setError("api/user/rich.get", 100, "sign-in expired");
    Outcome expired;
    net.get("api/user/rich.get", 0, Json::Value(), expired.success(),
            [&](const Json::Value& r) { events.push_back("error"); expired.errorBlock()(r); }, expired.failure());
    ASSERT_TRUE(waitFor([&] { return expired.total() == 1; }));
    EXPECT_EQ(events, (std::vector<std::string>{"invalid", "error"}));  // notification first

    // A body that is not JSON is no reply for the caller.
    api().setRawReply("api/user/rich.get", standin::Reply::text("<html>busy</html>", 502));
    Outcome garbled;
    net.get("api/user/rich.get", 0, Json::Value(), garbled.success(), garbled.errorBlock(), garbled.failure());
    ASSERT_TRUE(waitFor([&] { return garbled.total() == 1; }));
    EXPECT_EQ(garbled.failures, 1);
    // Nesting past the parser's depth is such a body too: once it threw and no block ran.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    api().setRawReply("api/user/rich.get", standin::Reply::text("{\"code\":0,\"data\":" + deep + "}", 200));
    Outcome nested;
    net.get("api/user/rich.get", 0, Json::Value(), nested.success(), nested.errorBlock(), nested.failure());
    ASSERT_TRUE(waitFor([&] { return nested.total() == 1; }));
    EXPECT_EQ(nested.failures, 1);

    // No answer within the time-out (on the loop's manual clock): failure, nothing else.
    api().setDelay("api/user/user.info", 3000);
    Outcome late;
    net.get("api/user/user.info", 0, Json::Value(), late.success(), late.errorBlock(), late.failure());
    // The loop's clock moves only by hand, so this jump of 16000 reaches the time-out without the
    // test sitting through it.
    base::RunLoop::main().advance(16000);
    ASSERT_TRUE(waitFor([&] { return late.total() == 1; }));
    EXPECT_EQ(late.failures, 1);
    EXPECT_EQ(late.error.kind, NetError::Kind::Timeout);

    // Every block may be empty.
    api().setError("api/user/rich.get", 100, "again");
    net.get("api/user/rich.get", 0, Json::Value(), nullptr, nullptr, nullptr);
    // The list held "invalid" and "error"; the third entry is the new notification, which is
    // posted even when there is no block to call.
    ASSERT_TRUE(waitFor([&] { return events.size() == 3; }));
    // The observer refers to the local list, so it has to go before the test returns.
    base::NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(NetTest, SilentClientHandsEveryReplyToSuccess) {
    api().setError("api/auth/user.login", 100, "密码错误");
    int invalid = 0;
    auto observer = base::NotificationCenter::defaultCenter().addObserver(
        KX_NOTIFICATION_USER_SIGN_INVAILD, [&](const base::Notification&) { ++invalid; });
    Outcome silent;
    UserTool::loginWithAccount("kk", "pw", "", "", true, silent.success(), silent.errorBlock(), silent.failure());
    ASSERT_TRUE(waitFor([&] { return silent.total() == 1; }));
    // Even code 100, which signs the user out on the main client, arrives here as a success and
    // posts nothing. A caller of the login therefore has to judge the reply itself with
    // isSignInReply.
    EXPECT_EQ(silent.successes, 1) << silent.error.message << " " << silent.failures;
    EXPECT_EQ(silent.reply["code"].asInt(), 100);
    EXPECT_EQ(invalid, 0);
    EXPECT_FALSE(UserTool::isSignInReply(silent.reply));
    auto sent = api().lastRequest("api/auth/user.login").form();
    // The field is left out altogether, not sent empty.
    EXPECT_EQ(sent.count("captchaKey"), 0u);
    EXPECT_EQ(sent["password"], "pw");
    base::NotificationCenter::defaultCenter().removeObserver(observer);
}

// The code may be the number 0 or the text "0", but it must be there. The token must be a
// non-empty text, so the number 12 is refused, and a reply or data part of the wrong JSON type
// gives false instead of throwing.
TEST(UserToolCheck, SignInReplyNeedsCodeZeroAndANonEmptyToken) {
    struct Case {
        const char* json;
        bool accepted;
    } cases[] = {
        {R"({"code":0,"data":{"token":"t1"}})", true},
        {R"({"code":"0","data":{"token":"t1"}})", true},
        {R"({"code":0,"data":{"token":""}})", false},
        {R"({"code":0,"data":{"token":12}})", false},
        {R"({"code":0,"data":{}})", false},
        {R"({"code":0,"data":"x"})", false},
        {R"({"data":{"token":"t1"}})", false},
        {R"({"code":5,"data":{"token":"t1"}})", false},
        {R"([1])", false},
    };
    for (const auto& c : cases) {
        Json::Value v;
        ASSERT_TRUE(base::parseJson(c.json, v));
        EXPECT_EQ(UserTool::isSignInReply(v), c.accepted) << c.json;
    }
}

TEST_F(NetTest, SidTravelsInPathAndFormEscapedAndCommonParametersRide) {
    // Unescaped, this token would end at the ampersand and add a parameter x of its own; the space
    // needs escaping too.
    session_.token = "tok&x=1 2";
    Outcome a;
    UserTool::followUser("777", a.success(), a.errorBlock(), a.failure());
    Outcome b;
    LiveTool::loadChatMsgWithAnchorId("501001", b.success(), b.errorBlock(), b.failure());
    ASSERT_TRUE(waitFor([&] { return a.total() == 1 && b.total() == 1; }));
    EXPECT_EQ(a.successes, 1);

    auto follow = api().lastRequest("api/user/follow");
    EXPECT_EQ(follow.method, "POST");
    EXPECT_EQ(follow.query.size(), 1u);           // the token cannot add a parameter
    EXPECT_EQ(follow.query["sid"], "tok&x=1 2");
    EXPECT_EQ(follow.form()["uid"], "777");
    EXPECT_EQ(follow.form()["platform"], "ipad");  // common parameters in the form
    // For this call sid travels in the query alone, while room.viewer below gets it in both the
    // query and the form.
    EXPECT_EQ(follow.form().count("sid"), 0u);

    auto viewer = api().lastRequest("api/public/room.viewer");
    EXPECT_EQ(viewer.query["sid"], "tok&x=1 2");
    EXPECT_EQ(viewer.form()["sid"], "tok&x=1 2");
    EXPECT_EQ(viewer.form()["uid"], "501001");
    EXPECT_EQ(b.reply["data"]["gid"].asString(), "1001");

    // Signed out: sid is sent, empty. A room id cannot leave its path segment.
    session_ = {};
    Outcome c;
    LiveTool::loadRoomInfoWithRoomId("../user/user.info?x", c.success(), c.errorBlock(), c.failure());
    Outcome d;
    LiveTool::loadRoomInfoWithRoomId("1001", d.success(), d.errorBlock(), d.failure());
    ASSERT_TRUE(waitFor([&] { return c.total() == 1 && d.total() == 1; }));
    auto reqs = api().requests();
    ASSERT_GE(reqs.size(), 2u);
    // The two requests may arrive in either order, so the escaped one is looked for among the last
    // two by a piece of its path.
    auto& escaped = reqs[reqs.size() - 2].uri.find("user.info") != std::string::npos ? reqs[reqs.size() - 2] : reqs.back();
    // Slashes and the question mark are escaped while the dots stay, so "../user/user.info?x"
    // remains one segment and the query starts after ".json".
    EXPECT_NE(escaped.uri.find("/api/static/live.roomid/..%2Fuser%2Fuser.info%3Fx.json?"), std::string::npos) << escaped.uri;
    auto room = api().lastRequest("api/static/live.roomid/1001.json");
    EXPECT_EQ(room.method, "GET");
    // Checked before the value is read, since an absent sid would also read as empty.
    ASSERT_EQ(room.query.count("sid"), 1u);
    EXPECT_EQ(room.query["sid"], "");
    // On a GET the common parameters ride in the query, as there is no form to carry them.
    EXPECT_EQ(room.query["version"], "1.0.0");
    EXPECT_EQ(d.reply["data"]["title"].asString(), "Stand-in room one");
    EXPECT_EQ(room.header("user-agent"), KXAppConfig::shared().userAgent());
}

TEST_F(NetTest, CancelAllMainRequestsEndsThemAsCancelled) {
    // The delay keeps both requests open long enough to be counted and cancelled.
    api().setDelay("api/user/user.info", 2000);
    Outcome one, two;
    auto& net = KXNetWorkManager::defaultManager();
    net.get("api/user/user.info", 0, Json::Value(), one.success(), one.errorBlock(), one.failure());
    net.get("api/user/user.info", 0, Json::Value(), two.success(), two.errorBlock(), two.failure());
    EXPECT_EQ(net.pendingCount(0), 2u);
    net.cancelAllMainRequests();
    // A cancelled request still answers its caller, through the failure block and with its own
    // error kind.
    ASSERT_TRUE(waitFor([&] { return one.total() == 1 && two.total() == 1; }));
    EXPECT_EQ(one.error.kind, NetError::Kind::Cancelled);
    EXPECT_EQ(two.error.kind, NetError::Kind::Cancelled);
}

TEST_F(NetTest, ReachabilityIsWifiUntilToldOtherwiseAndPostsChanges) {
    auto& net = KXNetWorkManager::defaultManager();
    // Wi-Fi is assumed until the first report comes in.
    EXPECT_TRUE(net.isWifi());
    std::vector<bool> wifi;
    auto observer = base::NotificationCenter::defaultCenter().addObserver(
        KX_NOTIFICATION_NETWORK_CHANGED, [&](const base::Notification& n) { wifi.push_back(n.userInfo["wifi"].asBool()); });
    net.reachabilityChanged(true, false);
    EXPECT_FALSE(net.isWifi());
    net.reachabilityChanged(true, false);  // no change, no post
    net.reachabilityChanged(true, true);
    EXPECT_TRUE(net.isWifi());
    net.reachabilityChanged(false, true);  // unreachable is not Wi-Fi
    EXPECT_FALSE(net.isWifi());
    // Four reports give three posts, because the repeated one is dropped; each post carries the
    // new state.
    EXPECT_EQ(wifi, (std::vector<bool>{false, true, false}));
    // The manager's address has no slash at the end, the service's has one.
    EXPECT_EQ(net.baseAddress() + "/", standin_->baseUrl());
    base::NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(NetTest, AvatarUploadUsesItsOwnPlainClient) {
    session_.token = "tok502";
    Outcome up;
    // The text holds a plus, slashes and equals signs, which must come through the form encoding
    // unchanged.
    UserTool::uploadAvatar("/9j/4AAQ+base64==", up.success(), up.errorBlock(), up.failure());
    ASSERT_TRUE(waitFor([&] { return up.total() == 1; }));
    ASSERT_EQ(up.successes, 1);
    ASSERT_EQ(up.reply.size(), 2u);
    EXPECT_EQ(up.reply[0].asString(), "http://127.0.0.1/avatar/502-160.jpg");
    auto sent = api().lastRequest("api/user/upload.avatar");
    EXPECT_EQ(sent.query["sid"], "tok502");
    EXPECT_EQ(sent.form().size(), 1u);  // no common parameters
    EXPECT_EQ(sent.form()["img_160_160"], "/9j/4AAQ+base64==");
    EXPECT_EQ(sent.header("user-agent"), KXAppConfig::shared().userAgent());

    // A body that does not start with "ok" goes to the error block with an empty reply, although
    // the request itself went through.
    api().setRawReply("api/user/upload.avatar", standin::Reply::text("fail: too big"));
    Outcome refused;
    UserTool::uploadAvatar("x", refused.success(), refused.errorBlock(), refused.failure());
    ASSERT_TRUE(waitFor([&] { return refused.total() == 1; }));
    EXPECT_EQ(refused.errors, 1);
    EXPECT_EQ(refused.reply.size(), 0u);
}

// A body is accepted by its leading "ok", and the list after it may be missing or empty. No value
// means refused, whereas an empty list means accepted without addresses. Escaped slashes are
// undone, and the gap in ["a",,"b"] is skipped, leaving a and b.
TEST(UserToolAvatar, ReplyBodies) {
    struct Case {
        const char* body;
        bool ok;
        std::vector<std::string> urls;
    } cases[] = {
        {R"(ok["a","b"])", true, {"a", "b"}},
        {R"(ok["http:\/\/x\/1.jpg"])", true, {"http://x/1.jpg"}},
        {"ok", true, {}},
        {"ok[]", true, {}},
        {"ok[\"a\",,\"b\"]", true, {"a", "b"}},
        {"error", false, {}},
        {"", false, {}},
        {"o", false, {}},
    };
    for (const auto& c : cases) {
        auto urls = UserTool::parseAvatarReply(c.body);
        EXPECT_EQ(urls.has_value(), c.ok) << c.body;
        if (urls) {
            EXPECT_EQ(*urls, c.urls) << c.body;
        }
    }
}

}  // namespace

namespace {

TEST_F(NetTest, MonitoringFollowsTheReachabilityWatcher) {
    // Set before monitoring starts, so that the first state the manager sees is known.
    io::Reachability::setStatus(io::Reachability::Status::ViaWiFi);
    auto& net = KXNetWorkManager::defaultManager();
    net.startMonitoring();
    EXPECT_TRUE(net.isWifi());
    io::Reachability::setStatus(io::Reachability::Status::ViaWWAN);
    // A mobile connection counts as reachable but not as Wi-Fi.
    EXPECT_FALSE(net.isWifi());
    EXPECT_TRUE(net.isReachable());
    io::Reachability::setStatus(io::Reachability::Status::ViaWiFi);
    EXPECT_TRUE(net.isWifi());
    KXNetWorkManager::reset();  // the old manager stops listening
    io::Reachability::setStatus(io::Reachability::Status::NotReachable);
    // Nothing is expected of these two changes except that they pass without trouble once the
    // manager has been reset, so net must not be used here. The last one also leaves the static
    // status at Wi-Fi for the tests that follow.
    io::Reachability::setStatus(io::Reachability::Status::ViaWiFi);
}

}  // namespace
