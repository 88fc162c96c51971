// The room chat list: rows inserted per line, trimmed 100 at a time, held back in full
// screen, following the end within 40 points, and the unread bubble.
#include <gtest/gtest.h>

#include "chat/KXBarrageView.h"
#include "platform/ui/Window.h"
#include "tests/chat/ChatViewsFixture.h"

namespace {

Json::Value chatPacket(int i) {
    // The number doubles as the line's text, so a test can tell by content which lines are left
    // after a trim.
    Json::Value p;
    p["cmdid"] = "chatmessage";
    p["content"] = std::to_string(i);
    p["fromname"] = "u";
    p["fromuid"] = 1;
    return p;
}

class KXBarrageViewTest : public ChatViewsTest {
protected:
    std::shared_ptr<KXBarrageView> list;
    ui::TableView& table() { return *list->chatTableView; }

    void SetUp() override {
        ChatViewsTest::SetUp();
        list = KXBarrageView::create({676, 150, 348, 618});
    }
    void add(int from, int to) {
        for (int i = from; i <= to; ++i) list->addMessage(chatPacket(i), UUMessage::TypeChat);
    }
    // Needs at least one line: back() on an empty list is undefined.
    std::string lastText() { return list->dataSource.back()->message->strContent; }
    double maxOffset() { return table().maxContentOffset().y; }
    void scrollTo(double y) { table().setContentOffset({0, y}); }
};

TEST_F(KXBarrageViewTest, LinesAreInsertedAtTheEndAndTrimmedAHundredAtATime) {
    EXPECT_RECT(table().frame(), 0, 0, 348, 558);
    add(1, 199);
    EXPECT_EQ(table().numberOfRows(0), 199);
    EXPECT_DOUBLE_EQ(table().contentOffset().y, maxOffset());  // following the end

    add(200, 200);
    ASSERT_EQ(list->dataSource.size(), 100u);
    EXPECT_EQ(table().numberOfRows(0), 100);
    EXPECT_EQ(list->dataSource.front()->message->strContent, "101");
    EXPECT_EQ(lastText(), "200");
    EXPECT_DOUBLE_EQ(table().rectForRow({0, 0}).height(), list->dataSource[0]->cellHeight);

    // The rows show their own lines.
    table().layoutIfNeeded();
    // The list stands at its end, so row 99 is on screen and has a cell after the layout. A cell
    // of another type would give null, and the assertion stops the test before it is used.
    auto cell = std::dynamic_pointer_cast<UUMessageCell>(table().cellForRow({0, 99}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->messageData(), list->dataSource[99]->message);
    EXPECT_RECT(cell->message->frame(), 12, 12, list->dataSource[99]->contentFrame.width(), 18);
    EXPECT_EQ(cell->message->attributedText()->string(), list->dataSource[99]->message->attrText.string());
}

// While refresh is stopped, lines go to dataSource alone and the table keeps its old row count.
// Turning refresh back on brings the two together and scrolls to the end.
TEST_F(KXBarrageViewTest, FullScreenCollectsLinesWithoutRows) {
    add(1, 10);
    list->setIsStopRefresh(true);
    add(11, 500);
    EXPECT_EQ(table().numberOfRows(0), 10);
    EXPECT_EQ(list->dataSource.size(), 500u);

    list->setIsStopRefresh(false);
    EXPECT_EQ(table().numberOfRows(0), 500);
    EXPECT_DOUBLE_EQ(table().contentOffset().y, maxOffset());
    add(501, 501);
    // The trim takes off just one hundred, even this far above the limit: 501 - 100 = 401.
    EXPECT_EQ(list->dataSource.size(), 401u);
    EXPECT_EQ(table().numberOfRows(0), 401);
    EXPECT_EQ(lastText(), "501");

    // A long full-screen session is bounded all the same.
    list->setIsStopRefresh(true);
    add(502, 3000);
    // Unbounded, the list would reach 401 + 2499 = 2900 lines. Whatever the trims drop, the newest
    // line has to stay.
    EXPECT_LT(list->dataSource.size(), KXBarrageView::kMaxStoppedLines);
    EXPECT_EQ(lastText(), "3000");
    table().layoutIfNeeded();  // rows the table still has beyond the lines stay empty
    list->setIsStopRefresh(false);
    EXPECT_EQ(table().numberOfRows(0), (int)list->dataSource.size());
}

TEST_F(KXBarrageViewTest, UnreadBubbleCountsLinesWhileScrolledAway) {
    add(1, 50);
    scrollTo(0);
    EXPECT_FALSE(list->isScrollBottom);
    // Leaving the end does not show the bubble by itself; it takes an unread line.
    EXPECT_TRUE(list->bubbleBtn->isHidden());

    add(51, 51);
    EXPECT_FALSE(list->bubbleBtn->isHidden());
    EXPECT_EQ(list->bubbleBtn->currentTitle(), "1");
    EXPECT_EQ(list->bubbleBtn->currentBackgroundImage()->name(), "bubble.png");
    EXPECT_DOUBLE_EQ(table().contentOffset().y, 0);  // the list stays where the viewer is
    add(52, 149);
    EXPECT_EQ(list->bubbleBtn->currentTitle(), "99");
    add(150, 150);
    EXPECT_EQ(list->msgCount, 100);
    EXPECT_EQ(list->bubbleBtn->currentTitle(), "");
    EXPECT_EQ(list->bubbleBtn->currentBackgroundImage()->name(), "phone_messageloadingbubble");

    // resetUI empties the list but leaves a showing bubble as it was.
    list->resetUI();
    EXPECT_TRUE(list->dataSource.empty());
    EXPECT_EQ(table().numberOfRows(0), 0);
    EXPECT_FALSE(list->bubbleBtn->isHidden());
    EXPECT_EQ(list->msgCount, 100);

    add(1, 40);
    ui::test::tap(list->bubbleBtn);
    EXPECT_TRUE(list->bubbleBtn->isHidden());
    EXPECT_EQ(list->msgCount, 0);
    EXPECT_TRUE(list->isScrollBottom);
    EXPECT_DOUBLE_EQ(table().contentOffset().y, maxOffset());
}

TEST_F(KXBarrageViewTest, ScrollingBackNearTheEndFollowsNewLinesAgain) {
    add(1, 50);
    scrollTo(0);
    add(51, 53);
    EXPECT_EQ(list->msgCount, 3);
    // Any further move away from the end starts the count again.
    scrollTo(10);
    EXPECT_EQ(list->msgCount, 0);
    EXPECT_EQ(list->bubbleBtn->currentTitle(), "3");

    // 39 points from the end is inside the 40-point band, so the list counts as being at its end
    // and the next line scrolls it. The 41 points tried below are just outside.
    scrollTo(maxOffset() - 39);
    EXPECT_TRUE(list->isScrollBottom);
    EXPECT_TRUE(list->bubbleBtn->isHidden());
    add(54, 54);
    EXPECT_DOUBLE_EQ(table().contentOffset().y, maxOffset());
    EXPECT_TRUE(list->bubbleBtn->isHidden());

    scrollTo(maxOffset() - 41);
    EXPECT_FALSE(list->isScrollBottom);
}

TEST_F(KXBarrageViewTest, HeaderColoursTheNickname) {
    list->updateHeader("Bob");
    const auto& text = *list->liveLabel->attributedText();
    EXPECT_EQ(text.string(), "欢迎来到Bob的直播间");
    ASSERT_EQ(text.runs().size(), 3u);
    EXPECT_EQ(text.runs()[0].text, "欢迎来到");
    EXPECT_EQ(text.runs()[1].text, "Bob");
    EXPECT_EQ(*text.runs()[1].color, ui::Color::rgb(0, 147, 246));
    EXPECT_EQ(*text.runs()[0].color, ui::Color::rgb(87, 87, 87));
    EXPECT_EQ(*text.runs()[2].color, ui::Color::rgb(87, 87, 87));
    EXPECT_EQ(*text.runs()[2].font, ui::Font::boldSystem(14));
    EXPECT_DOUBLE_EQ(list->liveLabel->center().y, 20);

    // The view reads the follow state from the chat client that the fixture installed. When it is
    // set, the next header update centres the label at 25 instead of 20.
    client->isFollowed = true;
    list->updateHeader("主播");
    // The label is asked again, because text refers to the string fetched before the second
    // update.
    EXPECT_EQ(list->liveLabel->attributedText()->runs()[1].text, "主播");
    EXPECT_DOUBLE_EQ(list->liveLabel->center().y, 25);
}

class LongTapRecorder : public UUMessageCellDelegate {
public:
    int taps = 0;
    void cellContentDidLongTap(UUMessageCell&) override { ++taps; }
};

TEST_F(KXBarrageViewTest, LongPressReachesTheDelegateOnlyForChatLinesWhenItBegins) {
    auto recorder = std::make_shared<LongTapRecorder>();
    // Each kind of line gets the same press, so the type alone decides whether the delegate is
    // called.
    struct Case {
        int64_t type;
        int taps;
    } cases[] = {{UUMessage::TypeChat, 1}, {UUMessage::TypeGift, 0}, {UUMessage::TypeWelcome, 0},
                 {UUMessage::TypeBlock, 0}, {UUMessage::TypeLogin, 0}};
    for (const auto& c : cases) {
        auto m = std::make_shared<UUMessage>();
        m->type = c.type;
        m->setWithDict(chatPacket(1));
        auto frame = std::make_shared<UUMessageFrame>();
        frame->setMessage(m);
        auto cell = UUMessageCell::create();
        cell->setFrame({0, 0, 348, frame->cellHeight});
        cell->delegate = recorder;
        cell->setMessageFrame(frame);
        // One recorder serves all the cases, so its count goes back to zero before each press.
        recorder->taps = 0;
        ui::test::longPress(cell.get(), 2.0);  // held long: still one call
        EXPECT_EQ(recorder->taps, c.taps) << c.type;
    }
}

}  // namespace
