// The room page against the in-process stand-in (room information, signed CDN, live FLV, chat
// server) on the manual clock: real loopback traffic is waited for with deadlines.
#include <thread>

#include "app/net/KXNetWorkManager.h"
#include "app/ui/KXNotifications.h"
#include "chat/KXPlayerBarrageView.h"
#include "platform/base/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TestDriver.h"
#include "room/KXLiveControl.h"
#include "room/KXPlayerControls.h"
#include "room/KXRoomInfoView.h"
#include "room/KXLoadingManager.h"
#include "room/KXPlayerNotifications.h"
#include "room/KXPlayerTool.h"
#include "tests/room/LiveRoomFixture.h"
#include "tools/standin/ChatServer.h"

namespace {

// Records what the gateway was asked and keeps the blocks for the test to answer.
struct RecordingGateway : KXP2PGateway {
    // One captured createP2PType() call. The callbacks are kept unanswered, so a test decides
    // when, in what order and from which thread the engine replies.
    struct Open {
        int64_t type;
        std::string content;
        Success success;
        Signal failed, caching, finished;
    };
    std::vector<Open> opens;
    int closes = 0;
    int played = 0;
    std::function<double()> playtime;
    // Starts as true so that a later false proves the page really registered its clock with
    // isFront false, rather than the test reading a default.
    bool playtimeForFront = true;

    void createP2PType(int64_t type, const std::string& content, Success success, Signal failed, Signal caching,
                       Signal finished) override {
        // Nothing is answered here, so the page stays in its waiting state until the test calls
        // success or failed. Entries are appended and kept: opens[0] is still callable after a
        // second open, which is how a late answer from an old session is played out. A new entry
        // may move the others in memory, so reach them by index and hold no reference across an
        // open.
        opens.push_back({type, content, std::move(success), std::move(failed), std::move(caching), std::move(finished)});
    }
    void closeP2P() override { ++closes; }
    void notifyChannelPlayed() override { ++played; }
    void setPlayerCurrentPlaytimeCB(std::function<double()> cb, bool isFront) override {
        playtime = std::move(cb);
        playtimeForFront = isFront;
    }
};

// The shell's side of the room, written down.
struct ShellRecord {
    // Null before a room is opened and again after it is left, because the hooks store whatever
    // pointer they are handed, null included.
    std::shared_ptr<KXRoomConfig> config;
    std::shared_ptr<KXRoomInfo> info;
    // Created up front so hooks.user always has an object to return; tests change its uid and rich
    // in place.
    std::shared_ptr<KXUser> user = std::make_shared<KXUser>();
    bool login = false;
    int resets = 0;
    std::vector<KXRoomHooks::Popup> popups;
    std::vector<std::string> events;
};

class RoomPageTest : public LiveRoomTest {
protected:
    // The hooks write into shell_ through this. They must be in place before a test calls open(),
    // since the configuration, the room information and the first tracked event are expected from
    // that call onwards.
    void SetUp() override {
        LiveRoomTest::SetUp();
        auto& hooks = KXRoomHooks::shared();
        hooks.setRoomConfig = [this](std::shared_ptr<KXRoomConfig> c) { shell_.config = std::move(c); };
        hooks.setRoomInfo = [this](std::shared_ptr<KXRoomInfo> i) { shell_.info = std::move(i); };
        hooks.user = [this] { return shell_.user; };
        hooks.isLogin = [this] { return shell_.login; };
        hooks.resetUserData = [this] { ++shell_.resets; };
        hooks.presentPopup = [this](ui::ViewController&, KXRoomHooks::Popup p) { shell_.popups.push_back(p); };
        // Keeps the id and label joined by a colon, as in "live_play_success:英雄联盟"; the JSON
        // argument is dropped.
        hooks.trackEvent = [this](const std::string& id, const std::string& label, const Json::Value&) {
            shell_.events.push_back(id + ":" + label);
        };
    }
    // Gives "" while there is no media player, so a caller can compare or search the result
    // without a null check. The P2P test uses that empty value to show that playback has not
    // begun.
    std::string playing() const {
        auto media = page_->player()->player();
        return media ? media->contentURL() : "";
    }
    // Settles first, so an alert raised by work still queued on the main loop is seen. Calling
    // ui::test::lastAlert() directly looks at the present state, which suits wait conditions that
    // are polled anyway.
    std::shared_ptr<ui::AlertBase> lastAlert() {
        settle();
        return ui::test::lastAlert();
    }

