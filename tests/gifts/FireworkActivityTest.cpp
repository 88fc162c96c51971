// The firework activity inside the room's chat list: the list builds this module's strip and
// show once it is installed, and the chat server's commands run a firework from being lit to
// the award alert.
#include "chat/KXChatEnvironment.h"
#include "chat/KXRoomBarrageView.h"
#include "gifts/KXFireworkActivity.h"
#include "gifts/KXFireworkView.h"
#include "gifts/KXWaitFireworkView.h"
#include "platform/ui/AlertView.h"
#include "tests/gifts/GiftTestSupport.h"

// Runs the chat list with the firework stage installed and plays the chat server by handing it
// packets. firebro lights a firework in the strip, Level.FwGet delivers an award that waits in
// awardList, and Level.FwList replaces the strip's entry with a show. When the show ends, the
// award with the same uid becomes an alert. The helpers build these packets and read back the
// strip, the running shows and the alert texts, while the manual clock decides when anything ends.
class FireworkActivityTest : public GiftTest {
protected:
    void SetUp() override {
        GiftTest::SetUp();
        KXChatEnvironment::reset();
        // Must come before the list is created, because the list builds its strip from the
        // installed stage.
        gifts::installFireworkStage();
        list = KXRoomBarrageView::create({676, 150, 348, 618});
        showInWindow(list);
    }
    void TearDown() override {
        // The list goes first, while the stage and the chat environment it works with are still in
        // place.
        list.reset();
        KXFireworkStage::install(nullptr);
        KXChatEnvironment::reset();
        GiftTest::TearDown();
    }
    std::shared_ptr<KXWaitFireworkView> strip() const {
        return std::dynamic_pointer_cast<KXWaitFireworkView>(list->waitFireworkView);
    }
    std::vector<std::shared_ptr<KXFireworkView>> shows() const {
        std::vector<std::shared_ptr<KXFireworkView>> found;
        // Looks at direct subviews only. A finished show takes itself off the list, so an empty
        // result means that none is playing.
        for (const auto& v : list->subviews())
            if (auto s = std::dynamic_pointer_cast<KXFireworkView>(v)) found.push_back(s);
        return found;
    }
    static Json::Value firebro(const std::string& uid, int pos, int lefttime) {
        Json::Value p;
        // This command keeps its fields at the top level, unlike the ones from command(), which
        // nest them under data.
        p["cmdid"] = "firebro";
        p["uid"] = uid;
        p["roomid"] = "5";
        p["name"] = "阿强";
        p["ownername"] = "主播";
        p["pos"] = pos;
        p["lefttime"] = lefttime;
        return p;
    }
    static Json::Value command(const std::string& cmdid, Json::Value data) {
        Json::Value p;
        p["cmdid"] = cmdid;
        p["data"] = std::move(data);
        return p;
    }
    static Json::Value explode(const std::string& uid) {
        Json::Value d;
        d["uid"] = uid;
        return command("Level.FwList", d);
    }
    static Json::Value award(const std::string& uid, int coin, int gold) {
        Json::Value d;
        d["uid"] = uid;
        d["coin"] = coin;
        d["gold"] = gold;
        // The tier is fixed at 3 whatever firework the award belongs to; the unknown-tier test
        // relies on that mismatch.
        d["pos"] = 3;
        return command("Level.FwGet", d);
    }
    // Collects the labels placed directly in the container of each custom alert and skips alerts
    // of other kinds.
    std::vector<std::string> awardTexts() const {
        std::vector<std::string> texts;
        for (const auto& a : ui::test::shownAlerts())
            if (auto custom = std::dynamic_pointer_cast<ui::CustomAlertView>(a); custom && custom->containerView)
                for (const auto& v : custom->containerView->subviews())
                    if (auto label = std::dynamic_pointer_cast<ui::Label>(v)) texts.push_back(label->text());
        return texts;
    }

    std::shared_ptr<KXRoomBarrageView> list;
};

TEST_F(FireworkActivityTest, AFireworkGoesFromTheStripToItsShowAndTheAward) {
    ASSERT_TRUE(strip());
    EXPECT_TRUE(strip()->isHidden());
    list->addFireworks(firebro("9", 3, 60));
    EXPECT_FALSE(strip()->isHidden());
    EXPECT_EQ(strip()->pages()[1]->nameLabel()->text(), "阿强的");
    // A lefttime of 60 already reads 59 before the clock has moved.
    EXPECT_EQ(list->firworkClockBtn->currentTitle(), " 59 ");
    // The award comes before the explosion here, so the list has to hold it until the show is
    // over.
    list->getFireworkAward(award("9", 0, 500));

    ui::test::advance(5000);
    list->explodeFirework(explode("9"));
    list->explodeFirework(explode("9"));  // repeated by the server: still one show
    ui::test::runUntilIdle();
    ASSERT_EQ(shows().size(), 1u);
    // The show leaves 44 points of the list's height free: 618 - 44 = 574.
    EXPECT_RECT(shows()[0]->frame(), 0, 0, 348, 618 - 44);
    EXPECT_TRUE(strip()->fireworks().empty());
    EXPECT_TRUE(strip()->isHidden());
    EXPECT_TRUE(awardTexts().empty());

    // Tier 3 launches one picture a tick, so 50 ticks of 0.3 s make 15 s.
    ui::test::advance(15000);  // a gold-tier show
    EXPECT_TRUE(shows().empty());
    EXPECT_EQ(awardTexts(), std::vector<std::string>{"恭喜您在阿强的黄金烟花中,获得500金币"});
    EXPECT_TRUE(list->awardList.empty());
}

TEST_F(FireworkActivityTest, AFireworkWhoseTimeRanOutStillExplodesAndCoinsWinOverGold) {
    list->addFireworks(firebro("9", 3, 2));
    // Uses up the lefttime of 2 s, which empties the strip before the explosion command arrives.
    ui::test::advance(2000);
    EXPECT_TRUE(strip()->fireworks().empty());
    list->getFireworkAward(award("9", 20, 500));
    list->getFireworkAward(award("404", 1, 1));  // no show of its own: it stays

    list->explodeFirework(explode("9"));
    ui::test::runUntilIdle();
    EXPECT_EQ(shows().size(), 1u);
    ui::test::advance(15000);
    // Coins are named and the 500 gold is not. The name and tier are still known although the
    // strip had already dropped this firework.
    EXPECT_EQ(awardTexts(), std::vector<std::string>{"恭喜您在阿强的黄金烟花中,获得20柯维币"});
    ASSERT_EQ(list->awardList.size(), 1u);
    EXPECT_EQ(list->awardList[0].uid, "404");
}

TEST_F(FireworkActivityTest, AnUnknownTierEndsAtOnceAndLeavesNothingOverTheList) {
    list->addFireworks(firebro("9", 42, 60));
    list->getFireworkAward(award("9", 0, 7));
    list->explodeFirework(explode("9"));
    // No clock time passes: a tier without an effect ends as soon as the queued work runs.
    ui::test::runUntilIdle();
    EXPECT_TRUE(shows().empty());
    // The text has no tier name although the award says pos 3, so the name comes from the
    // firework's own pos, 42.
    EXPECT_EQ(awardTexts(), std::vector<std::string>{"恭喜您在阿强的烟花中,获得7金币"});
}
