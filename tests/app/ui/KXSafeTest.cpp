#include <gtest/gtest.h>

#include "app/ui/KXSafe.h"
#include "app/ui/KXString.h"
#include "platform/base/Json.h"

namespace {

Json::Value sample() {
    Json::Value d;
    base::parseJson(R"({"s":"abc","null_text":"null","n":42,"neg":-7,"f":1.5,"big":12345678901234,
        "t":true,"nil":null,"arr":[1,2],"obj":{"k":1},"num_text":" 12abc","zero_text":"000","y":"yes",
        "neg_text":"-3"})",
                    d);
    return d;
}

TEST(KXSafe, StringForTable) {
    Json::Value d = sample();
    struct Case {
        const char* key;
        const char* plain;
        const char* withDefault;
    } cases[] = {
        {"s", "abc", "abc"},      {"null_text", "", "D"}, {"n", "42", "42"},     {"neg", "-7", "-7"},
        {"f", "1.5", "1.5"},      {"big", "12345678901234", "12345678901234"},  {"t", "1", "1"},
        {"nil", "", "D"},         {"arr", "", "D"},       {"obj", "", "D"},      {"missing", "", "D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KXSafe::stringFor(d, c.key), c.plain) << c.key;
        EXPECT_EQ(KXSafe::stringFor(d, c.key, "D"), c.withDefault) << c.key;
    }
}

TEST(KXSafe, IntegerBoolArrayDictTable) {
    Json::Value d = sample();
    struct Case {
        const char* key;
        int64_t integer;
        bool flag;
    } cases[] = {
        {"n", 42, true},        {"neg", -7, true},       {"f", 1, true},         {"t", 1, true},
        {"num_text", 12, true}, {"zero_text", 0, false}, {"y", 0, true},         {"neg_text", -3, true},
        {"s", 0, false},        {"nil", 0, false},       {"arr", 0, false},      {"missing", 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KXSafe::integerFor(d, c.key), c.integer) << c.key;
        EXPECT_EQ(KXSafe::boolFor(d, c.key), c.flag) << c.key;
    }
    EXPECT_EQ(KXSafe::arrayFor(d, "arr").size(), 2u);
    EXPECT_TRUE(KXSafe::arrayFor(d, "obj").isArray());
    EXPECT_EQ(KXSafe::arrayFor(d, "obj").size(), 0u);
    EXPECT_EQ(KXSafe::dictFor(d, "obj")["k"].asInt(), 1);
    EXPECT_TRUE(KXSafe::dictFor(d, "arr").isObject());
    EXPECT_EQ(KXSafe::dictFor(d, "arr").size(), 0u);
}

TEST(KXSafe, NonObjectsAndHugeTextNeverThrow) {
    Json::Value array(Json::arrayValue);
    array.append(1);
    EXPECT_EQ(KXSafe::stringFor(array, "x"), "");
    EXPECT_EQ(KXSafe::integerFor(Json::Value("text"), "x"), 0);
    Json::Value d;
    d["huge"] = "99999999999999999999999";
    EXPECT_EQ(KXSafe::integerFor(d, "huge"), INT64_MAX);
    Json::Value target;
    KXSafe::setValue(target, "", "v");
    KXSafe::setValue(target, "k", Json::Value());
    EXPECT_EQ(target.size(), 1u);
    EXPECT_EQ(target[""].asString(), "");
    KXSafe::setValue(target, "k", 5);
    EXPECT_EQ(target["k"].asInt(), 5);
}

TEST(KXString, NumberAndByteFormats) {
    struct Case {
        int64_t n;
        const char* text;
    } numbers[] = {
        {0, "0"}, {9999, "9999"}, {-5, "-5"}, {10000, "1.0万"}, {12345, "1.2万"}, {99999999, "1.0亿"} /* single precision rounds it up to 10^8 */, {99940000, "9994.0万"},
        {100000000, "1.0亿"}, {250000000, "2.5亿"},
    };
    for (const auto& c : numbers) EXPECT_EQ(KX::getNumberFormat(c.n), c.text) << c.n;
    struct Bytes {
        int64_t n;
        const char* text;
    } sizes[] = {
        {0, "0.0B"}, {1024, "1024.0B"}, {1536, "1.5KB"}, {5 * 1024 * 1024, "5.0MB"},
        {int64_t(3) << 30, "3.0GB"}, {int64_t(2048) << 30, "2048.0GB"},
    };
    for (const auto& c : sizes) EXPECT_EQ(KX::getByteSizeFormat(c.n), c.text) << c.n;
}

TEST(KXString, EmptinessAndJson) {
    EXPECT_TRUE(KX::isEmpty(std::string("  ")));
    EXPECT_FALSE(KX::isEmpty(std::string(" \n")));
    EXPECT_EQ(KX::defaultByString(""), "");
    EXPECT_EQ(KX::defaultByString("x"), "x");
    EXPECT_TRUE(KX::JSONObject(R"({"a":[1]})").has_value());
    EXPECT_FALSE(KX::JSONObject(R"({"a":)").has_value());
    EXPECT_FALSE(KX::JSONObject("").has_value());
    EXPECT_FALSE(KX::JSONObject(R"({"a":1} trailing)").has_value());
    EXPECT_FALSE(KX::JSONObject(std::string(2000, '[') + std::string(2000, ']')).has_value());  // no throw
    EXPECT_EQ((*KX::JSONObject(R"({"a":1,"a":2})"))["a"].asInt(), 2);  // the last of a repeated key
}

}  // namespace