    // Member initialisers run after the base constructor but before SetUp(), so standin_ has to be
    // usable as soon as LiveRoomTest is constructed.
    std::shared_ptr<standin::ChatServer> server_ = standin_->feature<standin::ChatServer>("chat");
    ShellRecord shell_;
};

TEST_F(RoomPageTest, OpeningARoomPlaysItsSignedCdnStreamAndJoinsItsChat) {
    int entered = 0;
    // The block captures a local by reference, so it is removed straight after open(), using this
    // as the observer's key. Counting, rather than setting a flag, also catches a room entered
    // twice.
    base::NotificationCenter::defaultCenter().addObserver("enterRoom", [&](const base::Notification&) { ++entered; }, this);
    open("10001");
    base::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(entered, 1);
    ASSERT_TRUE(shell_.config);
    EXPECT_EQ(shell_.config->ID, "10001");
    ASSERT_TRUE(shell_.info);
    EXPECT_EQ(shell_.info->nickname, "柯维小主播");

    // Wi-Fi, signed out: route 0 at quality 1, line 22, signed; no P2P without a gateway.
    const std::string url = playing();
    EXPECT_NE(url.find("/cdn/22/live/room10001.flv"), std::string::npos) << url;
    EXPECT_NE(url.find("ksign="), std::string::npos) << url;
    EXPECT_FALSE(page_->liveModel()->isPlayingByp2p);
    EXPECT_TRUE(page_->player()->currentUseSoftDecode());
    // Waits until a picture can be read back, which proves that the stream was fetched and decoded
    // and not merely that an address was set. The size and pixels are discarded; the return value
    // is what counts.
    ASSERT_TRUE(waitFor([&] {
        auto surface = page_->player()->videoSurface();
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        return surface && surface->videoView()->lastFrameRGB(w, h, rgb);
    }, 800)) << page_->player()->player()->lastErrorMessage();
    // Using front() also demands that no other event was tracked before this one.
    EXPECT_EQ(shell_.events.front(), "live_play_success:英雄联盟");

    ASSERT_TRUE(loggedIn());
    auto logins = server_->receivedCommands("loginreq");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["roomid"].asInt(), 10001);
    // This command reaches the server separately from the login, over a real socket, so it is
    // waited for instead of being read at once.
    ASSERT_TRUE(waitFor([&] { return !server_->receivedCommands("cdn").empty(); }));

    Json::Value line;
    line["cmdid"] = "chatmessage";
    line["content"] = "主播好";
    line["fromname"] = "观众甲";
    line["fromuid"] = 7;
    server_->push(line);
    // Must be a reference: the wait below polls the live list, and a copy would never show the
    // pushed line.
    auto& list = page_->barrageView()->dataSource;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& f : list)
            if (f->message && f->message->strContent.find("主播好") != std::string::npos) return true;
        return false;
    }));
}

TEST_F(RoomPageTest, FinishedStreamIsRetriedThriceThenAsksForAnotherLine) {
    open("10001");
    auto& overlay = KXLoadingManager::sharedKXLoadingManager();
    // Each finish raises retryCount by one, giving 1, 2, 3, and must bring a different media
    // player. An unchanged player would mean the count moved without a replay.
    for (int retry = 1; retry <= 3; ++retry) {
        auto before = page_->player()->player();
        page_->playerEvent(kKXPlayerEventFinished);
        settle();
        EXPECT_EQ(page_->liveModel()->retryCount, retry);
        EXPECT_NE(page_->player()->player(), before) << "replayed on retry " << retry;
    }
    // The fourth finish is past the limit: the count stays at 3 and the overlay changes to its
    // error state.
    page_->playerEvent(kKXPlayerEventFinished);
    settle();
    EXPECT_EQ(page_->liveModel()->retryCount, 3);
    EXPECT_EQ(overlay.state(), KXLoadingManager::State::Error);
    EXPECT_EQ(overlay.errorLabel()->text(), KXPlayController::kLoadFailedText);

    // A route choice starts the count again; an anchor who went away is not retried.
    page_->selectRoute(1, 0);
    EXPECT_EQ(page_->liveModel()->retryCount, 0);
    // Set directly on the model, as no server message is needed for this. The count was just
    // brought back to 0, so a retry would show up as 1 below.
    page_->liveModel()->liveStatus = 0;
    page_->playerEvent(kKXPlayerEventFinished);
    settle();
    EXPECT_EQ(page_->liveModel()->retryCount, 0);
}

