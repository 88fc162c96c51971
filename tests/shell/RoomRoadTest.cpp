// The whole road of a room in the started app over the stand-in (API, chat server, signed
// CDN) on the manual clock: settings from the dock, open, chat list and flying layer, a gift
// sent from the room panel, a firework lit by another viewer, a line moderated, full screen and
// back, and the bind-phone popup of a viewer without a phone.
#include <algorithm>

#include "Network/Barrage/BarrageTool.h"
#include "account/KXBindingPhoneViewController.h"
#include "account/KXSettingController.h"
#include "app/ui/KXNotifications.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXPlayerBarrageView.h"
#include "chat/KXRoomBar.h"
#include "chat/KXSettingBarrageVC.h"
#include "chat/UUMessageCell.h"
#include "gifts/KXComboView.h"
#include "gifts/KXFireworkView.h"
#include "gifts/KXNewGiftCell.h"
#include "gifts/KXPlayerFullGiftView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PopupController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Slider.h"
#include "room/KXLiveControl.h"
#include "room/KXLoadingManager.h"
#include "room/KXPlayController.h"
#include "room/KXPlayerControls.h"
#include "room/KXPlayerView.h"
#include "shell/KXShellPopup.h"
#include "shell/MainController.h"
#include "tests/shell/ShellTestSupport.h"
#include "tests/support/SteppedWait.h"
#include "tools/standin/ApiAccount.h"
#include "tools/standin/ChatServer.h"

namespace {

// Used both to open the room and in the firework packet, so the packet is addressed to the room on
// screen.
constexpr const char* kRoom = "10001";

// Depth first, with a view listed before its own children. The root itself is not tested, and a
// null root gives an empty list.
template <class T> std::vector<std::shared_ptr<T>> descendants(const std::shared_ptr<ui::View>& root) {
    std::vector<std::shared_ptr<T>> out;
    if (!root) return out;
    for (const auto& v : root->subviews()) {
        if (auto t = std::dynamic_pointer_cast<T>(v)) out.push_back(t);
        auto more = descendants<T>(v);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// The text is what linesWith() looks for later. The default uid 77 and name are the ones the mute
// command is expected to carry back.
Json::Value chatLine(const std::string& text, int uid = 77, const std::string& name = "小明") {
    Json::Value p;
    p["cmdid"] = "chatmessage";
    p["content"] = text;
    p["fromname"] = name;
    p["fromuid"] = uid;
    p["fromid"] = uid;
    p["ip"] = "10.1.2.3";
    return p;
}

class RoomRoadTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ui::test::clearAlerts();
        chat_ = (*standin_)->feature<standin::ChatServer>("chat");
    }
    void TearDown() override {
        // The first test ends with its room still open, so it is left here; hasLeft() avoids
        // leaving twice. The chat client and the loading manager are shared objects that outlive
        // the room, so they are stopped before the base fixture is torn down.
        if (room_ && !room_->hasLeft()) room_->leaveRoom();
        room_.reset();
        KXChatEnvironment::chatClient().closeSocket();
        KXChatEnvironment::chatClient().stopTimer();
        KXLoadingManager::sharedKXLoadingManager().removeAll();
        ui::test::clearAlerts();
        ShellTest::TearDown();
    }

    // Real loopback traffic with the manual clock stepped 20 ms at a time (chat pacing,
    // animations).
    bool waitStep(const std::function<bool()>& done, int rounds = 400) { return testsupport::waitStepping(done, rounds); }

    // Both tests call this before launch(). The phone is set on the stored user and saved again;
    // an empty string makes a viewer without a phone.
    void signIn(const std::string& phone) {
        storeSignedInUser("standin-token-501");
        global().user()->bindMobile = phone;
        ASSERT_TRUE(KXGlobalObject::saveData());
    }

    // Needs a launched app. It posts the enter-room notification directly, without the
    // confirmation dialog of a link, and returns once the room data, gift list and chat login are
    // in place. A failed ASSERT here leaves only this helper, not the test that called it.
    void openRoom() {
        auto main = app_->mainController();
        Json::Value info;
        info["roomId"] = kRoom;
        base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_ENTERROOM, info, info);
        auto page = main->currentPage();
        room_ = page ? std::dynamic_pointer_cast<KXPlayController>(page->presentedViewController()) : nullptr;
        ASSERT_TRUE(room_);
        ASSERT_TRUE(waitStep([&] { return room_->liveModel() && !room_->gifts().empty(); }));
        // The tests push chat packets soon after this returns, so the login has to be complete by
        // then.
        ASSERT_TRUE(waitStep([] { return KXChatEnvironment::chatClient().connectState == BarrageTool::StateLoggedIn; }));
        base::RunLoop::main().advance(500);  // the opening fade
    }

