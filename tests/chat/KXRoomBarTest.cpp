// The room chat bar: who may chat, the three positions (rest, above the keyboard, raised for
// the emoji keyboard), emoji insert and backspace, sending through the chat client to the
// stand-in chat server, the gift button's delay; and the full-screen chat bar.
#include <gtest/gtest.h>

#include "chat/KXEmojiFile.h"
#include "chat/KXFullChatBar.h"
#include "chat/KXRoomBar.h"
#include "platform/ui/Keyboard.h"
#include "tests/chat/ChatInputFixture.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace {

class GiftRecorder : public KXRoomBarDelegate {
public:
    int opens = 0;
    void barGiftBtnClicked() override { ++opens; }
};

class KXRoomBarTest : public ChatInputTest {
protected:
    // As the room page places it: the last 60 points of a 618-point chat panel at y 150.
    static constexpr double kStartY = 558;
    std::shared_ptr<KXRoomBar> bar;
    std::shared_ptr<ui::View> overlay = ui::View::create({0, 0, 348, 618});
    std::shared_ptr<GiftRecorder> gifts = std::make_shared<GiftRecorder>();

    void SetUp() override {
        ChatInputTest::SetUp();
        bar = KXRoomBar::create({0, kStartY, 348, 265});
        bar->delegate = gifts;
        overlay->setHidden(true);
        bar->setGestureView(overlay);
        bar->layoutIfNeeded();
    }
    ui::TextField& field() { return *bar->chatTF.lock(); }
    ui::Button& emojiButton() { return *bar->emojiBtn.lock(); }
    ui::Button& giftButton() { return *bar->giftBtn.lock(); }
    double top() { return bar->frame().y(); }
    void settle() { ui::test::advance(3000); }
};

TEST_F(KXRoomBarTest, TheRowIsLaidOutByConstraints) {
    EXPECT_DOUBLE_EQ(bar->endY, kStartY - 205);
    EXPECT_RECT(bar->row.lock()->frame(), 0, 0, 348, 60);
    EXPECT_RECT(emojiButton().frame(), 10, 8, 44, 44);
    EXPECT_RECT(giftButton().frame(), 348 - 10 - 44, 8, 44, 44);
    EXPECT_RECT(field().frame(), 59, 10, 348 - 54 - 54 - 10, 40);
    EXPECT_RECT(bar->emojiKb.lock()->frame(), 0, 60, 348, 205);
    EXPECT_EQ(field().layer().borderColor, ui::Color::rgb(0, 159, 249));
}

TEST_F(KXRoomBarTest, OnlySignedInViewersWithABoundPhoneMayChat) {
    struct Case {
        bool signedIn;
        std::string mobile;
        std::vector<std::string> posted;
        int giftOpens;
    } cases[] = {
        {false, "13800000000", {KX_NOTIFICATION_USER_NEED_LOGIN}, 0},
        {true, "", {KX_NOTI_PLAYER_NEED_BINDMOBILE}, 1},
        {true, "   ", {KX_NOTI_PLAYER_NEED_BINDMOBILE}, 1},
        {true, "13800000000", {}, 1},
    };
    for (const auto& c : cases) {
        signedIn = c.signedIn;
        mobile = c.mobile;
        const bool mayChat = c.posted.empty();

        posted.clear();
        ui::test::tap(&field());
        EXPECT_EQ(posted, c.posted) << c.mobile;
        EXPECT_EQ(field().isFirstResponder(), mayChat);
        EXPECT_EQ(ui::Keyboard::shared().isVisible(), mayChat);
        field().resignFirstResponder();
        settle();

        posted.clear();
        ui::test::tap(&emojiButton());
        EXPECT_EQ(posted, c.posted);
        EXPECT_EQ(bar->isEmoji_show, mayChat);
        bar->hideWithAnimation();
        settle();

        // The gift panel needs a sign-in, not a phone.
        posted.clear();
        gifts->opens = 0;
        ui::test::tap(&giftButton());
        EXPECT_EQ(gifts->opens, c.giftOpens) << c.mobile;
        EXPECT_EQ(posted.size(), c.signedIn ? 0u : 1u);
    }
}

