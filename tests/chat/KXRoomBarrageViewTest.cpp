// The room chat list's moderation menu (mute for the day or for good, a notice) with the
// commands read back from the stand-in chat server, and the firework queue, show and award
// alert, driven on the manual clock through a stand-in firework activity.
#include <gtest/gtest.h>

#include "chat/KXFireworkStage.h"
#include "chat/KXRoomBarrageView.h"
#include "platform/base/Dispatch.h"
#include "tests/chat/ChatInputFixture.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

// A chat packet as the list receives it. Its values come back in the commands checked below:
// content as msg, fromname as name, ip unchanged, and 77 as the uid of a mute or the toid of a
// notice.
Json::Value chatLine(const std::string& text = "刷屏") {
    Json::Value p;
    p["cmdid"] = "chatmessage";
    p["content"] = text;
    p["fromname"] = "小明";
    p["fromuid"] = 77;
    p["fromid"] = 77;
    p["ip"] = "10.1.2.3";
    return p;
}

class KXRoomBarrageViewTest : public ChatInputTest {
protected:
    std::shared_ptr<KXRoomBarrageView> list;

    void SetUp() override {
        ChatInputTest::SetUp();
        list = KXRoomBarrageView::create({676, 150, 348, 618});
    }
    // Long-presses the newest line after adding it; the menu shown, if any.
    std::shared_ptr<ui::ActionSheet> pressLine(const Json::Value& packet, int64_t type = UUMessage::TypeChat) {
        // Earlier alerts are cleared so that a null result means this press opened no menu, and
        // not that an old one was picked up.
        ui::test::clearAlerts();
        list->addMessage(packet, type);
        list->layoutIfNeeded();
        // New lines are appended, so the newest one is the last row. ASSERT cannot be used in a
        // function that returns a value, hence the EXPECT followed by an early return.
        auto cell = list->chatTableView->cellForRow({0, (int)list->dataSource.size() - 1});
        EXPECT_TRUE(cell);
        if (!cell) return nullptr;
        ui::test::longPress(cell.get(), 0.6);
        return std::dynamic_pointer_cast<ui::ActionSheet>(ui::test::lastAlert());
    }
    // Sends a marker line and waits for it: whatever the server holds before it was sent first.
    void flush(size_t lines) {
        // The argument is the total number of chat lines the server should hold by then, the
        // marker included, not the number of new ones.
        world.tool->sendMsgCommand("marker", false);
        ASSERT_TRUE(waitReceived("chatmessage", lines));
    }
};

TEST_F(KXRoomBarrageViewTest, OnlyModeratorsGetTheMenuAndOnlyOnChatLines) {
    struct Case {
        int64_t permission;
        bool menu;
    } cases[] = {{0, false}, {5, false}, {9, false}, {10, true}, {20, true}, {30, true}, {40, true}};
    // The menu starts at permission 10; 9 is the nearest value tried that is refused.
    for (const auto& c : cases) {
        world.tool->userFansPermission = c.permission;
        EXPECT_EQ(pressLine(chatLine()) != nullptr, c.menu) << c.permission;
    }
    // The loop ends with permission 40 still set, so it is the gift type alone that keeps the menu
    // away here.
    EXPECT_EQ(pressLine(chatLine(), UUMessage::TypeGift), nullptr);

    auto sheet = pressLine(chatLine());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title, "对'小明'进行操作");
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"今日禁言", "永久禁言", "发送通知", "取消"}));
    // Index 2 is the notice button, so neither of the two mute choices is the one marked
    // destructive.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 2);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
}

