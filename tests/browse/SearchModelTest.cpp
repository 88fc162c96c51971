// Search results as the server sends them: the room id's normal form, the <em> markup turned
// into red text, and what the anchor cell says of a result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse/KXSearchAnchor.h"
#include "browse/KXSearchAnthorCell.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace {

// The plain text and the red parts of an attributed text.
struct Shown {
    // Holds the characters without their colours, so a tag that was not consumed stays visible
    // here as text.
    std::string text;
    std::vector<std::string> red;
    // Both parts must match: equal text with differently cut red runs counts as different.
    bool operator==(const Shown& o) const { return text == o.text && red == o.red; }
};

// Flattens an attributed text into something a test can compare with a literal. Red runs are
// listed in the order they occur, one entry per run.
Shown shown(const ui::AttributedString& a) {
    Shown out{a.string(), {}};
    for (const auto& run : a.runs()) {
        // The colour is optional, so it is tested before it is read; a run without one is skipped.
        if (run.color && *run.color == ui::Color::red()) out.red.push_back(run.text);
    }
    return out;
}

// Lets gtest print both sides of a failed comparison. The brackets keep the runs apart, so "[a]
// [b]" cannot be taken for "[ab]".
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    os << '"' << s.text << "\" red:";
    for (const auto& r : s.red) os << " [" << r << "]";
    return os;
}

// Runs each text through the markup parser and compares text, red runs and the number of log
// lines. An open tag without a later close tag stays as text and logs one line, while spans
// already closed before it keep their red: "<em>a</em>b<em>c" gives "ab<em>c" with "a" red.
TEST(SearchModelTest, MarkupTurnsRedOnlyBetweenAnOpenTagAndTheCloseTagAfterIt) {
    std::vector<std::string> logged;
    // The sink writes into a local vector by reference, so it has to be taken out again before
    // this test ends.
    base::setLogSink([&logged](base::LogLevel, const std::string& line) { logged.push_back(line); });
    struct Case {
        const char* text;
        Shown expected;
        size_t logLines;
    } cases[] = {
        {"<em>abc</em>d", {"abcd", {"abc"}}, 0},
        {"x<em>a</em>y<em>b</em>", {"xayb", {"a", "b"}}, 0},
        {"<em>英雄</em>联盟", {"英雄联盟", {"英雄"}}, 0},
        {"plain", {"plain", {}}, 0},
        {"", {"", {}}, 0},
        {"<em>abc", {"<em>abc", {}}, 1},
        {"<em>a</em>b<em>c", {"ab<em>c", {"a"}}, 1},
        // A close tag before the open tag is text; the span never runs backwards.
        {"a</em>b<em>c</em>", {"a</em>bc", {"c"}}, 0},
        {"</em>x<em>", {"</em>x<em>", {}}, 1},
    };
    for (const auto& c : cases) {
        // Emptied for each case so the count belongs to that case alone. The last case logs one
        // line, and that line is still there for the check after the loop.
        logged.clear();
        EXPECT_EQ(shown(KXSearchAnchor::getAttributedStringByString(c.text)), c.expected) << c.text;
        EXPECT_EQ(logged.size(), c.logLines) << c.text;
    }
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), "Error finding close markup </em>. Make sure you open and close your markups correctly.");
    base::setLogSink(nullptr);

    KXSearchAnchor result;
    result.setTitle("foo");
    // The attributed title starts with an added space; the nickname below gets none.
    EXPECT_EQ(result.atrributedTitle().string(), " foo");
    result.setNickname("<em>ab</em>c");
    EXPECT_EQ(shown(result.atrributedNickname()), (Shown{"abc", {"ab"}}));
    // The stored nickname keeps its tags; only the attributed form drops them.
    EXPECT_EQ(result.nickname(), "<em>ab</em>c");
}

TEST(SearchModelTest, ResultFieldsAndTheirTexts) {
    // The id is the part between the first and second dash, or the whole text when there is no
    // dash: "a-b-c" gives "b" and "-7" gives "7".
    const std::pair<const char*, const char*> ids[] = {{"12-345", "345"}, {"345", "345"}, {"a-b-c", "b"}, {"-7", "7"}};
    for (const auto& [text, id] : ids) {
        KXSearchAnchor result;
        result.setID(text);
        EXPECT_EQ(result.ID(), id) << text;
    }
    Json::Value json;
    // The id and gender arrive as JSON numbers here and must still be read as the strings "12" and
    // "1".
    ASSERT_TRUE(
        base::parseJson(R"({"id": 12, "status": -1, "nickname": "n", "docTag": {"gender": 1, "follows": "9"}})", json));
    auto parsed = KXSearchAnchor::fromJson(json);
    EXPECT_EQ(parsed->ID(), "12");
    EXPECT_EQ(parsed->docTag->gender, "1");
    // A value that is not an array gives an empty list instead of an exception.
    EXPECT_EQ(KXSearchAnchor::listFromJson(Json::Value("not a list")).size(), 0u);

    // Zero and below read as resting, while 1 and 4 both read as live.
    for (int64_t status : {0, -1}) EXPECT_EQ(KXSearchAnthorCell::stateText(status), "休息中");
    for (int64_t status : {1, 4}) EXPECT_EQ(KXSearchAnthorCell::stateText(status), "直播中");
    EXPECT_EQ(KXSearchAnthorCell::genderImage("1"), "icon_room_male");
    EXPECT_EQ(KXSearchAnthorCell::genderImage("2"), "icon_room_female");
    // An empty gender falls to the same picture as "2".
    EXPECT_EQ(KXSearchAnthorCell::genderImage(""), "icon_room_female");
}

}  // namespace