TEST_F(KXRoomBarTest, TheBarRidesAboveTheKeyboardWithItsDurationAndSubstitutesAZeroHeight) {
    ui::Keyboard::shared().duration = 0.4;
    ui::test::tap(&field());
    EXPECT_TRUE(bar->isKB_show);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_DOUBLE_EQ(top(), 768 - 150 - 352 - 60);
    ui::test::advance(300);
    EXPECT_GT(bar->presentationFrame().y(), top() + 1);  // still on its way
    ui::test::advance(150);
    EXPECT_DOUBLE_EQ(bar->presentationFrame().y(), top());

    // The overlay's tap closes the keyboard and the bar returns to rest.
    bar->barHandle()();
    EXPECT_FALSE(bar->isKB_show);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_DOUBLE_EQ(top(), kStartY);

    ui::Keyboard::shared().height = 0;
    ui::test::advance(500);
    ui::test::tap(&field());
    EXPECT_DOUBLE_EQ(top(), 768 - 150 - 426 - 60);
}

TEST_F(KXRoomBarTest, EmojiKeyboardAndSystemKeyboardTakeTurns) {
    ui::test::tap(&emojiButton());  // rest -> emoji raised
    settle();
    EXPECT_TRUE(bar->isEmoji_show);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_NEAR(top(), kStartY - 205, 0.5);

    ui::test::tap(&emojiButton());  // emoji raised -> above keyboard; the flag stays
    settle();
    EXPECT_TRUE(field().isFirstResponder());
    EXPECT_TRUE(bar->isKB_show);
    EXPECT_TRUE(bar->isEmoji_show);
    EXPECT_DOUBLE_EQ(top(), 768 - 150 - 352 - 60);

    ui::test::tap(&emojiButton());  // above keyboard -> emoji raised, button selected
    settle();
    EXPECT_TRUE(emojiButton().isSelected());
    EXPECT_FALSE(field().isFirstResponder());
    EXPECT_FALSE(bar->isKB_show);
    EXPECT_NEAR(top(), kStartY - 205, 0.5);

    ui::test::tap(&field());  // the field unmarks the emoji button
    EXPECT_FALSE(emojiButton().isSelected());
    settle();
    bar->barHandle()();  // keyboard closes without a send: the emoji flag stays set
    settle();
    EXPECT_TRUE(bar->isEmoji_show);
    EXPECT_DOUBLE_EQ(top(), kStartY);
    bar->barHandle()();  // nothing up now: the overlay tap lowers the emoji keyboard
    settle();
    EXPECT_FALSE(bar->isEmoji_show);
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_NEAR(top(), kStartY, 0.5);
}

TEST_F(KXRoomBarTest, EmojiInsertAndBackspace) {
    auto smile = KXEmojiFile::sharedKXEmojiFile().getEmojiByText("[微笑]");
    ASSERT_TRUE(smile);
    bar->emojiViewEmoji(*smile);
    bar->emojiViewEmoji(*smile);
    KXEmoji noCode = *smile;
    noCode.emojiCode = "";
    bar->emojiViewEmoji(noCode);
    EXPECT_EQ(field().text(), "[微笑][微笑]");

    struct Case {
        std::string before, after;
    } cases[] = {
        {"abc[微笑]", "abc"},        // a held emoji goes whole
        {"[微笑][微笑]", "[微笑]"},
        {"[微笑]", ""},
        {"x[未知名]", "x[未知名"},   // a name the registry does not hold
        {"a[微笑]b]", "a[微笑]b"},   // "]" closing no emoji text
        {"[a]", "[a"},               // three units: one goes
        {"ab😀", "ab"},              // a whole character, not half of it
        {"", ""},
    };
    for (const auto& c : cases) {
        field().setText(c.before);
        bar->emojiViewDelete();
        EXPECT_EQ(field().text(), c.after) << c.before;
    }
}