TEST_F(RoomPageTest, P2PSuccessPlaysTheEngineAddressAndFailureFallsBackToTheCdn) {
    auto gateway = std::make_shared<RecordingGateway>();
    // The gateway has to be current before open(), because the page asks for its P2P session while
    // the room is opening.
    KXP2PGateway::setCurrent(gateway);
    open("10002");
    ASSERT_TRUE(page_->p2pAllowed());
    // An assertion rather than an expectation, since opens[0] is indexed from here on.
    ASSERT_EQ(gateway->opens.size(), 1u);
    EXPECT_EQ(gateway->opens[0].type, KXPlayLiveModel::kP2PCore);
    EXPECT_NE(gateway->opens[0].content.find("ksign="), std::string::npos);
    EXPECT_TRUE(page_->liveModel()->isPlayingByp2p);

    // The engine answers on its own thread; the page acts on the main queue.
    const std::string local = standin_.cdn().liveUrl("room10002");
    // Joining at once leaves the main loop no chance to run in between. The address has therefore
    // been delivered but not acted on, and playing() must still be empty until settle().
    std::thread([&] { gateway->opens[0].success(local); }).join();
    EXPECT_EQ(playing(), "") << "nothing before the main queue runs";
    settle();
    EXPECT_EQ(playing(), local);
    EXPECT_TRUE(page_->player()->currentUseSoftDecode());
    EXPECT_FALSE(page_->liveModel()->hardDecode);
    // Checked first because calling an empty std::function throws.
    ASSERT_TRUE(gateway->playtime);
    EXPECT_GE(gateway->playtime(), 0.0);
    EXPECT_FALSE(gateway->playtimeForFront) << "a core-engine room hands the clock to the core engine";
    page_->playerEvent(kKXPlayerEventPlaying);
    EXPECT_EQ(gateway->played, 1);
    EXPECT_DOUBLE_EQ(chat_->beganTimeStamp, -1);

    // A new session (route change) opens again; the old session's late answer is dropped.
    page_->selectRoute(0, 0);
    ASSERT_EQ(gateway->opens.size(), 2u);
    // This is the first session's callback, fired after the second session has opened. If the page
    // did not tell sessions apart, it would give up P2P here and isPlayingByp2p would turn false.
    gateway->opens[0].failed();
    settle();
    EXPECT_TRUE(page_->liveModel()->isPlayingByp2p);

    std::thread([&] { gateway->opens[1].failed(); }).join();
    settle();
    EXPECT_TRUE(page_->liveModel()->p2pFailed);
    EXPECT_FALSE(page_->liveModel()->isPlayingByp2p);
    EXPECT_EQ(gateway->opens.size(), 2u);
    EXPECT_NE(playing().find("/cdn/11/live/room10002.flv"), std::string::npos) << playing();
    EXPECT_NE(playing().find("ksign="), std::string::npos);
}

// The same room goes through P2P once a gateway is current, as the test above shows, so the absent
// gateway is what makes the difference here.
TEST_F(RoomPageTest, WithoutAGatewayAP2PRoomPlaysItsCdnAddress) {
    open("10002");
    EXPECT_FALSE(page_->p2pAllowed());
    EXPECT_FALSE(page_->liveModel()->isPlayingByp2p);
    EXPECT_NE(playing().find("/cdn/"), std::string::npos) << playing();
}

