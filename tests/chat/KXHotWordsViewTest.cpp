// Hot words: fifteen phrases; a signed-in tap sends the phrase as a hot line through the
// chat client (to the stand-in chat server over loopback), a signed-out tap asks for a login.
#include <gtest/gtest.h>

#include "app/ui/KXNotifications.h"
#include "chat/KXChatEnvironment.h"
#include "chat/KXHotWordsView.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/TestDriver.h"
#include "tests/Network/Barrage/BarrageRecorder.h"
#include "tests/support/StandinFixture.h"
#include "tools/standin/ChatServer.h"

namespace {

standin::Service::Options chatOnly() {
    standin::Service::Options o;
    o.features = {"chat"};
    return o;
}

class KXHotWordsViewTest : public ::testing::Test {
protected:
    BarrageWorld world;
    testsupport::StandinFixture standin{chatOnly()};
    // Members are initialised in declaration order, and this initialiser dereferences standin, so
    // it has to stay below it.
    std::shared_ptr<standin::ChatServer> chat = standin->feature<standin::ChatServer>("chat");
    std::shared_ptr<KXHotWordsView> panel;
    bool signedIn = false;
    int loginRequests = 0;
    int blockRuns = 0;

    void SetUp() override {
        ui::test::resetWorld();
        KXChatEnvironment::reset();
        KXChatEnvironment::setChatClient(world.tool);
        // The provider reads signedIn at each call, so a test can change the flag after the panel
        // has been built.
        KXChatEnvironment::setLoginProvider([this] { return signedIn; });
        base::NotificationCenter::defaultCenter().addObserver(
            KX_NOTIFICATION_USER_NEED_LOGIN, [this](const base::Notification&) { ++loginRequests; }, this);

        // A failed login is fatal here: gtest then skips the test body, which would otherwise use
        // a null panel. TearDown still runs.
        ASSERT_TRUE(world.logInTo(chat->port()));

        panel = KXHotWordsView::create({0, 0, 150, 768});
        panel->layoutIfNeeded();
    }
    void TearDown() override {
        // The observer block captures this fixture, so it has to go before the fixture is
        // destroyed; a later notification would otherwise call into a dead object.
        base::NotificationCenter::defaultCenter().removeObserver(this);
        KXChatEnvironment::reset();
        ui::test::resetWorld();
    }
    // Scrolls and lays out before asking for the cell, so that a row below the visible part can be
    // tapped too. The ASSERT leaves only this helper; the calling test goes on after it.
    void tapRow(int row) {
        panel->tableView->scrollToRow({0, row}, ui::ScrollPosition::Top, false);
        panel->layoutIfNeeded();
        auto cell = panel->tableView->cellForRow({0, row});
        ASSERT_NE(cell, nullptr);
        ui::test::tap(cell);
    }
    // The chat lines the stand-in server has received so far.
    std::vector<Json::Value> lines() { return chat->receivedCommands("chatmessage"); }
};

TEST_F(KXHotWordsViewTest, FifteenPhrasesInFixedOrder) {
    EXPECT_EQ(panel->tableView->numberOfRows(0), 15);
    auto cell = panel->tableView->cellForRow({0, 5});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "110");
    EXPECT_EQ(cell->reuseIdentifier(), "hotwords");
    EXPECT_EQ(cell->textLabel()->textColor(), ui::Color::rgb(198, 207, 201));
    EXPECT_DOUBLE_EQ(panel->tableView->rectForRow({0, 14}).height(), 50);
    EXPECT_EQ(std::string(KXHotWordsView::phrases()[0]), "6666666666");
    EXPECT_EQ(std::string(KXHotWordsView::phrases()[14]), "这游戏太难了");
}

TEST_F(KXHotWordsViewTest, SignedInTapSendsAHotLineThenRunsTheBlock) {
    signedIn = true;
    panel->setClickCellBlk([this] { ++blockRuns; });
    tapRow(5);
    EXPECT_EQ(blockRuns, 1);
    // The tap leaves no row selected.
    EXPECT_FALSE(panel->tableView->indexPathForSelectedRow());
    // The line crosses a socket, so its arrival has to be awaited; the ASSERT also keeps the
    // lines()[0] reads below from indexing an empty vector.
    ASSERT_TRUE(world.waitFor([&] { return lines().size() == 1; }));
    EXPECT_EQ(lines()[0]["content"].asString(), "110");
    EXPECT_EQ(lines()[0]["hot"].asInt(), 1);
    EXPECT_FALSE(lines()[0].isMember("useemot"));

    // The live control overlay's panel has no block: a tap only sends.
    auto bare = KXHotWordsView::create({0, 0, 150, 768});
    bare->layoutIfNeeded();
    ui::test::tap(bare->tableView->cellForRow({0, 2}));
    ASSERT_TRUE(world.waitFor([&] { return lines().size() == 2; }));
    EXPECT_EQ(lines()[1]["content"].asString(), "哈哈哈哈哈哈");
    // Still 1 from the first panel's tap: the block belongs to the panel it was set on, and the
    // second panel sent its line without one.
    EXPECT_EQ(blockRuns, 1);
    EXPECT_EQ(loginRequests, 0);
}

TEST_F(KXHotWordsViewTest, SignedOutTapAsksForALoginAndSendsNothing) {
    panel->setClickCellBlk([this] { ++blockRuns; });
    tapRow(5);
    EXPECT_EQ(loginRequests, 1);
    EXPECT_EQ(blockRuns, 0);
    // A line sent afterwards is the first the server sees.
    world.tool->sendMsgCommand("marker", false);
    // This shows that the tap sent nothing without waiting out a timeout. Had row 5 sent its
    // phrase, "110" would have come before the marker and taken index 0.
    ASSERT_TRUE(world.waitFor([&] { return lines().size() == 1; }));
    EXPECT_EQ(lines()[0]["content"].asString(), "marker");
}

}  // namespace
