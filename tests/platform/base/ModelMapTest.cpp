/*
 * Checks how JSON replies are turned into typed fields: keys are first renamed by jsonKeyFor, then
 * the map functions coerce the value and report success as a bool. The rule behind most checks is
 * that a failed mapping returns false and leaves the output as it was, so the outputs are preset
 * to recognisable values. The last test covers the JSON parser and writers that the others rely
 * on.
 */
#include "platform/base/ModelMap.h"

#include <gtest/gtest.h>

#include "platform/base/Json.h"

using namespace base;

namespace {

// A parse failure is recorded but does not stop the test; the caller goes on with whatever v
// holds.
Json::Value parse(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(parseJson(text, v)) << text;
    return v;
}

TEST(ModelMapTest, GlobalRenaming) {
    EXPECT_EQ(jsonKeyFor("ID"), "id");
    EXPECT_EQ(jsonKeyFor("desc"), "description");
    EXPECT_EQ(jsonKeyFor("id"), "id");
    EXPECT_EQ(jsonKeyFor("roomName"), "roomName");

    // Renamed and literal keys are both present with different values. A lookup that skipped the
    // renaming would give 99 and "not me" instead of 12 and "hi".
    Json::Value room = parse(R"({"id": 12, "description": "hi", "ID": 99, "desc": "not me"})");
    int64_t id = 0;
    std::string desc;
    EXPECT_TRUE(mapInt64(room, "ID", id));
    EXPECT_TRUE(mapString(room, "desc", desc));
    EXPECT_EQ(id, 12);
    EXPECT_EQ(desc, "hi");
}

// One input and what each of the three mappers should make of it. Where an ok flag is false, the
// expected value is the preset from the loop below: -1, "untouched" or false.
struct Case {
    const char* json;  // the value under "v"
    bool intOk;
    int64_t intValue;
    bool stringOk;
    const char* stringValue;
    bool boolOk;
    bool boolValue;
};

TEST(ModelMapTest, CoercionTable) {
    const Case cases[] = {
        {"12", true, 12, true, "12", true, true},
        {"\"34\"", true, 34, true, "34", true, true},  // number given as text
        {"\" 5 \"", true, 5, true, " 5 ", true, true},
        {"\"12.9\"", true, 12, true, "12.9", true, true},
        {"12.9", true, 12, true, "12.9", true, true},
        {"0.1", true, 0, true, "0.1", true, true},
        {"\"12abc\"", false, -1, true, "12abc", false, false},
        {"\"\"", false, -1, true, "", false, false},
        {"true", true, 1, true, "1", true, true},
        {"\"false\"", true, 0, true, "false", true, false},
        {"0", true, 0, true, "0", true, false},
        {"-9007199254740993", true, -9007199254740993LL, true, "-9007199254740993", true, true},
        {"1e300", false, -1, true, "1e+300", true, true},
        {"null", false, -1, false, "untouched", false, false},
        {"[1]", false, -1, false, "untouched", false, false},
        {"{\"a\":1}", false, -1, false, "untouched", false, false},
    };
    for (const Case& c : cases) {
        Json::Value obj = parse(std::string("{\"v\": ") + c.json + "}");
        // No successful row expects -1 or "untouched", so a mapper that writes before failing is
        // caught. For bools the preset is also a possible result, and only the return value
        // separates "false" (mapped, false) from "12abc" (not mapped).
        int64_t i = -1;
        std::string s = "untouched";
        bool b = false;
        EXPECT_EQ(mapInt64(obj, "v", i), c.intOk) << c.json;
        EXPECT_EQ(i, c.intValue) << c.json;
        EXPECT_EQ(mapString(obj, "v", s), c.stringOk) << c.json;
        EXPECT_EQ(s, c.stringValue) << c.json;
        EXPECT_EQ(mapBool(obj, "v", b), c.boolOk) << c.json;
        EXPECT_EQ(b, c.boolValue) << c.json;
    }
}

TEST(ModelMapTest, RangesMissingKeysAndNonObjectsLeaveFieldsAlone) {
    int narrow = 7;
    // 3000000000 is above 2147483647, the largest 32-bit int, so it has to be refused, as a number
    // and as text, rather than wrapped to a negative value.
    EXPECT_FALSE(mapInt(parse(R"({"v": 3000000000})"), "v", narrow));
    EXPECT_FALSE(mapInt(parse(R"({"v": "3000000000"})"), "v", narrow));
    EXPECT_FALSE(mapInt(parse(R"({})"), "v", narrow));
    EXPECT_FALSE(mapInt(parse(R"([1, 2])"), "v", narrow));
    EXPECT_FALSE(mapInt(parse(R"("text")"), "v", narrow));
    EXPECT_EQ(narrow, 7);
    double d = 0;
    EXPECT_TRUE(mapDouble(parse(R"({"v": "2.5"})"), "v", d));
    EXPECT_EQ(d, 2.5);
    EXPECT_FALSE(mapDouble(parse(R"({"v": "nan"})"), "v", d));
    EXPECT_EQ(d, 2.5);
}

struct Anchor {
    std::string ID;
    int level = 0;
};

TEST(ModelMapTest, NestedObjectsAndLists) {
    Json::Value reply = parse(R"({"flashvars": {"vid": "v1"}, "rooms": [{"id": 1, "level": "3"}, 5, {"id": "x"}],
                                  "docTag": "not an object"})");
    Json::Value flashvars, docTag = "unchanged";
    EXPECT_TRUE(mapObject(reply, "flashvars", flashvars));
    EXPECT_EQ(flashvars["vid"].asString(), "v1");
    EXPECT_FALSE(mapObject(reply, "docTag", docTag));
    EXPECT_EQ(docTag.asString(), "unchanged");