TEST_F(RoomPageTest, GiftBalanceChecks) {
    shell_.login = true;
    open("10001");
    ASSERT_TRUE(loggedIn());
    // Filled by updateAccountInfo, which fires for gifts that were sent, so its size tells the
    // loop below whether the current case went through.
    std::vector<std::pair<int64_t, int64_t>> balances;  // (gold, coin) after each send
    page_->updateAccountInfo = [&](int64_t gold, int64_t coin) { balances.emplace_back(gold, coin); };
    // The stand-in's balances: 1200 coin, 350 gold.
    struct Case {
        // The cost is price times count, compared with the purse that coinType selects. For coin,
        // 100 x 12 = 1200 just fits and 100 x 13 = 1300 does not; for gold, 350 fits and 351 does
        // not. Type 0 costs 400, which the 1200 coins would cover, so its gold alert shows that
        // gold was the purse checked.
        const char* name;
        int64_t coinType, price, count;
        const char* alert;  // nullptr: sent
    } cases[] = {
        {"coin, exactly enough", 1, 100, 12, nullptr},
        {"coin, one short", 1, 100, 13, KXPlayController::kNoCoin},
        {"gold, exactly enough", 2, 350, 1, nullptr},
        {"gold, one short", 2, 351, 1, KXPlayController::kNoGold},
        {"other type pays gold", 0, 400, 1, KXPlayController::kNoGold},
    };
    int sent = 0;
    for (const auto& c : cases) {
        // An alert left over from the previous case would end the wait too early and be taken for
        // this one's.
        ui::test::clearAlerts();
        auto gift = std::make_shared<KXGiftModel>();
        gift->ID = "66";
        gift->name = "火箭";
        gift->coinType = c.coinType;
        gift->price = c.price;
        page_->sendGift(gift, c.count);
        // Two things must have happened: the balance reply has filled rich, and the page has
        // reacted with either an alert or one more balance than the gifts sent so far.
        ASSERT_TRUE(waitFor([&] {
            return shell_.user->rich && (ui::test::lastAlert() || static_cast<int>(balances.size()) > sent);
        })) << c.name;
        // Cleared so that the next case has to wait for its own balance reply.
        shell_.user->rich.reset();
        if (!c.alert) {
            ++sent;
            EXPECT_EQ(ui::test::lastAlert(), nullptr) << c.name;
            continue;
        }
        auto alert = lastAlert();
        ASSERT_TRUE(alert) << c.name;
        // The text may sit in the title or the message, and the table does not say which.
        EXPECT_TRUE(alert->message == c.alert || alert->title == c.alert) << c.name << ": " << alert->message;
    }
    EXPECT_EQ(balances, (std::vector<std::pair<int64_t, int64_t>>{{350, 0}, {0, 1200}}));
    // Five cases but two commands: a refused gift must not reach the chat server.
    ASSERT_TRUE(waitFor([&] { return server_->receivedCommands("Gift.Use").size() == 2u; }));
    EXPECT_EQ(server_->receivedCommands("Gift.Use")[0]["count"].asInt(), 12);

    // The gold alert's second button opens the recharge popup.
    auto gold = ui::test::shownAlerts().back();
    EXPECT_EQ(gold->title, "提示");
    gold->tapButton(KXPlayController::kRecharge);
    ASSERT_EQ(shell_.popups.size(), 1u);
    EXPECT_EQ(shell_.popups[0], KXRoomHooks::Popup::Recharge);

    // No gift; a refusal shows the server's message.
    ui::test::clearAlerts();
    page_->sendGift(nullptr, 1);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message, KXPlayController::kNoGift);
    // From here the balance request itself is refused, so the page has no figures to compare and
    // must show the reply's text unchanged.
    standin_.api().setError("api/user/rich.get", 1, "余额查询失败");
    ui::test::clearAlerts();
    page_->sendGift(std::make_shared<KXGiftModel>(), 1);
    ASSERT_TRUE(waitFor([&] { return ui::test::lastAlert() != nullptr; }));
    EXPECT_EQ(lastAlert()->message, "余额查询失败");

    // Signed out: the login popup, no balance request.
    shell_.login = false;
    // Earlier cases have already asked for balances, so the count is compared with this starting
    // value and not with zero.
    const size_t asked = standin_.api().requestCount("api/user/rich.get");
    page_->sendGift(std::make_shared<KXGiftModel>(), 1);
    settle();
    EXPECT_EQ(standin_.api().requestCount("api/user/rich.get"), asked);
    // Two, because the recharge popup from above is still in the record.
    ASSERT_EQ(shell_.popups.size(), 2u);
    EXPECT_EQ(shell_.popups[1], KXRoomHooks::Popup::Login);
}