TEST_F(KXRoomBarrageViewTest, MuteChoicesSendTheBlockUserCommand) {
    connectChat();
    world.tool->userFansPermission = 10;
    pressLine(chatLine("first"))->tapButton(0);
    pressLine(chatLine("second"))->tapButton(1);
    pressLine(chatLine("third"))->tapButton(3);  // cancel
    Json::Value own = chatLine("mine");  // the viewer's own echoed line has no ip
    own.removeMember("ip");
    pressLine(own)->tapButton(1);
    // Mutes are not chat lines, so the marker is the first chatmessage. Once it has arrived, every
    // mute sent before it has arrived too, and the count below is final: four presses, of which
    // the cancelled one sends nothing.
    flush(1);

    auto commands = received("blockuser");
    ASSERT_EQ(commands.size(), 3u);
    Json::Value expected;
    expected["cmdid"] = "blockuser";
    expected["type"] = 1;
    expected["action"] = "1";
    expected["msg"] = "first";
    expected["uid"] = 77;
    expected["ip"] = "10.1.2.3";
    expected["name"] = "小明";
    // Whole objects are compared, so an unexpected extra field fails as well. Button 0 gives type
    // 1 and button 1 gives type 2, both with action "1".
    EXPECT_EQ(commands[0], expected);
    expected["type"] = 2;
    expected["msg"] = "second";
    EXPECT_EQ(commands[1], expected);
    expected["msg"] = "mine";
    // A line without an ip yields a command with no ip key at all, not one with an empty value.
    expected.removeMember("ip");
    EXPECT_EQ(commands[2], expected);
    EXPECT_TRUE(list->noticeView == nullptr);
}

TEST_F(KXRoomBarrageViewTest, NoticesUpTo140UnitsReachTheSender) {
    connectChat();
    world.tool->userFansPermission = 30;
    std::string hundredForty;
    // Each of these characters takes three bytes in UTF-8, so the accepted text is 420 bytes long:
    // the limit counts text units, not bytes. One more character, 141 in all, is refused.
    for (int i = 0; i < 140; ++i) hundredForty += "字";
    struct Case {
        std::string text;
        int button;
        std::string alert;  // "" when sent or cancelled
        bool sent;
    } cases[] = {
        {hundredForty, 1, "", true},
        {hundredForty + "字", 1, "内容太长发送失败!", false},
        {"", 1, "请输入内容!", false},
        {"算了", 0, "", false},
    };
    // Running total of chat lines at the server. The first case adds its notice and a marker (2);
    // the other three add a marker each, ending at 5.
    size_t lines = 0;
    for (const auto& c : cases) {
        pressLine(chatLine())->tapButton(2);
        // This copy keeps the dialog alive, so its visibility can still be checked after a button
        // has closed it.
        auto dialog = list->noticeView;
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->buttonTitles(), (std::vector<std::string>{"取消", "发送"}));
        EXPECT_EQ(dialog->msgTextView->placeholder(), "内容");
        dialog->msgTextView->setText(c.text);
        // Cleared after the dialog is up and before its button is pressed, so that the message
        // read below can only come from that press.
        ui::test::clearAlerts();
        dialog->tapButton(c.button);
        EXPECT_FALSE(dialog->isVisible());  // closed whatever was pressed
        EXPECT_EQ(lastAlertMessage(), c.alert);
        if (c.sent) ++lines;
        flush(++lines);
        // The local variable hides the fixture method of the same name from its own declaration
        // on, so the call needs this->.
        auto received = this->received("chatmessage");
        EXPECT_EQ(received[received.size() - 1]["content"].asString(), "marker");
        if (c.sent) {
            EXPECT_EQ(received[received.size() - 2]["content"].asString(), c.text);
            EXPECT_EQ(received[received.size() - 2]["toid"].asInt(), 77);
        }
    }
    EXPECT_EQ(received("chatmessage").size(), 5u);  // one notice and four markers
}

// --- fireworks: a stand-in activity whose queue counts down 10 s and whose show lasts 3 s.

class FakeQueue : public KXFireworkQueue {
public:
    using KXFireworkQueue::KXFireworkQueue;
    std::vector<KXFireworkInfo> waiting, exploded;
    std::shared_ptr<ui::Button> clock;
    bool timerOn = false;
    int rolls = 0;

