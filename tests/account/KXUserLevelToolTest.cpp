/*
 * Checks the static lookups that turn levels, permissions and chat packets into badge names,
 * colours and a fans title. The tests are mostly tables of inputs with expected results, and
 * colours are compared as hex text so that a missing colour fits in the same table as real ones.
 * Two static providers feed the lookups: the viewer's uid and the fans title. The fixture installs
 * the first before a test and clears both afterwards, so a setting made in one test does not reach
 * the next.
 */
#include <gtest/gtest.h>

#include "account/KXUserLevelTool.h"
#include "tests/support/JsonText.h"

namespace {

using testsupport::jsonText;

// An absent colour becomes "none", so one string comparison checks both whether there is a colour
// and which one it is.
std::string hex(const std::optional<ui::Color>& c) { return c ? c->toHexString() : "none"; }

class KXUserLevelToolTest : public ::testing::Test {
protected:
    void SetUp() override { KXUserLevelTool::setViewerUidProvider([] { return std::string("42"); }); }
    void TearDown() override {
        KXUserLevelTool::setViewerUidProvider(nullptr);
        KXUserLevelTool::setFansTitleProvider(nullptr);
    }
};

TEST_F(KXUserLevelToolTest, RankBadgeNames) {
    struct Case {
        // Held as JSON values so that text and numbers share the table: {"2", "7", "1"} must name
        // the same badge as {2, 7, 1}.
        Json::Value pos, slevel, type;
        const char* name;
    } cases[] = {
        {1, 1, 0, "ic_level_qt_05.png"},    {1, 5, 0, "ic_level_qt_01.png"},     {2, 7, 0, "ic_level_by_04.png"},
        {2, 7, 1, "ic_level_by_03_no.png"}, {1, 5, 1, "ic_level_by_05_no.png"},  {"2", "7", "1", "ic_level_by_03_no.png"},
        {8, 36, 0, "ic_level_s_01.png"},    {9, 40, 0, "ic_level_css_01.png"},   {8, 36, 1, ""},
        {7, 35, 1, ""},                     {0, 1, 0, ""},                       {10, 1, 0, ""},
    };
    // Within a pos the number falls as slevel rises: at pos 1, level 1 is 05 and level 5 is 01.
    // Type 1 expects the next step with "_no" added, so (2, 7) moves from by_04 to by_03_no, and
    // (1, 5) crosses into the by group at 05.
    for (const auto& c : cases)
        EXPECT_EQ(KXUserLevelTool::getSLevelImgWithPos(c.pos, c.slevel, c.type), c.name)
            << c.pos.toStyledString() << c.slevel.toStyledString() << c.type.toStyledString();
}

TEST_F(KXUserLevelToolTest, NameAndTextColours) {
    const std::string grey = ui::Color::rgb(144, 160, 164).toHexString(), dark = ui::Color::rgb(28, 28, 28).toHexString(),
                      blue = ui::Color::rgb(13, 162, 245).toHexString(), orange = ui::Color::rgb(254, 67, 0).toHexString(),
                      green = ui::Color::rgb(17, 189, 58).toHexString(), gold = ui::Color::rgb(212, 148, 20).toHexString(),
                      own = ui::Color::rgb(57, 89, 227).toHexString();
    // The order of precedence shows in the first row: vlevel 1 with permission 0 is gold even when
    // the viewer sent the line. A missing permission still gets colours, while an unlisted one
    // such as 2, 41 or -1 gets none.
    struct Case {
        const char* packet;
        std::string name, text;
    } cases[] = {
        {R"({"fromuid":42,"vlevel":1,"permission":0})", gold, gold},
        {R"({"fromuid":42,"permission":40})", own, own},
        {R"({"fromuid":"42","permission":1})", own, own},
        {R"({"fromuid":7,"permission":10,"inweeklist":1})", blue, orange},
        {R"({"fromuid":7,"permission":40,"usexuanzi":1,"intotallist":1})", green, orange},
        {R"({"fromuid":7,"permission":"20"})", orange, orange},
        {R"({"fromuid":7,"permission":5})", blue, blue},
        {R"({"fromuid":7})", grey, dark},
        {R"({"fromuid":7,"permission":2})", "none", "none"},
        {R"({"fromuid":7,"permission":41})", "none", "none"},
        {R"({"fromuid":7,"permission":-1})", "none", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(KXUserLevelTool::getNameColor(jsonText(c.packet))), c.name) << c.packet;
        EXPECT_EQ(hex(KXUserLevelTool::getMessageColor(jsonText(c.packet))), c.text) << c.packet;
    }
    // Outside a room nobody's line is the viewer's own.
    KXUserLevelTool::setViewerUidProvider([] { return std::string(); });
    EXPECT_EQ(hex(KXUserLevelTool::getNameColor(jsonText(R"({"permission":1})"))), grey);
    // Here both uids are empty text and therefore equal, so equality alone would give the viewer's
    // own colour; an empty uid has to count as no match.
    EXPECT_EQ(hex(KXUserLevelTool::getNameColor(jsonText(R"({"fromuid":"","permission":1})"))), grey);
}

TEST_F(KXUserLevelToolTest, PermissionBadgesAndFansTitle) {
    EXPECT_EQ(KXUserLevelTool::getPermissionImageName(10).value_or("none"), "ic_admin_room.png");
    EXPECT_EQ(KXUserLevelTool::getPermissionImageName("20").value_or("none"), "ic_admin_room.png");
    EXPECT_EQ(KXUserLevelTool::getPermissionImageName(30).value_or("none"), "ic_anchor.png");
    EXPECT_EQ(KXUserLevelTool::getPermissionImageName(40).value_or("none"), "ic_admin_super.png");
    // Permission 5 belongs here although it has a name colour: colour and badge are decided
    // separately.
    for (int p : {0, 1, 2, 3, 5, 41}) EXPECT_FALSE(KXUserLevelTool::getPermissionImageName(p)) << p;

    EXPECT_EQ(KXUserLevelTool::getFansTitleColor(6), ui::Color::rgb(102, 102, 102));
    EXPECT_EQ(KXUserLevelTool::getFansTitleColor(7), ui::Color::whiteColor());
    EXPECT_EQ(KXUserLevelTool::getFansTitle(), "粉丝");
    // An empty title counts as no title, so the default shows just as it does without a provider.
    KXUserLevelTool::setFansTitleProvider([] { return std::string(); });
    EXPECT_EQ(KXUserLevelTool::getFansTitle(), "粉丝");
    KXUserLevelTool::setFansTitleProvider([] { return std::string("铁粉"); });
    EXPECT_EQ(KXUserLevelTool::getFansTitle(), "铁粉");
}

}  // namespace