// The page's chat callbacks are called directly here, without the server, so the list can be
// checked on the next line with no wait.
TEST_F(RoomPageTest, ChatEventsReachTheListTheAlertsAndTheFlyingLayer) {
    open("10001");
    auto& list = page_->barrageView()->dataSource;
    auto count = [&] { return list.size(); };
    Json::Value packet(Json::objectValue);
    packet["cmdid"] = "chatmessage";
    packet["content"] = "hello";
    packet["fromname"] = "a";

    // Opening the room may already have put lines in the list, so the checks are relative to this
    // size.
    const size_t before = count();
    page_->didRecivedBarrage(packet, "hello", ui::Color::whiteColor());
    EXPECT_EQ(count(), before + 1);

    // A mute line for someone else shows; one for the signed-in viewer does not.
    shell_.login = true;
    shell_.user->uid = "900";
    Json::Value block = packet;
    // The packet carries a number while the user's uid is a string, so 901 against "900" and then
    // 900 against "900" also covers the comparison across types. The list grows to before + 2 and
    // then stays there.
    block["blockuid"] = 901;
    page_->didRecivedBlockUserNotify(block);
    EXPECT_EQ(count(), before + 2);
    block["blockuid"] = 900;
    page_->didRecivedBlockUserNotify(block);
    EXPECT_EQ(count(), before + 2);

    page_->didRecivedNotice(packet, "请文明发言");
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->title, KXPlayController::kNoticeTitle);
    EXPECT_EQ(lastAlert()->message, "请文明发言");

    // Full screen: chat lines also fly, emoji codes filtered, empty leftovers dropped.
    base::NotificationCenter::defaultCenter().post(kKXPlayerFullNotification);
    settle();
    ASSERT_TRUE(page_->player()->isFullScreen());
    EXPECT_TRUE(page_->barrageView()->isStopRefresh());
    auto layer = page_->playerBarrageView();
    ASSERT_TRUE(layer);
    layer->stopBarrageRoll();  // keep lines waiting where the test can see them
    page_->didRecivedBarrage(packet, "hello", ui::Color::red());
    page_->didRecivedBarrageMessage(packet, "系统消息");
    page_->sendToPlayerBarrage({KXBarrageData::TypeChat, "", ui::Color::whiteColor()});
    // Three lines were sent and two are waiting, the one with empty text having been dropped. They
    // keep their order: the chat line at 0 and the system line at 1, the latter in yellow.
    ASSERT_EQ(layer->unShowedBarrages().size(), 2u);
    EXPECT_EQ(layer->unShowedBarrages()[0].text, "hello");
    EXPECT_EQ(layer->unShowedBarrages()[1].type, KXBarrageData::TypeSystem);
    EXPECT_EQ(layer->unShowedBarrages()[1].textColor, ui::Color::rgb(255, 255, 0));

    // Error 59: signed in elsewhere -> sign-out, local reset, alert.
    ui::test::clearAlerts();
    // A neighbouring code goes first and must cause nothing: after both calls a single reset is
    // expected.
    page_->didRecivedErrorCode("58");
    page_->didRecivedErrorCode("59");
    ASSERT_TRUE(waitFor([&] { return shell_.resets == 1 && ui::test::lastAlert(); }));
    EXPECT_EQ(lastAlert()->message, KXPlayController::kSignedInElsewhere);

    // The chat bar's requests open the shell's popups.
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_NEED_LOGIN);
    base::NotificationCenter::defaultCenter().post(KX_NOTI_PLAYER_NEED_BINDMOBILE);
    // The whole record is compared, so the order must follow the two posts and nothing earlier in
    // this test may have opened a popup.
    EXPECT_EQ(shell_.popups, (std::vector<KXRoomHooks::Popup>{KXRoomHooks::Popup::Login, KXRoomHooks::Popup::BindPhone}));
}