    void setFireworkClock(const std::shared_ptr<ui::Button>& c) override { clock = c; }
    void addFirework(const KXFireworkInfo& f) override {
        // A uid that is already waiting is ignored: it gets neither a second entry nor a second
        // countdown.
        for (auto& w : waiting)
            if (w.uid == f.uid) return;
        waiting.push_back(f);
        clock->setHidden(false);
        clock->setTitle(std::to_string(waiting.size()));
        // The pending block holds the queue weakly, so a countdown does not keep a replaced queue
        // alive. It keeps a copy of the uid and not a reference to the entry, since later
        // additions and removals move the vector's elements.
        std::weak_ptr<FakeQueue> weak = std::static_pointer_cast<FakeQueue>(shared_from_this());
        std::string uid = f.uid;
        timerOn = true;
        base::dispatchAfter(10, [weak, uid] {
            auto self = weak.lock();
            // Nothing here cancels a dispatched block; stopTimer only clears the flag, and the
            // block gives up on finding it cleared when its ten seconds are over.
            if (!self || !self->timerOn) return;
            // The entry is looked up again by uid because it may have exploded early, in which
            // case nothing matches. The delegate can remove entries from this vector, so the block
            // returns right after the call instead of iterating further.
            for (auto& w : self->waiting)
                if (w.uid == uid)
                    if (auto d = self->delegate.lock()) return d->didFireworkExploded(w);
        });
    }
    std::optional<KXFireworkInfo> getFireworkModelByUid(const std::string& uid) override {
        // Exploded entries are searched too, so a firework can still be looked up by uid after it
        // has left the waiting list.
        for (auto* list : {&waiting, &exploded})
            for (auto& f : *list)
                if (f.uid == uid) return f;
        return std::nullopt;
    }
    void removeFireworkByUid(const std::string& uid) override {
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            if (it->uid == uid) {
                // The entry is copied before erase invalidates the iterator, and the loop stops
                // there for the same reason.
                exploded.push_back(*it);
                waiting.erase(it);
                break;
            }
        // When the last waiting firework goes, the countdown flag and the clock button go with it;
        // while others wait, both stay on.
        if (waiting.empty()) {
            timerOn = false;
            clock->setHidden(true);
        }
    }
    void startRolling() override { ++rolls; }
    void stopTimer() override { timerOn = false; }
};

class FakeShow : public KXFireworkShow {
public:
    using KXFireworkShow::KXFireworkShow;
    void startFirework(const KXFireworkInfo& f) override {
        std::weak_ptr<FakeShow> weak = std::static_pointer_cast<FakeShow>(shared_from_this());
        // The block captures the firework by value, so the delegate gets the same data back three
        // seconds later even if the queue has changed meanwhile.
        base::dispatchAfter(3, [weak, f] {
            auto self = weak.lock();
            if (!self) return;
            // The show leaves its parent before reporting the end, so shows() is already lower
            // when the delegate runs. The locked pointer keeps the object alive after the parent
            // lets go of it.
            self->removeFromSuperview();
            if (auto d = self->delegate.lock()) d->didFireworkFinishExplode(f);
        });
    }
};

class FakeStage : public KXFireworkStage {
public:
    std::shared_ptr<KXFireworkQueue> makeQueue(const ui::Rect& frame) override {
        return std::make_shared<FakeQueue>(frame);
    }
    std::shared_ptr<KXFireworkShow> makeShow(const ui::Rect& frame) override { return std::make_shared<FakeShow>(frame); }
    // Position 3 is the one firebro() sends, which puts this name into the award text.
    std::string fireworkName(int64_t pos) override { return pos == 3 ? "黄金" : "?"; }
};

class KXRoomFireworkTest : public ChatInputTest {
protected:
    std::shared_ptr<KXRoomBarrageView> list;