TEST_F(KXRoomBarTest, LinesReachTheChatServerWithTheirEmojiMask) {
    connectChat();
    world.tool->girlEmoPermission = 0x7FFF;
    ui::test::tap(&field());
    field().insertText("hello[维娘卖萌]");
    field().pressReturn();
    ASSERT_TRUE(waitReceived("chatmessage", 1));
    Json::Value line = received("chatmessage")[0];
    EXPECT_EQ(line["content"].asString(), "hello[维娘卖萌]");
    EXPECT_EQ(line["useemot"].asString(), "1#1;");
    EXPECT_EQ(line["toid"].asInt(), 0);
    EXPECT_FALSE(line.isMember("hot"));
    EXPECT_EQ(field().text(), "");
    EXPECT_FALSE(field().isFirstResponder());
    EXPECT_DOUBLE_EQ(top(), kStartY);

    // Return on an empty field sends nothing and closes the keyboard.
    ui::test::tap(&field());
    field().pressReturn();
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
    // The emoji keyboard's send: nothing for an empty field, the line otherwise.
    bar->showWithAnimation();
    bar->emojiViewSend();
    EXPECT_TRUE(bar->isEmoji_show);
    field().setText("second");
    bar->emojiViewSend();
    EXPECT_FALSE(bar->isEmoji_show);
    EXPECT_EQ(field().text(), "");
    ASSERT_TRUE(waitReceived("chatmessage", 2));
    EXPECT_EQ(received("chatmessage")[1]["content"].asString(), "second");
    EXPECT_EQ(received("chatmessage").size(), 2u);
}

TEST_F(KXRoomBarTest, WithoutTheChatServerTheLineIsRefusedAndTheFieldEmptied) {
    ui::test::tap(&field());
    field().insertText("lost");
    field().pressReturn();
    EXPECT_EQ(lastAlertMessage(), "还没有连接到弹幕服务器");
    EXPECT_EQ(field().text(), "");
    EXPECT_TRUE(received("chatmessage").empty());
}

TEST_F(KXRoomBarTest, TheGiftButtonLowersTheBarFirstAndOpensHalfASecondLater) {
    ui::test::tap(&giftButton());  // from rest: at once
    EXPECT_EQ(gifts->opens, 1);

    ui::test::tap(&emojiButton());
    settle();
    ui::test::tap(&giftButton());
    EXPECT_FALSE(bar->isEmoji_show);
    ui::test::advance(499);
    EXPECT_EQ(gifts->opens, 1);
    ui::test::advance(2);
    EXPECT_EQ(gifts->opens, 2);
    settle();
    EXPECT_NEAR(top(), kStartY, 0.5);

    ui::test::tap(&field());
    ui::test::tap(&giftButton());
    EXPECT_FALSE(ui::Keyboard::shared().isVisible());
    EXPECT_DOUBLE_EQ(top(), kStartY);
    EXPECT_EQ(gifts->opens, 2);
    ui::test::advance(501);
    EXPECT_EQ(gifts->opens, 3);
}

class KXFullChatBarTest : public UiTest {};

TEST_F(KXFullChatBarTest, ShownAboveTheKeyboardWhileEditedAndReturnHandsTheTextOver) {
    std::vector<std::string> sent;
    auto bar = KXFullChatBar::initWithFrameSendMsgHanle({0, 708, 1024, 60},
                                                        [&](const std::string& t) { sent.push_back(t); });
    bar->layoutIfNeeded();
    auto field = bar->chatTF.lock();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_DOUBLE_EQ(bar->startY, 708);
    EXPECT_RECT(field->frame(), 5, 10, 1014, 40);
    EXPECT_EQ(field->placeholder, "加入弹幕大军");

    field->becomeFirstResponder();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_DOUBLE_EQ(bar->frame().y(), 768 - 352 - 60);
    field->insertText("666");
    field->pressReturn();
    EXPECT_EQ(sent, std::vector<std::string>{"666"});
    EXPECT_EQ(field->text(), "");
    EXPECT_TRUE(field->isFirstResponder());  // the owner closes the keyboard

    field->resignFirstResponder();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_DOUBLE_EQ(bar->frame().y(), 708);

    // Without a block the field is still emptied.
    auto bare = KXFullChatBar::initWithFrameSendMsgHanle({0, 708, 1024, 60}, nullptr);
    auto bareField = bare->chatTF.lock();
    bareField->setText("x");
    bareField->pressReturn();
    EXPECT_EQ(bareField->text(), "");
}

}  // namespace