    std::vector<Anchor> anchors;
    // The returned bool decides whether an element is kept: the 5 is dropped, so three elements
    // give two anchors. The inner map results are ignored, so {"id": "x"} still counts and keeps
    // level 0.
    auto convert = [](const Json::Value& v, Anchor& a) {
        if (!v.isObject()) return false;
        mapString(v, "ID", a.ID);
        mapInt(v, "level", a.level);
        return true;
    };
    EXPECT_TRUE(mapList<Anchor>(reply, "rooms", anchors, convert));
    ASSERT_EQ(anchors.size(), 2u);
    EXPECT_EQ(anchors[0].ID, "1");
    EXPECT_EQ(anchors[0].level, 3);
    EXPECT_EQ(anchors[1].ID, "x");
    EXPECT_FALSE(mapList<Anchor>(reply, "flashvars", anchors, convert));  // not an array
    EXPECT_EQ(anchors.size(), 2u);

    // The models' lists: only the objects, in order, and nothing from a non-array.
    auto fromJson = [](const Json::Value& v) {
        Anchor a;
        mapString(v, "ID", a.ID);
        return a;
    };
    // This converter has no way to refuse an element, so objectList itself has to skip the 5.
    auto rooms = objectList(reply["rooms"], fromJson);
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0].ID, "1");
    EXPECT_EQ(rooms[1].ID, "x");
    EXPECT_TRUE(objectList(reply["flashvars"], fromJson).empty());
}

TEST(JsonTest, ParserRejectsMalformedAndDeepInputWithoutThrowing) {
    Json::Value v;
    std::string error;
    EXPECT_FALSE(parseJson("{\"a\":", v, &error));
    EXPECT_FALSE(error.empty());
    // Deep nesting has to end in a plain false, not in an exception or an exhausted stack. The
    // error argument is optional.
    EXPECT_FALSE(parseJson(std::string(100000, '['), v));
    EXPECT_TRUE(parseJson(R"({"b":[1,"二"],"a":null})", v));
    EXPECT_EQ(toJsonString(v), R"({"a":null,"b":[1,"二"]})");
    EXPECT_EQ(toStyledJsonString(parse(R"({"a":1})")), "{\n   \"a\" : 1\n}");
}

}  // namespace