    // Counts rows whose original content equals the text exactly. Rows without a message are
    // passed over, and a packet without content counts as an empty text.
    size_t linesWith(const std::string& text) {
        const auto& rows = room_->barrageView()->dataSource;
        return std::count_if(rows.begin(), rows.end(), [&](const auto& f) {
            return f->message && f->message->originMessage.get("content", "").asString() == text;
        });
    }

    std::shared_ptr<standin::ChatServer> chat_;
    std::shared_ptr<KXPlayController> room_;
};

TEST_F(RoomRoadTest, TheWholeRoadOfARoom) {
    // A moderator's chat login.
    standin::ChatServer::Behaviour moderator;
    // Set before openRoom(), because that is when the chat client logs in.
    moderator.permission = 30;
    chat_->setBehaviourAll(moderator);
    signIn(standin::kDemoPhone);
    auto& app = launch();
    auto main = app.mainController();

    // Settings from the dock: the barrage page, its opacity kept in the stored settings.
    ASSERT_TRUE(ui::test::tap(main->settingButton()));
    ui::test::runUntilIdle();
    auto* popup = KXShellPopup::popupOf(main->presentedViewController());
    ASSERT_TRUE(popup);
    auto settings = std::dynamic_pointer_cast<KXSettingController>(popup->topViewController());
    ASSERT_TRUE(settings);
    settings->didSelectRow(*settings->mainTbv, ui::IndexPath::forRow(0, 0));
    ui::test::runUntilIdle();
    auto barrage = std::dynamic_pointer_cast<KXSettingBarrageVC>(popup->topViewController());
    ASSERT_TRUE(barrage);
    // The slider works in percent, so 60 is stored as 0.6. Setting the value and calling sliderUp
    // takes the place of a drag and release.
    barrage->alphaSlider->setValue(60);
    barrage->sliderUp(*barrage->alphaSlider);
    EXPECT_FLOAT_EQ(global().playerSettings()->barrageConfig->alpha, 0.6f);
    popup->dismiss();
    base::RunLoop::main().advance(1000);

    // Open: the signed stream plays, the chat logs in, the flying layer takes the settings.
    openRoom();
    EXPECT_NE(room_->player()->player()->contentURL().find("ksign="), std::string::npos);
    auto flying = room_->playerBarrageView();
    ASSERT_TRUE(flying);
    // The opacity was set before this room existed, so the flying layer must have read it from the
    // settings while opening.
    EXPECT_NEAR(flying->alpha(), 0.6, 1e-6);
    chat_->push(chatLine("大家好"));
    ASSERT_TRUE(waitStep([&] { return linesWith("大家好") == 1; }));

    // A gift from the room panel: the chat command, the balance, the combo counter.
    std::vector<std::pair<int64_t, int64_t>> balances;
    // Installed before the gift is sent, so the vector records the updates that sending causes;
    // exactly one is expected.
    room_->updateAccountInfo = [&](int64_t gold, int64_t coin) { balances.push_back({gold, coin}); };
    ASSERT_TRUE(ui::test::tap(room_->roomBarGiftButton()));
    ui::test::runUntilIdle();
    auto panel = room_->giftView();
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isHidden());
    ASSERT_EQ(panel->dataArr().size(), 3u);
    // Section 0, item 2 is the third gift, the one sent as pid 3 below.
    auto plane = std::dynamic_pointer_cast<KXNewGiftCell>(panel->collectionView()->cellForItem({0, 2}));
    ASSERT_TRUE(plane);
    ASSERT_TRUE(ui::test::tap(plane));
    ASSERT_TRUE(ui::test::tap(panel->sendButton()));
    ui::test::runUntilIdle();
    EXPECT_FALSE(descendants<KXComboView>(panel).empty());
    // The command reaches the chat server over loopback, so the test steps the clock until it
    // arrives.
    ASSERT_TRUE(waitStep([&] { return !chat_->receivedCommands("Gift.Use").empty(); }));
    const Json::Value sent = chat_->receivedCommands("Gift.Use")[0];
    EXPECT_EQ(sent["pid"].asInt64(), 3);
    EXPECT_EQ(sent["count"].asInt64(), 1);
    EXPECT_EQ(api().lastRequest("api/user/rich.get").params()["sid"], "standin-token-501");
    ASSERT_EQ(balances.size(), 1u);
    EXPECT_EQ(balances[0], (std::pair<int64_t, int64_t>{250, 1200}));  // 350 gold less one 100-gold plane
    // The player has a gift panel of its own. Its account line must show the new 250 too, although
    // the gift was sent from the room panel.
    auto fullPanel = room_->playerView()->giftView;
    EXPECT_NE(fullPanel->accountInfoLabel()->text().find("250"), std::string::npos);
    ASSERT_TRUE(waitStep([&] { return room_->barrageView()->dataSource.size() >= 3; }));  // the gift line
    panel->hideWithAnimation();
    base::RunLoop::main().advance(1000);

    // A firework lit by another viewer: the waiting strip, then the show and the award.
    chat_->push(standin::ChatServer::fireworkPacket(kRoom, "9", "阿强", 3, 60));
    ASSERT_TRUE(waitStep([&] { return room_->barrageView()->waitFireworkView &&
                                      !room_->barrageView()->waitFireworkView->isHidden(); }));
    // Both packets carry the id "9" of the firework announced above, which ties them to the strip
    // already waiting. They are pushed together, award first.
    chat_->push({standin::ChatServer::fireworkAwardPacket("9", 0, 500), standin::ChatServer::fireworkExplodePacket("9")});
    // At most 100 rounds of 20 ms, so about two seconds of manual clock pass while waiting for the
    // show to appear.
    ASSERT_TRUE(waitStep([&] { return !descendants<KXFireworkView>(room_->barrageView()).empty(); }, 100));
    // The show runs on the clock alone.
    for (int i = 0; i < 300 && !descendants<KXFireworkView>(room_->barrageView()).empty(); ++i) {
        // Steps of 100 ms, at most 300 of them, give the show 30 seconds of manual clock to remove
        // its view.
        base::RunLoop::main().advance(100);
    }
    ASSERT_TRUE(descendants<KXFireworkView>(room_->barrageView()).empty());
    ui::test::runUntilIdle();
    auto award = std::dynamic_pointer_cast<ui::CustomAlertView>(ui::test::lastAlert());
    ASSERT_TRUE(award);
    award->dismiss();

    // A line long-pressed and muted for today.
    chat_->push(chatLine("刷屏"));
    ASSERT_TRUE(waitStep([&] { return linesWith("刷屏") == 1; }));
    auto list = room_->barrageView();
    // Laid out first so that the table has a cell for the newest line, which is the last row of
    // the data source.
    list->layoutIfNeeded();
    auto cell = list->chatTableView->cellForRow({0, (int)list->dataSource.size() - 1});
    ASSERT_TRUE(cell);
    // The award was the last alert until now; clearing it means lastAlert() below can only return
    // the sheet from the long press.
    ui::test::clearAlerts();
    ui::test::longPress(cell.get(), 0.6);
    auto sheet = std::dynamic_pointer_cast<ui::ActionSheet>(ui::test::lastAlert());
    ASSERT_TRUE(sheet);
    sheet->tapButton(KXRoomBarrageView::MenuMuteToday);
    ASSERT_TRUE(waitStep([&] { return !chat_->receivedCommands("blockuser").empty(); }));
    // MenuMuteToday goes out as type 1. The uid and name must be those of the line's sender, which
    // shows that the press hit the right row.
    const Json::Value mute = chat_->receivedCommands("blockuser")[0];
    EXPECT_EQ(mute["type"].asInt(), 1);
    EXPECT_EQ(mute["uid"].asInt(), 77);
    EXPECT_EQ(mute["name"].asString(), "小明");

    // Full screen covers the info bar and the chat column; lines fly; the overlay's back
    // button returns.
    const auto screen = ui::Screen::main().bounds();
    ASSERT_TRUE(ui::test::tap(room_->playerView()->fullButton));
    base::RunLoop::main().advance(500);
    auto container = room_->player()->container();
    EXPECT_EQ(container->frame().width(), screen.width());
    EXPECT_EQ(container->frame().height(), screen.height());
    // Later subviews are drawn above earlier ones, so being last puts the container over the info
    // bar and chat column; matching the screen size alone would not.
    EXPECT_EQ(room_->view()->subviews().back(), container);
    auto controls = room_->player()->controls();
    ASSERT_TRUE(controls);
    EXPECT_FALSE(controls->isHidden());
    EXPECT_EQ(controls->liveControl()->titleLabel->text(), room_->roomInfo()->title);
    chat_->push(chatLine("飞起来"));
    ASSERT_TRUE(waitStep([&] { return !flying->showedBarrages().empty(); }));
    controls->liveControl()->landBackBtnClick();
    base::RunLoop::main().advance(500);
    EXPECT_FALSE(room_->player()->isFullScreen());
    // Leaving full screen has to shrink the container again, not only clear the flag.
    EXPECT_LT(container->frame().width(), screen.width());

    // Settings changed while the room is open apply to the flying layer at once.
    auto open = KXShellPopup::present(KXShellPages::shared().makeSettings(), 4, room_);
    ASSERT_TRUE(open);
    ui::test::runUntilIdle();
    settings = std::dynamic_pointer_cast<KXSettingController>(open->topViewController());
    ASSERT_TRUE(settings);
    settings->didSelectRow(*settings->mainTbv, ui::IndexPath::forRow(0, 0));
    ui::test::runUntilIdle();
    auto again = std::dynamic_pointer_cast<KXSettingBarrageVC>(open->topViewController());
    ASSERT_TRUE(again && again->alphaSlider && again->barrageSwitch);
    again->alphaSlider->setValue(30);
    again->sliderUp(*again->alphaSlider);
    // flying is the layer fetched when the room opened, so 0.3 shows that the change reached the
    // existing view without reopening the room.
    EXPECT_NEAR(flying->alpha(), 0.3, 1e-6);
    again->barrageSwitch->setOn(false);
    // The switch handler is called by hand after setOn, as with the slider. It hides the whole
    // layer, separately from its opacity.
    again->swtichStateChanged(*again->barrageSwitch);
    EXPECT_TRUE(flying->isHidden());
    open->dismiss();
}

TEST_F(RoomRoadTest, AViewerWithoutAPhoneIsOfferedTheBindingPage) {
    // The viewer is signed in, so the missing phone is the only thing that sets this account apart
    // from the first test's.
    signIn("");
    launch();
    openRoom();
    // The request is posted directly, so the test covers the answer to it and not what makes a
    // room ask. The popup has to be presented by the room page.
    base::NotificationCenter::defaultCenter().post(KX_NOTI_PLAYER_NEED_BINDMOBILE);
    ui::test::runUntilIdle();
    auto* popup = KXShellPopup::popupOf(room_->presentedViewController());
    ASSERT_TRUE(popup);
    EXPECT_TRUE(std::dynamic_pointer_cast<KXBindingPhoneViewController>(popup->topViewController()));
    popup->dismiss();
}

}  // namespace
