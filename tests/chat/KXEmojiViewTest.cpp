// The emoji keyboard: pages per pack, the delete key, the mascot pack's tip page and unlock
// mask, pack switching by tap and by dragging, the send area for stickers, the name preview.
#include <gtest/gtest.h>

#include "app/ui/KXNotifications.h"
#include "chat/KXEmojiFile.h"
#include "chat/KXEmojiView.h"
#include "chat/KXRoomEmojiKeyBoard.h"
#include "platform/base/NotificationCenter.h"
#include "tests/chat/ChatInputFixture.h"
#include "tests/chat/ChatViewsFixture.h"
#include "tests/support/TempDir.h"

namespace {

class EmojiRecorder : public KXEmojiViewDelegate {
public:
    std::vector<std::string> emoji;
    int deletes = 0, sends = 0;
    std::vector<int64_t> goTypes;
    void emojiViewEmoji(const KXEmoji& e) override { emoji.push_back(e.emojiText); }
    void emojiViewDelete() override { ++deletes; }
    void emojiViewSend() override { ++sends; }
    void emojiGoType(int64_t t) override { goTypes.push_back(t); }
};

class KXEmojiViewTest : public ChatViewsTest {
protected:
    const double P = 0.34 * 1024;
    std::shared_ptr<EmojiRecorder> recorder = std::make_shared<EmojiRecorder>();
    std::shared_ptr<KXEmojiView> keyboard;

