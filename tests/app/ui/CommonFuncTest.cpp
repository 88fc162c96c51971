#include <gtest/gtest.h>

#include "app/ui/CommonFunc.h"

namespace {

TEST(CommonFuncDateEncode, MatchesHandComputedVectors) {
    const std::string key = "key.korvel.io";
    struct Case {
        std::string text, expected;
    } cases[] = {
        // 'a'+'k' = 0xCC, 'b'+'e' = 0xC7
        {"ab", "zMc="},
        // U+4E2D + 'k' = 0x4E98 -> 0x98: one byte per UTF-16 unit
        {"中", "mA=="},
        // a surrogate pair is two units: 0xD83D+'k' -> 0xA8, 0xDE00+'e' -> 0x65
        {"\xF0\x9F\x98\x80", "qGU="},
        // 14 units: the 13-character key wraps round to 'k' for the last one
        {"AAAAAAAAAAAAAA", "rKa6b6yws7emrW+qsKw="},
    };
    for (const auto& c : cases) {
        auto out = CommonFunc::dateEncode(c.text, key);
        ASSERT_TRUE(out.has_value()) << c.text;
        EXPECT_EQ(*out, c.expected) << c.text;
    }
    // ASCII text (and the pretty-printed JSON the purchase tool sends) round-trips.
    std::string json = "{\n   \"askid\" : \"201601011234\",\n   \"payFrom\" : \"ipad\"\n}";
    EXPECT_EQ(CommonFunc::dateDecode(*CommonFunc::dateEncode(json, key), key), json);
}

TEST(CommonFuncDateEncode, YieldsNothingForEmptyKeyEmptyOrInvalidText) {
    EXPECT_FALSE(CommonFunc::dateEncode("abc", "").has_value());
    EXPECT_FALSE(CommonFunc::dateEncode("", "key.korvel.io").has_value());
    for (std::string bad : {std::string("\xC3"), std::string("a\xFF" "b"), std::string("\xED\xA0\x80"),  // lone surrogate
                            std::string("\xC0\xAF"), std::string("\xF4\x90\x80\x80")}) {                   // overlong, > U+10FFFF
        EXPECT_FALSE(CommonFunc::dateEncode(bad, "key.korvel.io").has_value());
    }
}

TEST(CommonFuncAskId, IsDateThenNonNegative31BitNumber) {
    std::tm day{};
    day.tm_year = 2016 - 1900;
    day.tm_mon = 0;
    day.tm_mday = 9;
    EXPECT_EQ(CommonFunc::askIDFor(day, 42), "2016010942");
    EXPECT_EQ(CommonFunc::askIDFor(day, 2147483647), "201601092147483647");

    CommonFunc::setRandomSource([] { return 0xFFFFFFFFu; });
    std::string id = CommonFunc::getAskID();
    CommonFunc::setRandomSource(nullptr);
    ASSERT_EQ(id.size(), 8u + 10u);
    EXPECT_EQ(id.substr(8), "2147483647");  // the top bit is dropped, never a minus sign
}

TEST(CommonFuncMd5, KnownVectors) {
    EXPECT_EQ(CommonFunc::md5Hash(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(CommonFunc::md5Hash("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CommonFunc::md5Hash("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
    // 80 bytes: padding spills into a second block
    EXPECT_EQ(CommonFunc::md5Hash("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(CommonFuncBase64, RoundTripAndRejectsGarbage) {
    for (std::string s : {std::string(""), std::string("f"), std::string("fo"), std::string("foo"), std::string("\x00\xFF\x10", 3)}) {
        EXPECT_EQ(CommonFunc::base64Decode(CommonFunc::base64Encode(s)), s);
    }
    EXPECT_EQ(CommonFunc::base64Encode("foob"), "Zm9vYg==");
    EXPECT_EQ(CommonFunc::base64Decode("Zm9v\r\nYg=="), "foob");
    EXPECT_FALSE(CommonFunc::base64Decode("Zm9").has_value());
    EXPECT_FALSE(CommonFunc::base64Decode("Zm=v").has_value());
    EXPECT_FALSE(CommonFunc::base64Decode("Zm9*").has_value());
}

TEST(CommonFuncQuery, AppendsEscapedPairsWithTheRightSeparator) {
    Json::Value params;
    params["q"] = "a b&c";
    params["n"] = 3;
    EXPECT_EQ(CommonFunc::addQueryStringToUrlString("http://h/p", params), "http://h/p?n=3&q=a%20b%26c");
    EXPECT_EQ(CommonFunc::addQueryStringToUrlString("http://h/p?x=1", params), "http://h/p?x=1&n=3&q=a%20b%26c");
    EXPECT_EQ(CommonFunc::addQueryStringToUrlString("http://h/p", Json::Value()), "http://h/p");
    // Path segments are escaped one by one; the slashes stay.
    EXPECT_EQ(CommonFunc::escapePath("api/static/live.roomid/1 2/../中.json"),
              "api/static/live.roomid/1%202/../%E4%B8%AD.json");
    EXPECT_EQ(CommonFunc::urlEscape("a/b?c"), "a%2Fb%3Fc");
}

TEST(CommonFuncGirlCode, PicksFirstItemWhoseFirstPartIsOne) {
    struct Case {
        const char* text;
        int64_t code;
    } cases[] = {
        {"", 0},           {"1#255", 255},   {"2#7;1#12", 12}, {"1;1#9", 9},
        {"2#5;3#6", 0},    {"1#12#x;1#3", 12}, {"01#4", 4},    {"x#4", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CommonFunc::getGirlCodeByEmot(c.text), c.code) << c.text;
}

TEST(CommonFuncEmpty, SpacesOnlyAreEmptyOtherWhiteSpaceIsText) {
    EXPECT_TRUE(CommonFunc::isEmptyString(Json::Value()));
    EXPECT_TRUE(CommonFunc::isEmptyString(Json::Value("   ")));
    EXPECT_FALSE(CommonFunc::isEmptyString(Json::Value("\t")));
    EXPECT_FALSE(CommonFunc::isEmptyString(Json::Value(0)));
    EXPECT_TRUE(CommonFunc::isEmptyString(std::string("")));
}

}  // namespace
