/*
 * These tests drive a BarrageTool with JSON packets along two routes: as parsed trees handed to
 * its parse methods, or as encoded bytes pushed through receiveBytes. Results are read from
 * barragePool, where chat lines wait, from the events the recorder keeps of delegate calls, and
 * from the tool's own fields. The fixture sets the viewer to uid 42 in room 100, and the gift and
 * firework expectations depend on those two values. Pool and recorder add up within a test, so a
 * test that checks single packets has to clear them or count on from the earlier ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Network/Barrage/BarragePacket.h"
#include "tests/Network/Barrage/BarrageRecorder.h"
#include "platform/base/Log.h"
#include "tests/support/JsonSameTree.h"

namespace {

// EXPECT is used because the fatal ASSERT macros need a function returning void. A text that fails
// to parse is reported with its content, and the test goes on with whatever is in v.
Json::Value parse(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(BarrageJson::parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), v)) << text;
    return v;
}

// GoogleTest builds a new fixture for each TEST_F, so queued lines, recorded events and login
// state do not pass from one test to the next.
class BarrageCommandsTest : public ::testing::Test {
protected:
    BarrageWorld world;
    BarrageTool& tool() { return *world.tool; }
    BarrageRecorder& rec() { return *world.recorder; }
    void SetUp() override {
        tool().userRoomId = "100";
        tool().userUid = "42";
    }
    // Enters at the tree level for a single object, without packet framing or reading of the raw
    // text. Tests that care about those use receiveBytes.
    void handle(const std::string& json) { tool().parsePacketData(parse(json)); }
};

// Chat lines read off the wire are queued from their text and get their tree only when they
// leave; every form must give what the tree of the same packet gives.
TEST_F(BarrageCommandsTest, LinesReadFromTheWireMatchTheirTrees) {
    // The order matters as well as the content: neighbours with the same command differ in value
    // types, key order, repeated keys or number of keys, so a value left over from the previous
    // object would show as a difference. Keep such neighbours together when adding entries.
    const char* packets[] = {
        R"({"cmdid":"chatmessage","content":"hi","fromuid":1,"time":1700000000500})",
        R"({"cmdid":"chatmessage","content":"hi","fromuid":"7","time":"1700000000500x","dp":"29"})",
        R"({"cmdid":"chatmessage","content":12,"fromuid":true,"permission":"10","usexuanzi":false})",
        R"({"cmdid":"chatmessage","content":true,"fromuid":0,"inweeklist":[1],"intotallist":{"a":1}})",
        R"({"cmdid":"chatmessage","content":"null","fromuid":1})",
        R"({"cmdid":"chatmessage","content":"a\"b\u00e9","fromuid":1})",
        R"({"cmdid":"chatmessage","content":"x","fromuid":1,"time":1.5e3})",
        R"({"cmdid":"chatmessage","content":"x","fromuid":1,"time":1700000000.25})",
        R"({"cmdid":"chatmessage","content":"x","fromuid":1,"content":"second","permission":-3})",
        R"({"cmdid":"chatmessage","content":"x","fromuid":1,"permission":20,"toid":5})",
        R"({"cmdid":"chatmessage","content":"x","fromuid":null,"dp":30})",
        R"({"cmdid":"chat\u006dessage","content":"x","fromuid":1})",
        R"({"cmdid":"chatmessage","content":"x","fromuid":99999999999999999999})",
        R"({"cmdid":"chatmessage","content":"观众 666","fromuid":1,"nested":{"deep":[[[{"a":null}]]]}})",
        R"([{"cmdid":"chatmessage","content":"one","fromuid":1},3,"s",{"cmdid":"sysmsg","content":"sys"},
            {"cmdid":"chatmessage","content":"two","fromuid":2,"time":-1}])",
        R"({"cmdid":"chatmessage","content":"x","fromuid":1} )",
        " \n[]",
        // Other commands are built into the tree of their command's last object.
        R"({"cmdid":"sysmsg","content":"a","n":1,"b":true,"z":null})",
        R"({"cmdid":"sysmsg","content":"b","n":"1","b":false,"z":-7})",
        R"({"z":0,"b":"","n":{"deep":1},"content":"c","cmdid":"sysmsg"})",
        R"({"cmdid":"sysmsg","content":"d","n":2})",
        R"({"cmdid":"sysmsg","content":"e","content":"f"})",
        R"({"cmdid":"sysmsg","content":"g\n","n":2.5})",
        R"([{"cmdid":"sysmsg","content":"h"},{"cmdid":"getuc","count":3},{"cmdid":"sysmsg","content":"i"}])",
        R"({"cmdid":"Gift.Use","data":{"type":1,"id":7,"uid":5,"nickname":"n","count":2,"name":"花","roomid":100}})",
        R"({"cmdid":"Gift.Use","data":{"type":1,"id":7,"uid":5,"nickname":"m","count":"3","name":"花","roomid":100}})",
        R"({"cmdid":"Gift.Use","data":{"type":2,"roomid":100,"nickname":"k"},"data":{"type":1,"id":6,"roomid":100}})",
        R"({"cmdid":"Gift.Use","data":5,"data":{"type":1,"id":6,"roomid":100,"nickname":"j","count":1}})",
        R"({"cmdid":"Gift.Use","data":{"type":1,"id":6,"roomid":100,"nickname":"j"},"data":5})",
        R"({"cmdid":"Gift.Use","data":{"type":1,"id":8,"roomid":100,"nickname":"q","extra":{"x":1}}})",
        R"({"cmdid":"Gift.Use","data":{"type":2,"roomid":100,"nickname":"\u5c0f"}})",
        R"({"cmdid":"Gift.Use","data":{}})",
        // Gifts and system lines are read from their text too: every branch, and the forms
        // left to the tree.
        R"({"cmdid":"Gift.Use","data":{"id":"6","roomid":7,"nickname":"B","anchorname":"C"}})",
        R"({"cmdid":"Gift.Use","data":{"id":6,"roomid":100,"nickname":"B","count":true,"classifier":"把","name":"剑"}})",
        R"({"cmdid":"Gift.Use","data":{"uid":"42","roomid":100,"nickname":"Me","count":1}})",
        R"({"cmdid":"Gift.Use","data":{"type":2,"roomid":7,"nickname":"D","count":2}})",
        R"({"cmdid":"Gift.Use","data":{"type":3,"roomid":100}})",
        R"({"cmdid":"Gift.Use","data":{"type":null,"count":null,"classifier":"","nickname":5,"name":false}})",
        R"({"cmdid":"Gift.Use","data":{"nickname":"A","count":2.5,"name":"花"}})",
        R"({"cmdid":"Gift.Use","data":{"nickname":"A\n","count":2,"name":"花"}})",
        R"({"cmdid":"Gift.Use","data":{"nickname":"A","nickname":"Z","count":-4,"classifier":"null"}})",
        R"({"cmdid":"Gift.Use","other":{"a":1},"data":{"nickname":"A","count":1}})",
        R"({"cmdid":"Gift.Use","data":{"nickname":"A","count":1,"n\u0061me":"x"}})",
        R"({"cmdid":"Gift.Use","data":null})",
        R"({"cmdid":"Gift.Use","data":"null"})",
        R"({"cmdid":"Gift.Use","data":[{"nickname":"A"}]})",
        R"({"cmdid":"Gift.Use"})",
        R"({"cmdid":"sysmsg","content":null})",
        R"({"cmdid":"sysmsg","content":"null"})",
        R"({"cmdid":"sysmsg","content":-12})",
        R"({"cmdid":"sysmsg","content":{"a":"b"}})",
        R"({"cmdid":"sysmsg","content":"a\u00e9"})",
        R"({"cmdid":"sysmsg"})",
        R"({"cmdid":"sysmsg","cmdid":"Gift.Use","data":{"nickname":"A"}})",
    };
    // Receives the events of the latest snapshot, because the strings it returns do not tell an
    // Int from a UInt and the typed trees are needed for a second comparison.
    std::vector<BarrageEvent> events;
    // Flattens pool and events into strings, pool first, then empties both so the other route
    // starts from nothing. Calling it twice in a row would give an empty second result.
    auto snapshot = [&] {
        std::vector<std::string> out;
        for (KXChatMessage& line : tool().barragePool)
            out.push_back(BarrageJson::prettyText(line.packet()) + "|" + line.text + "|" +
                          std::to_string(line.textColor.r) + "," + std::to_string(line.textColor.g) + "|" +
                          std::to_string(line.recvTime));
        for (const BarrageEvent& e : rec().events)
            out.push_back(e.kind + "|" + BarrageJson::prettyText(e.packet) + "|" + e.text);
        // The swap has to follow the loop that reads the events. It hands the recorder whatever
        // the previous snapshot left here, which is why the recorder is cleared just below.
        events.swap(rec().events);
        tool().barragePool.clear();
        rec().events.clear();
        return out;
    };
    // Each text runs twice through the same tool, first as a tree and then as bytes. The tree
    // result is the reference, so no expected output is written out by hand.
    for (const char* text : packets) {
        const Json::Value tree = parse(text);
        if (tree.isArray())
            tool().parsePacketDataArray(tree);
        else
            tool().parsePacketData(tree);
        const auto fromTree = snapshot();
        // Must be moved out before the next snapshot call, which would swap the tree route's
        // events away.
        const auto treeEvents = std::move(events);
        BarragePacket packet;
        // The text is copied byte for byte. Building the packet with jsonPacket would start from a
        // parsed tree, in which escapes, repeated keys and outer whitespace, the very forms under
        // test, are already gone.
        packet.body.assign(text, text + std::strlen(text));
        // The body is filled by hand, so its length is too. It counts bytes, not characters: 花
        // adds three in UTF-8.
        packet.header.bodyLength = uint32_t(packet.body.size());
        const auto wire = packet.encode();
        tool().receiveBytes(wire.data(), wire.size());
        EXPECT_EQ(snapshot(), fromTree) << text;
        // Fatal, since the loop below indexes both lists by the same i.
        ASSERT_EQ(events.size(), treeEvents.size()) << text;
        for (size_t i = 0; i < events.size(); ++i)  // types too (an Int is not a UInt)
            EXPECT_EQ(testsupport::jsonTreeDifference(events[i].packet, treeEvents[i].packet, "$", false), "") << text;
    }
    // Text the full parse refuses queues nothing, whatever lines it starts with.
    for (std::string bad : {std::string(R"([{"cmdid":"chatmessage","content":"x","fromuid":1},)"),
                            std::string(R"([{"cmdid":"chatmessage","content":"x","fromuid":1}] x)"),
                            std::string("[{\"cmdid\":\"chatmessage\",\"content\":\"\xC3\",\"fromuid\":1}]"),
                            std::string(R"([{"cmdid":"chatmessage","content":"x","fromuid":1,}])")}) {
        // The four bodies are an array cut off after a comma, text after the closing bracket, a
        // string holding the byte C3 without the continuation byte UTF-8 requires, and a comma
        // before a closing bracket. In three of them the first line is complete on its own, so
        // queuing before the whole body is checked would show here.
        BarragePacket packet;
        packet.body.assign(bad.begin(), bad.end());
        packet.header.bodyLength = uint32_t(packet.body.size());
        const auto wire = packet.encode();
        tool().receiveBytes(wire.data(), wire.size());
        // The last snapshot emptied the pool and nothing clears it in this loop, so a line let in
        // by one body would fail this check for the later ones as well.
        EXPECT_TRUE(tool().barragePool.empty()) << bad;
    }
}

// A line is dropped for a dp of 30, a missing or null fromuid, or empty content, while a dp of
// "29" passes although it is a string. White is the colour when no listed mark applies. The
// permission 40 case also sets usexuanzi, and the permission 5 case also sets inweeklist.
TEST_F(BarrageCommandsTest, ChatLinesAreFilteredColouredAndQueued) {
    struct Case {
        const char* packet;
        bool queued;
        // Not compared when queued is false; the empty braces in those rows just fill the field.
        ui::Color color;
    } cases[] = {
        {R"({"cmdid":"chatmessage","content":"hi","fromuid":1})", true, ui::Color::whiteColor()},
        {R"({"cmdid":"chatmessage","content":"hi","fromuid":1,"dp":30})", false, {}},
        {R"({"cmdid":"chatmessage","content":"hi","fromuid":1,"dp":"29"})", true, ui::Color::whiteColor()},
        {R"({"cmdid":"chatmessage","content":"hi"})", false, {}},
        {R"({"cmdid":"chatmessage","content":"hi","fromuid":null})", false, {}},
        {R"({"cmdid":"chatmessage","content":"","fromuid":1})", false, {}},
        {R"({"cmdid":"chatmessage","content":"hi","fromuid":1,"usexuanzi":1,"permission":40})", true,
         ui::Color::rgb(17, 189, 58)},
        {R"({"cmdid":"chatmessage","content":"hi","fromuid":1,"permission":"10"})", true, ui::Color::rgb(254, 67, 0)},
        {R"({"cmdid":"chatmessage","content":"hi","fromuid":1,"permission":5,"inweeklist":1})", true,
         ui::Color::rgb(13, 162, 245)},
    };
    for (const auto& c : cases) {
        tool().barragePool.clear();
        handle(c.packet);
        // Fatal because front() follows and needs a line in the pool. A failure here ends the
        // whole test, so later rows are not tried.
        ASSERT_EQ(tool().barragePool.size(), c.queued ? 1u : 0u) << c.packet;
        if (c.queued) {
            EXPECT_EQ(tool().barragePool.front().textColor, c.color) << c.packet;
        }
    }
    EXPECT_TRUE(rec().events.empty());  // chat lines wait for pacing

    tool().barragePool.clear();
    // The packet's time is in milliseconds and recvTime in seconds with the fraction kept:
    // 1700000000500 becomes 1700000000.5.
    handle(R"({"cmdid":"chatmessage","content":"x","fromuid":1,"time":1700000000500})");
    EXPECT_DOUBLE_EQ(tool().barragePool.front().recvTime, 1700000000.5);
}

// A packet with a toid becomes a notice when its permission is 10, 20, 30 or 40, and toid may be a
// string or a number. With permission 0, 5 or none it takes the chat route and obeys the chat
// rules.
TEST_F(BarrageCommandsTest, NoticesComeOnlyFromTheRoomsStaff) {
    handle(R"({"cmdid":"chatmessage","toid":"12","content":"","permission":10})");
    ASSERT_EQ(rec().of("notice").size(), 1u);
    EXPECT_EQ(rec().of("notice")[0].text, "");  // an empty notice is still one
    EXPECT_TRUE(tool().barragePool.empty());
    for (int permission : {20, 30, 40}) {
        handle(R"({"cmdid":"chatmessage","toid":12,"content":"停播维护","permission":)" + std::to_string(permission) + "}");
    }
    // The recorder is not cleared in this test: one notice from the first packet plus three from
    // the loop make four, and the later checks rely on that count staying put.
    EXPECT_EQ(rec().of("notice").size(), 4u);
    // Anyone else's "notice" is an ordinary chat line (or nothing, as any line would be).
    for (const char* packet : {R"({"cmdid":"chatmessage","toid":12,"content":"假通知","fromuid":7,"permission":0})",
                               R"({"cmdid":"chatmessage","toid":12,"content":"假通知","fromuid":7,"permission":5})",
                               R"({"cmdid":"chatmessage","toid":12,"content":"假通知","fromuid":7})"}) {
        handle(packet);
    }
    EXPECT_EQ(rec().of("notice").size(), 4u);
    ASSERT_EQ(tool().barragePool.size(), 3u);
    EXPECT_EQ(tool().barragePool.front().text, "假通知");
    // Not a notice, and as a chat line it has neither text nor a fromuid, so both counts stay as
    // they were.
    handle(R"({"cmdid":"chatmessage","toid":12,"content":"","permission":1})");
    EXPECT_EQ(rec().of("notice").size(), 4u);
    EXPECT_EQ(tool().barragePool.size(), 3u);
}

// The text is nickname, 送给主播, count, classifier and name, with 个 standing in for an empty or
// absent classifier. The viewer's own gift in the own room gives nothing, but the same with id 6
// is reported. An id of 6 in room 7 becomes a system line naming the anchor, and a type 2 gift is
// reported for room 100 but not for room 7.
TEST_F(BarrageCommandsTest, GiftLines) {
    struct Case {
        const char* packet;
        const char* kind;  // "" for nothing
        const char* text;
    } cases[] = {
        {R"({"cmdid":"Gift.Use","data":{"nickname":"A","count":3,"name":"花","classifier":""}})", "gift",
         "A送给主播3个花"},
        {R"({"cmdid":"Gift.Use","data":{"uid":"42","roomid":100,"nickname":"Me","count":1,"name":"花"}})", "", ""},
        {R"({"cmdid":"Gift.Use","data":{"id":6,"uid":42,"roomid":100,"nickname":"Me","count":1,"name":"剑","classifier":"把"}})",
         "gift", "Me送给主播1把剑"},
        {R"({"cmdid":"Gift.Use","data":{"id":"6","roomid":7,"nickname":"B","anchorname":"C"}})", "system",
         "B给C装备了一把大宝剑"},
        {R"({"cmdid":"Gift.Use","data":{"type":2,"roomid":100,"nickname":"D","count":"2","name":"星"}})", "gift",
         "D通过聊天送2个星"},
        {R"({"cmdid":"Gift.Use","data":{"type":2,"roomid":7,"nickname":"D","count":2,"name":"星"}})", "", ""},
        {R"({"cmdid":"Gift.Use","data":{"type":3,"roomid":100}})", "", ""},
        {R"({"cmdid":"Gift.Use"})", "", ""},
    };
    for (const auto& c : cases) {
        // Cleared for each row so that a size of one, and events[0], belong to this packet alone.
        rec().events.clear();
        handle(c.packet);
        if (std::string(c.kind).empty()) {
            EXPECT_TRUE(rec().events.empty()) << c.packet;
        } else {
            ASSERT_EQ(rec().events.size(), 1u) << c.packet;
            EXPECT_EQ(rec().events[0].kind, c.kind) << c.packet;
            EXPECT_EQ(rec().events[0].text, c.text) << c.packet;
        }
    }
}

// Commands that end in a delegate call are checked through one ordered list of events, the others
// through the fields they set. A firebro for room 100 gives a firework call, while one for room 9
// gives a system line built from name and ownername.
TEST_F(BarrageCommandsTest, SmallCommandsReachTheirDelegateMethods) {
    handle(R"({"cmdid":"getuc","count":"17"})");
    EXPECT_EQ(rec().count, 17);
    handle(R"({"cmdid":"notefanslevel","data":{"fansname":"铁粉"}})");
    handle(R"({"cmdid":"notevlevel","data":{"vname":"贵族"}})");
    handle(R"({"cmdid":"firebro","roomid":100,"name":"A"})");
    handle(R"({"cmdid":"firebro","roomid":9,"name":"A","ownername":"B","pos":3})");
    handle(R"({"cmdid":"Level.FwGet"})");
    handle(R"({"cmdid":"sysmsg","content":""})");
    handle(R"({"cmdid":"sysmsg","content":"维护"})");
    handle(R"({"cmdid":"tvronlinetm"})");
    handle(R"({"cmdid":"tvrontime"})");
    handle(R"({"cmdid":"s.level","data":{"pos":"2","slevel":7,"stype":1}})");
    handle(R"({"cmdid":"Level.Fans","level":12,"show":"1"})");

    std::vector<std::pair<std::string, std::string>> got;
    // Comparing the complete list also proves what is absent: getuc, the empty sysmsg, s.level and
    // Level.Fans must add no entry, and an extra or misplaced call fails the test.
    for (const auto& e : rec().events) got.emplace_back(e.kind, e.text);
    std::vector<std::pair<std::string, std::string>> want = {
        {"welcome", "欢迎铁粉进入直播间"}, {"welcome", "欢迎贵族进入直播间"},
        {"firework", ""},                 {"system", "A在B的直播间点燃了黄金烟花"},
        {"firework", ""},                 {"system", "维护"},
        {"tvrState", ""},                 {"tvrInfo", ""},
    };
    EXPECT_EQ(got, want);
    // The fields fix the type, not the packet: pos arrives as "2" and is stored as a number, while
    // level arrives as 12 and is stored as the string "12".
    EXPECT_EQ(tool().userPos, 2);
    EXPECT_EQ(tool().userLevel, 7);
    EXPECT_EQ(tool().userSType, 1);
    EXPECT_EQ(tool().userFansLevel, "12");
    EXPECT_EQ(tool().userShowFansMedal, 1);
}

// A response without data still logs in but must leave viewer fields alone, hence the 7 planted
// first. The second response overwrites it with 40.
TEST_F(BarrageCommandsTest, LoginResponseSetsViewerStateOrKeepsIt) {
    tool().userFansPermission = 7;
    handle(R"({"cmdid":"loginresp","result":0})");
    EXPECT_EQ(tool().connectState, BarrageTool::StateLoggedIn);
    EXPECT_EQ(rec().states, std::vector<int64_t>{3});
    EXPECT_EQ(rec().of("login").size(), 1u);
    EXPECT_EQ(tool().userFansPermission, 7);

    // Covers loose forms: result and permission are strings, and data is an array around the
    // object. The emot text holds pairs split by semicolons, and the expected 6 comes from the
    // pair 1#6, not from the leading 2#9. A vlevel that is no number yields 0.
    handle(R"({"cmdid":"loginresp","result":"0","data":[{"permission":"40","emot":"2#9;1#6;","nickname":"N","vlevel":"x"}]})");
    EXPECT_EQ(tool().userFansPermission, 40);
    EXPECT_EQ(tool().girlEmoPermission, 6);
    EXPECT_EQ(tool().userNickName, "N");
    EXPECT_EQ(tool().userVLevel, 0);
}

// The time of the last message is the bookkeeping observed here: it stays 0 after an error
// command, yet even an unknown command updates it.
TEST_F(BarrageCommandsTest, ErrorsSkipBookkeepingAndOtherCommandsDoIt) {
    handle(R"({"cmdid":"error","code":62})");
    EXPECT_EQ(rec().errors, std::vector<std::string>{"62"});
    EXPECT_EQ(tool().lastRecMsgTime, 0);
    // 62 and 63 schedule no retry: moving past the retry delay does nothing.
    tool().anchorUid = "9";
    // The state is forced to logged in so that a retry, which would change it, could be noticed
    // after the loop advances. An anchorUid is set for the same check.
    tool().connectState = BarrageTool::StateLoggedIn;
    world.loop().advance(6000);
    EXPECT_EQ(tool().connectState, BarrageTool::StateLoggedIn);

    handle(R"({"cmdid":"error","code":59})");
    EXPECT_EQ(tool().connectState, BarrageTool::StateClosed);

    handle(R"({"cmdid":"no.such.command"})");
    // Compares two readings of the clock almost to the last bit, so now() must not move between
    // handling the packet and this line.
    EXPECT_DOUBLE_EQ(tool().lastRecMsgTime, BarrageTool::now());
}

// Lines read off the stream are taken into the line pool, and a full pool's dropped line lends
// its storage to the next packet: every pooled line and every delegate call must still carry
// exactly its own packet, whatever shape came before it at its place.
TEST_F(BarrageCommandsTest, StreamedLinesKeepTheirOwnPacketsWhileThePoolRecyclesStorage) {
    // Exceeds the pool's capacity by 300, so exactly that many of the oldest lines have to be
    // dropped along the way.
    const int lines = int(BarrageTool::kMaxBarragePool) + 300;
    std::vector<Json::Value> chats, others;
    std::vector<uint8_t> stream;
    // n counts chat lines only, while batch counts packets of one to five objects. Batch 4, for
    // example, holds chat, chat, sysmsg, Gift.Use, chat. A batch may hold no chat line and leave n
    // unchanged, but the next one moves it on.
    for (int n = 0, batch = 0; n < lines; ++batch) {
        Json::Value packet(Json::arrayValue);
        for (int i = 0; i < 1 + batch % 5 && n < lines; ++i) {
            Json::Value m;
            switch ((batch + i) % 4) {
            case 0:
            case 1:
                m["cmdid"] = "chatmessage";
                m["fromuid"] = 1000 + n;
                m["content"] = "line " + std::to_string(n);
                // Together with the time rule below this gives four shapes: n = 15 has both
                // fields, 3 has permission only, 5 has time only and 1 has neither. A field left
                // behind in reused storage would therefore show up in a neighbour.
                if (n % 3 == 0) m["permission"] = 10;      // another colour, another shape
                if (n % 5 == 0) m["time"] = Json::Int64(1700000000000LL + n);
                chats.push_back(m);
                ++n;
                break;
            case 2:
                m["cmdid"] = "sysmsg";
                // Zero to 39 extra characters make the texts grow and shrink, so a reused buffer
                // that kept an old tail would be caught.
                m["content"] = "sys " + std::to_string(n) + std::string(size_t(n % 40), 'x');
                others.push_back(m);
                break;
            default:
                m["cmdid"] = "Gift.Use";
                m["data"]["nickname"] = "n" + std::to_string(n);
                m["data"]["count"] = n % 7;
                m["data"]["name"] = "花";
                others.push_back(m);
            }
            packet.append(m);
        }
        auto wire = BarragePacket::jsonPacket(packet)->encode();
        stream.insert(stream.end(), wire.begin(), wire.end());
    }
    // Pieces of 777 bytes ignore packet borders, so headers and bodies can be split between calls
    // and one call can finish several packets. The min keeps the last piece inside the stream.
    for (size_t pos = 0; pos < stream.size(); pos += 777)
        tool().receiveBytes(stream.data() + pos, std::min<size_t>(777, stream.size() - pos));

    ASSERT_EQ(tool().barragePool.size(), BarrageTool::kMaxBarragePool);
    // Dropping takes the oldest first, so with 300 lines too many, pool entry 0 must equal
    // chats[300].
    const size_t first = chats.size() - BarrageTool::kMaxBarragePool;
    for (size_t i = 0; i < BarrageTool::kMaxBarragePool; ++i) {
        KXChatMessage& line = tool().barragePool[i];
        const Json::Value& want = chats[first + i];
        ASSERT_EQ(line.packet(), want) << i;
        EXPECT_EQ(line.text, want["content"].asString());
        EXPECT_EQ(line.textColor, want.isMember("permission") ? ui::Color::rgb(254, 67, 0) : ui::Color::whiteColor());
        // A line without a time has recvTime 0. For n = 1005 the packet's 1700000001005 becomes
        // 1700000001.005.
        EXPECT_DOUBLE_EQ(line.recvTime, want.isMember("time") ? double(want["time"].asInt64()) / 1000.0 : 0);
    }
    // The pool limit does not touch delegate calls: each sysmsg and gift must have arrived, in
    // stream order.
    ASSERT_EQ(rec().events.size(), others.size());
    for (size_t i = 0; i < others.size(); ++i) {
        const Json::Value& want = others[i];
        EXPECT_EQ(rec().events[i].packet, want) << i;
        const Json::Value& d = want["data"];
        // These gifts carry no classifier, so the expected text uses 个, and a count of 0 (n
        // divisible by 7) is still written out.
        EXPECT_EQ(rec().events[i].text, want["cmdid"] == "sysmsg"
                                            ? want["content"].asString()
                                            : d["nickname"].asString() + "送给主播" + std::to_string(d["count"].asInt()) +
                                                  "个花");
    }
}

// A line whose tree alone is over the queue's byte budget (a small body of many values, read
// as a tree because of the escape in its text) is dropped with a warning; the lines queued
// before it stay and the next one is queued as usual.
TEST_F(BarrageCommandsTest, ALineOverTheWholeByteBudgetIsDroppedWithAWarning) {
    std::vector<std::string> warnings;
    // The sink holds a reference to the local warnings, so it must be removed before this test
    // returns. That is done ahead of the first ASSERT, which could otherwise leave early with the
    // sink still set.
    base::setLogSink([&](base::LogLevel level, const std::string& line) {
        if (level == base::LogLevel::Warning) warnings.push_back(line);
    });
    auto receive = [&](const std::string& text) {
        auto wire = BarragePacket::jsonPacket(parse(text))->encode();
        tool().receiveBytes(wire.data(), wire.size());
    };
    receive(R"({"cmdid":"chatmessage","content":"first","fromuid":1})");
    receive(R"({"cmdid":"chatmessage","content":"second","fromuid":2})");
    std::string values;
    // Makes 60000 zeros joined by commas, 119999 characters in all: little text, but one tree node
    // for each value.
    for (int i = 0; i < 60000; ++i) values += i ? ",0" : "0";
    receive(R"({"cmdid":"chatmessage","content":"a\nb","fromuid":3,"values":[)" + values + "]}");
    base::setLogSink(nullptr);
    EXPECT_EQ(tool().reader().skippedBodies(), 0u);  // read, then refused by the queue
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("budget"), std::string::npos) << warnings[0];
    ASSERT_EQ(tool().barragePool.size(), 2u);
    EXPECT_EQ(tool().barragePool[0].text, "first");
    EXPECT_EQ(tool().barragePool[1].text, "second");
    EXPECT_LE(tool().barragePool.bytes(), BarrageTool::kMaxBarragePoolBytes);
    // This text also has an escape and takes the same route as the dropped line, which shows that
    // size was the reason for the refusal and that the queue still accepts lines.
    receive(R"({"cmdid":"chatmessage","content":"a\nc","fromuid":4})");
    ASSERT_EQ(tool().barragePool.size(), 3u);
    EXPECT_EQ(tool().barragePool.back().text, "a\nc");
}

// A delegate whose call leads to another command (here: straight back into the client) gets
// its own text, untouched by the inner one.
TEST_F(BarrageCommandsTest, ADelegateLeadingToAnotherLineKeepsItsText) {
    // Re-enters the tool from inside a gift callback, then records whether the text it was given
    // survived.
    struct Nested : BarrageRecorder {
        BarrageTool* tool = nullptr;
        std::vector<std::string> after;
        void didRecivedGift(const Json::Value& p, const std::string& t) override {
            // Stops the recursion: the inner gift calls this method again, and by then after holds
            // an entry. The entry therefore has to be pushed before the inner packets are parsed.
            if (after.empty()) {
                // A real copy is needed, because t is a reference and would change along with any
                // storage the inner commands overwrite.
                const std::string before = t;
                after.push_back("");
                tool->parsePacketData(parse(R"({"cmdid":"Gift.Use","data":{"nickname":"inner","count":1,"name":"星"}})"));
                tool->parsePacketData(parse(R"({"cmdid":"sysmsg","content":"inner line"})"));
                after.back() = t == before ? t : "changed: " + t;
            }
            // Recorded after the nested calls, which is why the outer gift comes last in the
            // expected order.
            BarrageRecorder::didRecivedGift(p, t);
        }
    };
    auto nested = std::make_shared<Nested>();
    nested->tool = &tool();
    // Takes the place of the fixture's recorder, so events are read from nested from here on, not
    // from rec().
    tool().setBarrageDelegate(nested);
    const std::string outer = R"({"cmdid":"Gift.Use","data":{"nickname":"outer","count":2,"name":"花"}})";
    auto wire = BarragePacket::jsonPacket(parse(outer))->encode();
    tool().receiveBytes(wire.data(), wire.size());
    EXPECT_EQ(nested->after, std::vector<std::string>{"outer送给主播2个花"});
    std::vector<std::string> texts;
    for (const auto& e : nested->events) texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"inner送给主播1个星", "inner line", "outer送给主播2个花"}));
}

// Were the ampersand replaced last, the one in a fresh &lt; would be escaped again, giving
// &amp;lt; for a plain <.
TEST(BarrageTextTest, EscapingReplacesAmpersandFirst) {
    EXPECT_EQ(BarrageTool::htmlEntiyEncode("a<b & 'c' \"d\">"), "a&lt;b &amp; &apos;c&apos; &quot;d&quot;&gt;");
    // Text that is already escaped gets escaped once more, so the function must be applied exactly
    // once.
    EXPECT_EQ(BarrageTool::htmlEntiyEncode("&lt;"), "&amp;lt;");
}

}  // namespace
