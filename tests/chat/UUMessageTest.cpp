// Chat-list lines: the runs each kind of packet gives (badges, names, colours, emoji, gift
// wording) and the row geometry. Emoji come from the app's own emoji resources.
#include <gtest/gtest.h>

#include "app/ui/KXSafe.h"
#include "chat/UUMessageFrame.h"
#include "tests/chat/ChatViewsFixture.h"
#include "tests/support/JsonText.h"

namespace {

const ui::Color kWhite = ui::Color::whiteColor();
const ui::Color kBlack = ui::Color::black();
const ui::Color kGold = ui::Color::rgb(212, 148, 20);
const ui::Color kOrange = ui::Color::rgb(254, 67, 0);
const ui::Color kGrey = ui::Color::rgb(153, 153, 153);

using testsupport::jsonText;

// Takes a packet the whole way: JSON text to message, then message to measured row. The type is
// set before the packet is read, and the frame gets the message last, when its content is
// complete. The message stays reachable through the returned frame after the local pointer is
// gone.
UUMessageFrame line(int64_t type, const std::string& packet) {
    auto m = std::make_shared<UUMessage>();
    m->type = type;
    m->setWithDict(jsonText(packet));
    UUMessageFrame f;
    f.setMessage(m);
    return f;
}

class UUMessageTest : public ChatViewsTest {};

// Neighbouring text runs of one colour and font read as one run.
TEST_F(UUMessageTest, ChatLineRuns) {
    // `runs` is the whole expected line in order, so an extra spacer or a missing badge fails as
    // surely as wrong text. `name` only labels a failure.
    struct Case {
        const char* name;
        const char* packet;
        std::vector<RunView> runs;
    } cases[] = {
        {"badges, medal, VIP and an emoji",
         R"({"content":"hi [微笑]","fromname":"Bob","fromuid":7,"permission":10,"slevel":7,"pos":2,"stype":0,
             "level":7,"vlevel":1})",
         {pic("ic_level_by_04.png"), txt(" ", kWhite), pic("ic_admin_room.png"), txt(" ", kWhite),
          pic("ic_medal_07.png"), txt(" ", kWhite), txt("Bob", kGold), pic("ic_vip.png"), txt(" : hi ", kGold), pic("emoji_icon_01_gif"), txt(" ", kGold)}},
        {"an unknown name stays text with its brackets",
         R"({"content":"a[nope]b","fromname":"Ann","fromuid":8,"permission":0})",
         {txt("Ann : ", ui::Color::rgb(144, 160, 164)), txt("a[nope]b ", ui::Color::rgb(28, 28, 28))}},
        {"a permission without a badge still gets its spacer; no colour reads black",
         R"({"content":"x","fromname":"C","fromuid":9,"permission":2})",
         {txt(" ", kWhite), txt("C : x ", kBlack)}},
        {"the viewer's own line", R"({"content":"me","fromname":"Me","fromuid":42,"permission":0})",
         {txt("Me : me ", ui::Color::rgb(57, 89, 227))}},
        {"a blank inside brackets is no emoji", R"({"content":"[微 笑]","fromname":"D","fromuid":1,"permission":5})",
         {txt(" ", kWhite), txt("D : [微 笑] ", ui::Color::rgb(13, 162, 245))}},
    };
    // The viewer's id is text while packets carry a number. Only the case with fromuid 42 matches
    // it and gets the viewer's own colour; the ids 7, 8, 9 and 1 take their colour from the
    // permission.
    client->userUid = "42";
    for (const auto& c : cases) {
        auto f = line(UUMessage::TypeChat, c.packet);
        EXPECT_EQ(runsOf(*f.message), c.runs) << c.name;
        EXPECT_EQ(f.message->from, 1) << c.name;
    }
    auto f = line(UUMessage::TypeChat, cases[0].packet);
    // The stored content keeps the emoji code as typed; only the runs turn it into a picture.
    EXPECT_EQ(f.message->strContent, "hi [微笑]");
    EXPECT_EQ(f.message->fromName, "Bob");
    // Level badge, admin badge, medal, VIP and emoji, in line order. The spacers between them are
    // text and take no index. The assertion also guards the indexing below.
    ASSERT_EQ(f.message->attachments.size(), 5u);
    EXPECT_EQ(f.message->attachments[0].size, (ui::Size{55, 18}));
    EXPECT_EQ(f.message->attachments[1].size, (ui::Size{43, 18}));
    EXPECT_EQ(f.message->attachments[2].caption, "粉丝");
    EXPECT_EQ(f.message->attachments[2].captionColor, kWhite);
    EXPECT_EQ(f.message->attachments[4].size, (ui::Size{24, 24}));
}