    void SetUp() override {
        ChatViewsTest::SetUp();
        keyboard = KXEmojiView::create(recorder);
    }
    KXEmojiPage& pack(size_t i) { return *keyboard->pageBts.at(i); }
    std::shared_ptr<KXEmojiPage> selected() { return keyboard->currentPageBt.lock(); }
    std::shared_ptr<KXEmojiButton> mascotCell(const std::string& code) {
        for (auto& c : keyboard->wnBts)
            if (c->emoji()->emojiCode == code) return c;
        return nullptr;
    }
    std::string imageOf(const std::shared_ptr<KXEmojiButton>& c) { return c->imageForState(ui::StateNormal)->name(); }
};

TEST_F(KXEmojiViewTest, PacksLieOnePageRunAfterAnotherWithTheDeleteKeyInTheLastCell) {
    EXPECT_RECT(keyboard->frame(), 0, 0, P, 205);
    keyboard->setFrame({10, 20, 1, 1});
    EXPECT_RECT(keyboard->frame(), 10, 20, P, 205);

    ASSERT_EQ(keyboard->pageBts.size(), 2u);
    EXPECT_RECT(pack(1).frame(), 40, 0, 40, 40);
    // 20 icons, 17 a page: two pages, each with its delete key in row 3, column 6.
    EXPECT_DOUBLE_EQ(pack(0).offsetEnd.x, 2 * P);
    ASSERT_EQ(keyboard->deleteBts.size(), 2u);
    const double h = 32 + (P - 24 - 6 * 32) / 5;
    EXPECT_RECT(keyboard->deleteBts[0]->frame(), 12 + 5 * h, 12 + 2 * 47, 32, 32);
    EXPECT_RECT(keyboard->deleteBts[1]->frame(), 12 + 5 * h + P, 12 + 2 * 47, 32, 32);
    EXPECT_EQ(keyboard->deleteBts[0]->imageForState(ui::StateNormal)->name(), "ic_em_del");
    ui::test::tap(keyboard->deleteBts[0]);
    EXPECT_EQ(recorder->deletes, 1);

    // Without a mask the mascot pack is one tip page; its 15 cells exist but are hidden.
    EXPECT_EQ(selected().get(), &pack(0));
    EXPECT_EQ(keyboard->pageControl->numberOfPages(), 2);
    EXPECT_DOUBLE_EQ(pack(1).offsetStart.x, 2 * P);
    EXPECT_DOUBLE_EQ(pack(1).offsetEnd.x, 3 * P);
    EXPECT_DOUBLE_EQ(keyboard->scrollView->contentSize().width, 3 * P);
    auto tip = pack(1).unlockView.lock();
    ASSERT_TRUE(tip);
    EXPECT_FALSE(tip->isHidden());
    EXPECT_RECT(tip->frame(), 2 * P, 0, P, 170);
    ASSERT_EQ(keyboard->wnBts.size(), 15u);
    for (auto& c : keyboard->wnBts) EXPECT_TRUE(c->isHidden());

    ui::test::tap(keyboard->bottomView->send);
    EXPECT_EQ(recorder->sends, 1);
}

TEST_F(KXEmojiViewTest, TheMaskDecidesTheMascotLookAndWhatATapSends) {
    // Tapping the locked pack: no dots, a disabled grey send button, pages at the tip page.
    ui::test::tap(&pack(1));
    EXPECT_EQ(selected().get(), &pack(1));
    EXPECT_EQ(keyboard->pageControl->numberOfPages(), 0);
    EXPECT_FALSE(keyboard->bottomView->send->isEnabled());
    EXPECT_EQ(keyboard->bottomView->send->backgroundColor(), ui::Color::rgb(181, 187, 190));
    EXPECT_DOUBLE_EQ(keyboard->scrollView->contentOffset().x, 2 * P);

    keyboard->setWnUnlockCode(0x5);
    EXPECT_TRUE(pack(1).unlockView.lock()->isHidden());
    EXPECT_DOUBLE_EQ(keyboard->scrollView->contentSize().width, 4 * P);
    EXPECT_FALSE(pack(1).emojiM->isLocked);
    EXPECT_EQ(imageOf(mascotCell("1")), "emoji_wn_01_unlock");
    EXPECT_EQ(imageOf(mascotCell("2")), "emoji_wn_02");
    EXPECT_EQ(imageOf(mascotCell("4")), "emoji_wn_03_unlock");
    ui::test::tap(mascotCell("2"));
    EXPECT_TRUE(recorder->emoji.empty());
    EXPECT_EQ(recorder->goTypes, std::vector<int64_t>{1});
    ui::test::tap(mascotCell("4"));
    EXPECT_EQ(recorder->emoji, std::vector<std::string>{"[维娘加油]"});

    // The pack's page count and send button follow at the next pack change.
    ui::test::tap(&pack(0));
    ui::test::tap(&pack(1));
    EXPECT_EQ(keyboard->pageControl->numberOfPages(), 2);
    EXPECT_TRUE(keyboard->bottomView->send->isEnabled());
    EXPECT_EQ(keyboard->bottomView->send->backgroundColor(), ui::Color::rgb(0, 159, 249));

    keyboard->setWnUnlockCode(0);
    EXPECT_FALSE(pack(1).unlockView.lock()->isHidden());
    EXPECT_DOUBLE_EQ(keyboard->scrollView->contentSize().width, 3 * P);
    EXPECT_TRUE(pack(1).emojiM->isLocked);
    for (auto& c : keyboard->wnBts) EXPECT_TRUE(c->isHidden());
}

TEST_F(KXEmojiViewTest, AChatLoginReReadsTheMaskFromTheChatClient) {
    client->girlEmoPermission = 0x7FFF;
    base::NotificationCenter::defaultCenter().post(KX_NOTIFICATION_PLAYER_LOGIN_CHAT);
    EXPECT_EQ(keyboard->wnUnlockCode(), 0x7FFF);
    for (auto& c : keyboard->wnBts) {
        EXPECT_FALSE(c->isHidden());
        EXPECT_EQ(imageOf(c), c->emoji()->emojiImage + "_unlock");
    }
    // A keyboard made after the login starts unlocked.
    EXPECT_EQ(KXEmojiView::create(recorder)->wnUnlockCode(), 0x7FFF);
}

TEST_F(KXEmojiViewTest, PackTapsJumpToThePackButTheSelectedPackStaysPut) {
    keyboard->setWnUnlockCode(0x7FFF);
    ui::test::tap(&pack(1));
    EXPECT_DOUBLE_EQ(keyboard->scrollView->contentOffset().x, 2 * P);
    keyboard->scrollView->setContentOffset({3 * P, 0});
    ui::test::tap(&pack(1));
    EXPECT_DOUBLE_EQ(keyboard->scrollView->contentOffset().x, 3 * P);
    EXPECT_EQ(pack(1).backgroundColor(), ui::Color::rgb(242, 245, 248));
    EXPECT_EQ(pack(0).backgroundColor(), ui::Color::clear());
}

TEST_F(KXEmojiViewTest, DraggingNearANeighbourSelectsItWithoutMovingThePages) {
    keyboard->setWnUnlockCode(0x7FFF);
    ui::ScrollView& sv = *keyboard->scrollView;
    struct Step {
        double x;
        size_t selected;
        int page;
    } steps[] = {
        {P, 0, 1},               // the icon pack's second page
        {2 * P - 11, 0, 1},      // 11 points before the mascot pack: not yet (dots stop at the last)
        {2 * P - 9, 1, 0},       // within 10: the mascot pack
        {2 * P + 20, 1, 0},
        {P + 12, 1, 0},          // back, 12 points past the icon pack's last page: not yet
        {P + 8, 0, 1},           // within 10 of it: the icon pack again
    };
    for (const auto& s : steps) {
        sv.setContentOffset({s.x, 0});
        keyboard->scrollViewDidDragging(sv);
        EXPECT_EQ(selected().get(), &pack(s.selected)) << s.x;
        EXPECT_DOUBLE_EQ(sv.contentOffset().x, s.x) << s.x;
        EXPECT_EQ(keyboard->pageControl->currentPage(), s.page) << s.x;
        EXPECT_FALSE(keyboard->fromScroll);
    }
}

TEST_F(KXEmojiViewTest, ARealDragReachesTheScrollTracking) {
    keyboard->setWnUnlockCode(0x7FFF);
    keyboard->scrollView->setContentOffset({P, 0});
    keyboard->priopPointX = P;
    // Dragging the second icon page left by almost a page brings the mascot pack's start near.
    ui::test::pan(keyboard->scrollView, {P + 340, 80}, {P + 5, 80}, 20);
    ui::test::advance(1000);
    EXPECT_EQ(selected().get(), &pack(1));
}

TEST_F(KXEmojiViewTest, TheStickerPackSlidesTheSendAreaOut) {
    testsupport::TempDir dir(false);
    writePacks(dir.path(), {{"Icons", 0, {"-1", "-1"}}, {"Mascot", 1, {"1", "2"}}, {"Stickers", 2, {"0", "0", "0"}}});
    KXEmojiFile registry(dir.path());
    auto kb = KXEmojiView::create(recorder, registry);
    ASSERT_EQ(kb->pageBts.size(), 3u);
    EXPECT_DOUBLE_EQ(kb->pageBts[2]->offsetStart.x, 2 * P);  // one icon page, one tip page
    auto area = kb->bottomView->sendArea;
    EXPECT_RECT(area->frame(), P - 60, 0, 60, 40);
    EXPECT_DOUBLE_EQ(kb->bottomView->scrollView->contentSize().width, P + 1);  // 120 + 60 is narrower

    ui::test::tap(kb->pageBts[2]);
    ui::test::advance(600);
    EXPECT_RECT(area->frame(), P, 0, 60, 40);
    EXPECT_TRUE(kb->bottomView->send->isEnabled());
    ui::test::tap(kb->pageBts[0]);
    ui::test::advance(600);
    EXPECT_RECT(area->frame(), P - 60, 0, 60, 40);
}

TEST_F(KXEmojiViewTest, ALongPressShowsTheNameOnceAndItGoesAway) {
    auto host = ui::View::create({0, 0, 400, 700});
    auto holder = KXRoomEmojiKeyBoard::create({0, 60, 348, 205}, recorder);
    host->addSubview(holder);
    auto cell = std::dynamic_pointer_cast<KXEmojiButton>(holder->emojiView->scrollView->subviews().front());
    ASSERT_TRUE(cell && cell->emoji());
    auto names = [&] {
        int n = 0;
        for (auto& v : host->subviews()) n += v->identifier() == "emojiName";
        return n;
    };
    // Held on past the press duration: one label, and letting go leaves it to its animation.
    ui::test::longPress(cell.get(), 0.9);
    EXPECT_EQ(names(), 1);
    auto label = std::dynamic_pointer_cast<ui::Label>(host->viewWithIdentifier("emojiName"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "微笑");
    EXPECT_RECT(label->frame(), (348 - 80) / 2.0, -40, 80, 40);
    EXPECT_TRUE(recorder->emoji.empty());  // a long press is not a tap
    EXPECT_NEAR(label->presentationAlpha(), 1, 1e-9);  // shown, waiting to fade
    ui::test::advance(900);
    EXPECT_EQ(names(), 0);
}

}  // namespace