TEST_F(RoomPageTest, SwitchingInPlaceMovesPlayerChatAndGlobalStateToTheNewRoom) {
    open("10001");
    ASSERT_TRUE(loggedIn());
    KXRoomConfig next;
    next.ID = "10002";
    // The switch comes in two steps. The new configuration is handed over and the old chat closed
    // before this call returns; the room information, and with it the new stream and chat login,
    // follows once the request is answered.
    page_->reloadPlayItem(next);
    EXPECT_EQ(shell_.config->ID, "10002");
    EXPECT_EQ(chat_->connectState, BarrageTool::StateClosed);
    // Tests for null and for the id, because a poll may come while there is no information or
    // while it is still the old room's.
    ASSERT_TRUE(waitFor([&] { return page_->roomInfo() && page_->roomInfo()->ID == "10002"; }));
    EXPECT_EQ(shell_.info->ID, "10002");
    EXPECT_NE(playing().find("room10002"), std::string::npos) << playing();
    ASSERT_TRUE(loggedIn());
    auto logins = server_->receivedCommands("loginreq");
    // One login for each room, so index 1 is the login to the new one.
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1]["roomid"].asInt(), 10002);

    // Sign-in, sign-out and a move to Wi-Fi reload the room in place, from the page's own
    // configuration (which the reload replaces: AddressSanitizer once caught it read freed).
    Json::Value wifi;
    wifi["reachable"] = true;
    wifi["wifi"] = true;
    for (const auto& [name, info] : std::vector<std::pair<std::string, Json::Value>>{
             {KX_NOTIFICATION_USER_SIGN_IN, Json::Value()},
             {KX_NOTIFICATION_USER_SIGN_OUT, Json::Value()},
             {KX_NOTIFICATION_NETWORK_CHANGED, wifi}}) {
        SCOPED_TRACE(name);
        // Emptied so that a configuration found after the post must come from this notification.
        // It is checked with no wait, so the reload has to hand it over during the post itself.
        shell_.config.reset();
        base::NotificationCenter::defaultCenter().post(name, info);
        ASSERT_TRUE(shell_.config);
        EXPECT_EQ(shell_.config->ID, "10002");
        EXPECT_EQ(page_->title(), "直播间 10002");
    }
}

TEST_F(RoomPageTest, FullScreenOverlayShowsTheChosenQualityAndTheRoomsViewerCount) {
    open("10001");
    ASSERT_TRUE(page_->player() && page_->liveModel() && page_->infoView());
    auto live = page_->player()->buildControls()->liveControl();
    auto model = page_->liveModel();
    EXPECT_EQ(live->qualityBtn->currentTitle(), KXLiveControl::qualityTitle(model->selectedQuality()));
    EXPECT_FALSE(live->routeBtn->currentTitle().empty());
    // The badge reads what the info bar reads (the room's count, then the chat server's).
    EXPECT_EQ(page_->infoView()->onlineLabel->text(), live->usersLabel->text() + "人在看");
    // Without this, two labels both left at zero would agree with each other and pass.
    EXPECT_NE(live->usersLabel->text(), "0");
    // The expected text comes from the same formatter the page uses, so the test checks that the
    // count arrives in both places without fixing how it is written.
    page_->didRecivedCntChange(4321);
    EXPECT_EQ(live->usersLabel->text(), KXPlayerTool::getOnlinePeople(4321));
    EXPECT_EQ(page_->infoView()->onlineLabel->text(), live->usersLabel->text() + "人在看");
}

TEST_F(RoomPageTest, LeavingCleansUp) {
    auto gateway = std::make_shared<RecordingGateway>();
    KXP2PGateway::setCurrent(gateway);
    open("10001");
    // Signing in to chat first makes sure there is a connection to close; otherwise the count of 0
    // below would prove nothing.
    ASSERT_TRUE(loggedIn());
    // Opening a room may itself close P2P, so leaving is only required to add to this number.
    const int closes = gateway->closes;
    page_->leaveRoom();
    EXPECT_TRUE(page_->hasLeft());
    EXPECT_EQ(shell_.config, nullptr);
    EXPECT_EQ(shell_.info, nullptr);
    EXPECT_EQ(chat_->connectState, BarrageTool::StateClosed);
    EXPECT_TRUE(chat_->anchorUid.empty());
    EXPECT_EQ(chat_->dispatchTimer, nullptr);
    EXPECT_EQ(page_->player()->player(), nullptr);
    EXPECT_GT(gateway->closes, closes);
    // The server notices the close over a real socket, some time after leaveRoom() returns, hence
    // the wait.
    EXPECT_TRUE(waitFor([&] { return server_->openConnections() == 0; }));
    // Nothing reloads a room that was left.
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_USER_SIGN_IN);
    settle();
    EXPECT_EQ(shell_.config, nullptr);
}

}  // namespace