    void SetUp() override {
        ChatInputTest::SetUp();
        // The stage must be installed before the list is created, because the list asks it for the
        // queue while being built.
        KXFireworkStage::install(std::make_shared<FakeStage>());
        list = KXRoomBarrageView::create({676, 150, 348, 618});
    }
    void TearDown() override {
        KXFireworkStage::install(nullptr);
        ChatInputTest::TearDown();
    }
    // The cast holds because FakeStage makes no other kind of queue. It needs a list built with
    // the stage installed; otherwise the pointer is null.
    FakeQueue& queue() { return static_cast<FakeQueue&>(*list->waitFireworkView); }
    static Json::Value firebro(const std::string& uid) {
        Json::Value p;
        p["cmdid"] = "firebro";
        p["uid"] = uid;
        p["name"] = "阿强";
        p["pos"] = 3;
        return p;
    }
    // Award and explosion packets carry their fields inside "data", whereas firebro() puts its
    // fields at the top level.
    static Json::Value withData(const std::string& cmdid, Json::Value data) {
        Json::Value p;
        p["cmdid"] = cmdid;
        p["data"] = std::move(data);
        return p;
    }
    static Json::Value award(const std::string& uid, int coin, int gold) {
        Json::Value d;
        d["uid"] = uid;
        d["coin"] = coin;
        d["gold"] = gold;
        return withData("Level.FwGet", d);
    }
    static Json::Value fwList(const std::string& uid) {
        Json::Value d;
        d["uid"] = uid;
        return withData("Level.FwList", d);
    }
    // Counts the shows that are direct subviews of the list. A show takes itself out when it ends,
    // so the number falls back without any help from the list.
    int shows() {
        int n = 0;
        for (auto& v : list->subviews()) n += std::dynamic_pointer_cast<FakeShow>(v) != nullptr;
        return n;
    }
    // Gives the text of the first label in the alert's container, or an empty string when the last
    // alert is of another kind or has no label.
    std::string customAlertText() {
        auto a = std::dynamic_pointer_cast<ui::CustomAlertView>(ui::test::lastAlert());
        if (!a || !a->containerView) return "";
        for (auto& v : a->containerView->subviews())
            if (auto l = std::dynamic_pointer_cast<ui::Label>(v)) return l->text();
        return "";
    }
};

TEST_F(KXRoomFireworkTest, TheQueueAndClockArePlacedHiddenAndTheClockOpensTheQueue) {
    ASSERT_TRUE(list->waitFireworkView && list->firworkClockBtn);
    EXPECT_RECT(list->waitFireworkView->frame(), 0, 0.6 * 618, 348, 64);
    // The button sits at x 288, y 438, measured from the list's right and bottom edges, while the
    // queue's y is 60% of the height: 370.8.
    EXPECT_RECT(list->firworkClockBtn->frame(), 348 - 60, 618 - 180, 40, 54);
    EXPECT_TRUE(list->waitFireworkView->isHidden());
    EXPECT_TRUE(list->firworkClockBtn->isHidden());
    EXPECT_EQ(queue().clock, list->firworkClockBtn);

    list->addFireworks(firebro("9"));
    EXPECT_FALSE(list->firworkClockBtn->isHidden());
    ui::test::tap(list->firworkClockBtn);
    EXPECT_EQ(queue().rolls, 1);
    // The tap swaps the two views: the button goes away and the queue appears.
    EXPECT_TRUE(list->firworkClockBtn->isHidden());
    EXPECT_FALSE(list->waitFireworkView->isHidden());
}

TEST_F(KXRoomFireworkTest, AFireworkWaitsExplodesAndItsAwardShowsWhenTheShowEnds) {
    list->addFireworks(firebro("9"));
    // The award comes in while the firework is still waiting, so the list has to hold it until the
    // show is over.
    list->getFireworkAward(award("9", 0, 500));
    // The countdown takes 10 000 ms: nothing may happen at 9 999, and the step to 10 001 passes
    // it.
    ui::test::advance(9999);
    EXPECT_EQ(shows(), 0);
    ui::test::advance(2);  // the countdown is over
    EXPECT_EQ(shows(), 1);
    EXPECT_TRUE(queue().waiting.empty());
    EXPECT_TRUE(list->firworkClockBtn->isHidden());
    EXPECT_TRUE(ui::test::shownAlerts().empty());

    ui::test::advance(3000);
    EXPECT_EQ(shows(), 0);
    EXPECT_EQ(customAlertText(), "恭喜您在阿强的黄金烟花中,获得500金币");
    // Showing the award uses it up.
    EXPECT_TRUE(list->awardList.empty());
    ui::test::lastAlert()->tapButton("确定");
    EXPECT_FALSE(ui::test::lastAlert()->isVisible());

    // The server's explosion list works too, and an award arriving after the show never shows.
    ui::test::clearAlerts();
    list->addFireworks(firebro("10"));
    // The explosion list starts the show at once, without waiting for the ten seconds.
    list->explodeFirework(fwList("10"));
    EXPECT_EQ(shows(), 1);
    ui::test::advance(3000);
    list->getFireworkAward(award("10", 3, 9));
    // Long enough to pass the firework's own ten-second countdown as well, which must not start a
    // second show for a uid that has already exploded.
    ui::test::advance(20000);
    EXPECT_TRUE(ui::test::shownAlerts().empty());
    // The late award stays in the list, since no show is left to end and pick it up.
    EXPECT_EQ(list->awardList.size(), 1u);
}