// `useemot` holds pack#mask entries, each closed by a semicolon. The mascot pack is 1 and this
// emoji needs the bit worth 2: mask 6 contains it (6 & 2 = 2), mask 1 does not (1 & 2 = 0), and
// 2#2 grants it in another pack. Permission 40, as number or text, draws it even with mask 0,
// while 30 does not. An empty or null mask grants nothing.
TEST_F(UUMessageTest, LockedEmojiAreDrawnOnlyWithTheSendersMaskBit) {
    // [维娘比心] has code 2 in the mascot pack; [微笑] is free (-1).
    struct Case {
        const char* extra;
        bool drawn;
    } cases[] = {
        {R"("useemot":"1#2;")", true},          {R"("useemot":"1#6;2#0;")", true},
        {R"("useemot":"1#1;")", false},         {R"("useemot":"2#2;")", false},
        {R"("permission":40)", true},           {R"("permission":"40","useemot":"1#0;")", true},
        {R"("permission":30,"useemot":"")", false}, {R"("useemot":null)", false},
    };
    for (const auto& c : cases) {
        // `extra` is spliced in as the last fields of the object, so it may hold one field or two
        // but must not end in a comma.
        auto f = line(UUMessage::TypeChat, std::string(R"({"content":"[维娘比心][微笑]","fromname":"E","fromuid":1,)") +
                                               c.extra + "}");
        auto runs = runsOf(*f.message);
        // Looks for the one picture rather than comparing whole lines, because permission also
        // changes badges and colours.
        bool drawn = std::find(runs.begin(), runs.end(), pic("emoji_wn_02_gif")) != runs.end();
        EXPECT_EQ(drawn, c.drawn) << c.extra;
        // The free emoji must appear in each case, which shows that a missing locked one was held
        // back and not lost with the rest of the content.
        EXPECT_NE(std::find(runs.begin(), runs.end(), pic("emoji_icon_01_gif")), runs.end()) << c.extra;
        if (!c.drawn) {
            EXPECT_NE(f.message->attrText.string().find("[维娘比心]"), std::string::npos) << c.extra;
        }
    }
}

// `action` picks the wording. With it, count and classifier stand in the text before the picture
// (给主播送出3朵); without it, or when it is null, the picture is followed by X and the count, and the
// classifier is dropped. `show` 1 adds the spacer, the other name colour and the permission badge;
// with 0, permission 30 gives no badge. Type 2 puts 通过发送弹幕 in front. Numbers may come as text, and
// a count of "x" reads as 0.
TEST_F(UUMessageTest, GiftWording) {
    const ui::Color nameShown = ui::Color::rgb(74, 63, 230);
    const ui::Color count = ui::Color::rgb(70, 177, 245);
    const ui::Color blue = ui::Color::rgb(0, 0, 255);
    struct Case {
        const char* data;
        std::vector<RunView> runs;
    } cases[] = {
        {R"({"nickname":"A","show":1,"classifier":"","count":3,"icon":"http://cdn/flower.png"})",
         {txt("A", nameShown), txt(" ", kWhite), txt("送给主播", kBlack), pic("http://cdn/flower.png"), txt("X3", count)}},
        {R"({"nickname":"A","show":1,"classifier":"朵","action":"送出","count":"3","icon":"gift.png","permission":30})",
         {pic("ic_anchor.png"), txt(" ", kWhite), txt("A", nameShown), txt(" ", kWhite), txt("给主播送出3朵", kBlack), pic("gift.png")}},
        {R"({"nickname":"A","show":0,"classifier":"","action":"送出","count":3,"icon":"gift.png"})",
         {txt("A", blue), txt("给主播送出3", kBlack), pic("gift.png")}},
        {R"({"nickname":"A","show":0,"classifier":"朵","count":3,"icon":"gift.png","permission":30})",
         {txt("A", blue), txt("送给主播", kBlack), pic("gift.png"), txt("X3", count)}},
        {R"({"nickname":"B","type":2,"action":"送","count":1,"classifier":"个","icon":"g.png"})",
         {txt("B", blue), txt("通过发送弹幕给主播送1个", kBlack), pic("g.png")}},
        {R"({"nickname":"B","type":"2","count":"x","icon":"g.png"})",
         {txt("B", blue), txt("通过发送弹幕送给主播", kBlack), pic("g.png"), txt("X0", count)}},
        {R"({"nickname":"C","show":0,"action":null,"count":2,"icon":"g.png"})",
         {txt("C", blue), txt("送给主播", kBlack), pic("g.png"), txt("X2", count)}},
    };
    for (const auto& c : cases) {
        auto f = line(UUMessage::TypeGift, std::string(R"({"cmdid":"Gift.Use","data":)") + c.data + "}");
        EXPECT_EQ(runsOf(*f.message), c.runs) << c.data;
    }
    // A packet without data still gives a line.
    EXPECT_EQ(runsOf(*line(UUMessage::TypeGift, "{}").message),
              (std::vector<RunView>{txt("送给主播", kBlack), txt("X0", count)}));
}

TEST_F(UUMessageTest, WelcomeMuteAndLoginLines) {
    // These two names appear only in the login line, which is built from the client and ignores
    // what its packet holds.
    client->userNickName = "小明";
    client->anchorNickName = "主播甲";
    // In a welcome, fansname wins over vname, which is used when the first is absent; the chosen
    // name also becomes fromName. In a mute line, action 1 ends in 禁言, 0 in 解除禁言, and 2 leaves the
    // ending off. Types 3 and 9 give no runs even with content.
    struct Case {
        int64_t type;
        const char* packet;
        std::vector<RunView> runs;
        const char* fromName;
    } cases[] = {
        {UUMessage::TypeWelcome, R"({"data":{"fansname":"铁粉","vname":"贵族","permission":20,"fanslevel":3,"vlevel":1}})",
         {txt("欢迎 ", kBlack), pic("ic_admin_room.png"), txt(" ", kWhite), pic("ic_medal_03.png"), txt(" ", kWhite),
          txt("铁粉", kOrange), pic("ic_vip.png"), txt(" 进入直播间", kBlack)},
         "铁粉"},
        {UUMessage::TypeWelcome, R"({"data":{"vname":"贵族"}})",
         {txt("欢迎 ", kBlack), txt("贵族", kOrange), txt(" 进入直播间", kBlack)}, "贵族"},
        {UUMessage::TypeBlock, R"({"blockname":"X","operatename":"Y","action":1})",
         {txt("X", ui::Color::red()), txt("已被", kGrey), txt("Y", ui::Color::red()), txt("禁言", kGrey)}, ""},
        {UUMessage::TypeBlock, R"({"blockname":"X","operatename":"Y","action":"0"})",
         {txt("X", ui::Color::red()), txt("已被", kGrey), txt("Y", ui::Color::red()), txt("解除禁言", kGrey)}, ""},
        {UUMessage::TypeBlock, R"({"blockname":"X","operatename":"Y","action":2})",
         {txt("X", ui::Color::red()), txt("已被", kGrey), txt("Y", ui::Color::red())}, ""},
        {UUMessage::TypeLogin, R"({"anything":1})", {txt("亲爱的小明, 欢迎来到主播甲的直播间", ui::Color::red())}, ""},
        {3, R"({"content":"x"})", {}, ""},
        {9, R"({"content":"x"})", {}, ""},
    };
    for (const auto& c : cases) {
        auto f = line(c.type, c.packet);
        EXPECT_EQ(runsOf(*f.message), c.runs) << c.packet;
        EXPECT_EQ(f.message->fromName, c.fromName) << c.packet;
    }
    auto welcome = line(UUMessage::TypeWelcome, cases[0].packet);
    // The admin badge is 48 wide in a welcome, against 43 in a chat line.
    EXPECT_EQ(welcome.message->attachments[0].size, (ui::Size{48, 18}));
    // The medal caption is grey here but white in chat lines.
    EXPECT_EQ(welcome.message->attachments[1].captionColor, ui::Color::rgb(102, 102, 102));
}

TEST_F(UUMessageTest, RowGeometry) {
    // 0.33 x 1024 - 4 = 333.92 -> 333 in landscape; min(253.44, 1024) - 4 -> 249 in portrait.
    EXPECT_EQ(UUMessage::textWidth(), 333);
    ui::Screen::main().setBounds({0, 0, 768, 1024});
    EXPECT_EQ(UUMessage::textWidth(), 249);
    // Back to landscape, since the wrapping check below expects the 333 limit.
    ui::Screen::main().setBounds({0, 0, 1024, 768});

    auto none = line(3, "{}");
    EXPECT_EQ(none.message->textLayout, nullptr);
    // Without any text the row still has the height of one line: 12 above, 18 of content and 12
    // below.
    EXPECT_DOUBLE_EQ(none.cellHeight, 42);
    EXPECT_RECT(none.contentFrame, 12, 12, 0, 18);

    auto one = line(UUMessage::TypeBlock, R"({"blockname":"X","operatename":"Y","action":1})");
    ASSERT_NE(one.message->textLayout, nullptr);
    EXPECT_EQ(one.message->textLayout->lines.size(), 1u);
    EXPECT_DOUBLE_EQ(one.cellHeight, 42);  // a 14.4-point line is raised to 18
    EXPECT_RECT(one.contentFrame, 12, 12, one.message->textLayout->size.width, 18);
    // The cell spans the text plus 12 on each side, hence width + 24.
    EXPECT_RECT(one.cellFrame, 0, 0, one.message->textLayout->size.width + 24, 42);

    // A long line wraps within the text width and its row grows with it.
    std::string content(300, 'w');
    // Blanks at 5, 11, 17 and so on cut the text into words of five letters, giving the layout
    // places to break.
    for (size_t i = 5; i < content.size(); i += 6) content[i] = ' ';
    auto tall = line(UUMessage::TypeChat, R"({"content":")" + content + R"(","fromname":"F","fromuid":1})");
    // More than one line is required first, or the height check below would not exercise wrapping.
    ASSERT_GT(tall.message->textLayout->lines.size(), 1u);
    EXPECT_LE(tall.message->textLayout->size.width, 333);
    EXPECT_DOUBLE_EQ(tall.cellHeight, tall.message->textLayout->size.height + 24);
}

// Size goes by characters, not bytes: three give 11 points, four give 10, while five return to 12.
// An empty title is replaced by 粉丝, shown at 12.
TEST_F(UUMessageTest, FansCaptionSizeFollowsItsLength) {
    struct Case {
        const char* title;
        const char* shown;
        double points;
    } cases[] = {{"", "粉丝", 12}, {"铁粉团", "铁粉团", 11}, {"超级铁粉", "超级铁粉", 10}, {"五个字的名", "五个字的名", 12}};
    for (const auto& c : cases) {
        std::string title = c.title;
        // Installed before the line is built, because the caption is fixed then. The title is
        // captured by value, so the provider does not depend on a local that ends with this pass
        // of the loop.
        KXUserLevelTool::setFansTitleProvider([title] { return title; });
        auto f = line(UUMessage::TypeChat, R"({"content":"x","fromname":"G","fromuid":1,"level":8})");
        // The packet has a fan level but no permission, room level or VIP field, so the medal is
        // the only attachment and sits at index 0. Level 8 picks image 08.
        ASSERT_EQ(f.message->attachments.size(), 1u) << c.title;
        EXPECT_EQ(f.message->attachments[0].image, "ic_medal_08.png");
        EXPECT_EQ(f.message->attachments[0].caption, c.shown);
        EXPECT_EQ(f.message->attachments[0].captionFontSize, c.points) << c.title;
        EXPECT_EQ(f.message->attachments[0].captionColor, kWhite);
    }
}

}  // namespace