TEST_F(KXRoomFireworkTest, UnknownFireworksAndMissingPacketsDoNothing) {
    list->addFireworks(firebro("9"));
    list->explodeFirework(fwList("404"));
    list->explodeFirework(Json::Value());
    list->getFireworkAward(Json::Value());
    EXPECT_EQ(shows(), 0);
    // Firework "9" is still waiting: neither the unknown uid nor the null packet touched it.
    EXPECT_EQ(queue().waiting.size(), 1u);
    EXPECT_TRUE(list->awardList.empty());
}

TEST_F(KXRoomFireworkTest, TheAwardNamesCoinsFromOneUpElseGold) {
    KXFireworkInfo f;
    f.name = "阿强";
    struct Case {
        int coin, gold;
        std::string tail;
    } cases[] = {{0, 500, "获得500金币"}, {3, 9, "获得3柯维币"}, {1, 0, "获得1柯维币"}, {0, 0, "获得0金币"}};
    // One coin is enough to name coins and leave gold out: 3 coins with 9 gold reads as 3 coins.
    // With neither, the text falls through to 0 gold.
    for (const auto& c : cases) {
        KXFireworkAward a;
        a.coin = c.coin;
        a.gold = c.gold;
        EXPECT_EQ(KXRoomBarrageView::awardText(f, a, "黄金"), "恭喜您在阿强的黄金烟花中," + c.tail);
    }
}

TEST_F(KXRoomFireworkTest, ResetRebuildsTheViewsAndKeepsWaitingAwards) {
    list->getFireworkAward(award("9", 1, 0));
    // Holding the old queue keeps it alive past the reset. Otherwise its weakly held countdown
    // would end simply because the queue was destroyed, and the last check would not show that the
    // timer had been stopped.
    auto oldQueue = list->waitFireworkView;
    list->addFireworks(firebro("9"));
    list->resetUI();
    EXPECT_NE(list->waitFireworkView, oldQueue);
    EXPECT_FALSE(oldQueue->superview());
    EXPECT_TRUE(list->waitFireworkView->superview());
    EXPECT_TRUE(list->firworkClockBtn->isHidden());
    EXPECT_EQ(list->awardList.size(), 1u);
    // The old queue's countdown is stopped: nothing explodes.
    ui::test::advance(11000);
    EXPECT_EQ(shows(), 0);
}

TEST(KXRoomFireworkNoStageTest, WithoutTheActivityOnlyTheClockButtonIsBuilt) {
    // This test has no fixture, so it installs a manual clock and clears the UI state itself, and
    // does both again at the end so that nothing carries over to the next test.
    base::RunLoop::resetMain(std::make_shared<base::ManualClock>(1000));
    ui::test::resetWorld();
    KXFireworkStage::install(nullptr);
    auto list = KXRoomBarrageView::create({676, 150, 348, 618});
    EXPECT_FALSE(list->waitFireworkView);
    ASSERT_TRUE(list->firworkClockBtn);
    Json::Value p;
    p["uid"] = "9";
    // There is no queue to receive any of these calls, so they must pass without effect and leave
    // the clock button hidden.
    list->addFireworks(p);
    list->stopFireWorkTimer();
    list->showWaitFireworkTip();
    EXPECT_TRUE(list->firworkClockBtn->isHidden());
    ui::test::resetWorld();
    base::RunLoop::resetMain(std::make_shared<base::ManualClock>(0));
}

}  // namespace
