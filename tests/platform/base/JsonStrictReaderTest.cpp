#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/Json.h"
#include "platform/base/JsonStrictReader.h"
#include "support/JsonSameTree.h"

namespace {

using base::JsonStrictReader;
using Result = JsonStrictReader::Result;

constexpr size_t kNoBound = size_t(-1);

// Whatever the quick reader settles must be exactly jsoncpp's strict reading.
void expectAgreesWithJsoncpp(JsonStrictReader& reader, Json::Value& reused, const std::string& text,
                             bool mustSettle) {
    SCOPED_TRACE(text);
    Result result = reader.read(text, reused, kNoBound);
    if (mustSettle) {
        EXPECT_EQ(result, Result::Parsed);
    }
    if (result != Result::Parsed) return;
    Json::Value expected;
    ASSERT_TRUE(base::parseStrictJson(text, expected)) << "settled a text jsoncpp refuses";
    std::string difference = testsupport::jsonTreeDifference(reused, expected);
    EXPECT_EQ(difference, "");
}

TEST(JsonStrictReaderTest, PlainFormsReadExactlyAsJsoncppReadsThem) {
    const std::vector<std::string> texts = {
        R"({})",
        R"([])",
        " \n\t{ \"a\" : 1 }\r\n ",
        R"({"cmdid":"chatmessage","uid":100123,"level":-5,"ok":true,"no":false,"x":null})",
        R"([{"a":1},{"b":[1,2,[3,{}]]},[],"s",0,-0])",
        R"({"z":1,"a":2,"m":{"k":"v"}})",
        R"({"dup":1,"dup":{"x":2}})",  // the last value wins
        R"({"dup":{"x":2},"dup":"s"})",
        R"({"":"empty key","e":""})",
        R"({"n":[0,7,-7,123456789012345678,-123456789012345678]})",
        R"({"d":[0.5,-0.0,1e3,1E-3,2.5e+10,6.02214076e23,1.7976931348623157e308,0.1]})",
        R"({"esc":"a\"b\\c\/d\b\f\n\r\t"})",
        R"({"u":"\u0041\u00e9\u4e2d\uFFFF","pair":"\ud83d\ude00","nul":"a\u0000b"})",
        R"({"k\u0000ey":1,"k\"q":2})",
        "{\"utf8\":\"主播好厉害 666 😀 é\"}",
        "{\"主播\":\"key in UTF-8\"}",
    };
    for (const auto& text : texts) {
        JsonStrictReader reader;
        Json::Value out;
        expectAgreesWithJsoncpp(reader, out, text, true);
    }
}

TEST(JsonStrictReaderTest, ErrorsAndJsoncppsOwnFormsAreLeftToJsoncpp) {
    const std::vector<std::string> texts = {
        "",
        "   ",
        "1",
        "\"s\"",
        "null",
        "{",
        "[1,",
        "{\"a\":1,}",
        "[1,]",
        "{\"a\" 1}",
        "{a:1}",
        "{'a':1}",
        "[01]",
        "[-01]",
        "[1.]",
        "[.5]",
        "[-]",
        "[1e]",
        "[+1]",
        "[1.5.3]",
        "[truex]",
        "[nul]",
        "[NaN]",
        "[Infinity]",
        "{} x",
        "{}{}",
        std::string("{}\0", 3),
        "\xEF\xBB\xBF{}",  // a byte order mark
        "// c\n{}",
        "{} /* c */",
        "[\"\\x\"]",
        "[\"\\u12\"]",
        "[\"\\ud83d\"]",          // a lone high surrogate
        "[\"\\ude00\"]",          // a lone low surrogate
        "[\"\\ud83d\\u0041\"]",   // a high surrogate and no low one
        "[\"raw\ttab\"]",         // raw control characters
        "[\"raw\nline\"]",
        "[\"\xC3\"]",             // cut UTF-8
        "[\"\xC0\xAF\"]",         // overlong
        "[\"\xED\xA0\x80\"]",     // an encoded surrogate
        "[\"\xF4\x90\x80\x80\"]", // past U+10FFFF
        "[\"\xFF\"]",
        "[\"open",
        std::string(70, '[') + std::string(70, ']'),  // deeper than the quick reader goes
    };
    for (const auto& text : texts) {
        JsonStrictReader reader;
        Json::Value out;
        EXPECT_EQ(reader.read(text, out, kNoBound), Result::Unsure) << text;
    }
    // The same texts never settle on a reused tree either.
    JsonStrictReader reader;
    Json::Value reused;
    for (const auto& text : texts) {
        ASSERT_EQ(reader.read("[{\"a\":1,\"b\":[{\"c\":2}]}]", reused, kNoBound), Result::Parsed);
        EXPECT_EQ(reader.read(text, reused, kNoBound), Result::Unsure) << text;
    }
}

TEST(JsonStrictReaderTest, NumbersAtTheEdgesAgreeWhenSettled) {
    // Unsure or the very same reading: jsoncpp's number rules at the edges are its own.
    const std::vector<std::string> texts = {
        "[9223372036854775807]", "[-9223372036854775808]",
        "[9223372036854775808]",   // past Int64: an unsigned value for jsoncpp
        "[18446744073709551616]",  // past UInt64: a double
        "[1e400]", "[-1e400]", "[1e-400]", "[5e-324]", "[2.2250738585072011e-308]",
        "[0.30000000000000004441]", "[123456789012345678901234567890e-10]",
    };
    for (const auto& text : texts) {
        JsonStrictReader reader;
        Json::Value out;
        expectAgreesWithJsoncpp(reader, out, text, false);
    }
}

// A stream of texts of changing shapes read into one tree: each result is a fresh reading.
TEST(JsonStrictReaderTest, ReusedTreeNeverLeaksIntoTheNextResult) {
    const std::vector<std::string> stream = {
        R"([{"a":1,"b":"x"},{"a":2,"b":"y"}])",
        R"([{"b":"y2","a":3},{"a":4,"b":"z"},{"a":5,"b":"w"}])",  // other order, one more
        R"([{"a":6,"a":7}])",                                   // same size, a key twice
        R"([{"a":8}])",                                         // a key fewer
        R"([{"a":9,"b":"v","c":[1,2]}])",                       // a key more
        R"([{"a":10,"c":{"deep":{"er":[{"x":1}]}}}])",          // a key swapped
        R"([{"a":{"b":1}},{"a":[1,2,3]},{"a":"s"}])",           // members change type
        R"([{"a":[1,2,3]},{"a":{"b":1}},{"a":null}])",
        R"([{"a":[]},{"a":{}},{}])",
        R"({"a":1,"b":"x"})",                                   // an object root
        R"({"b":2,"a":"x"})",
        R"([1,2,3,4,5,6,7,8,9,10])",
        R"(["s",{"a":1},[],{"a":2,"b":3}])",
        R"([])",
        R"([{"k":"after an empty array"}])",
    };
    JsonStrictReader reader;
    Json::Value reused;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& text : stream) expectAgreesWithJsoncpp(reader, reused, text, true);

    // After a text left to jsoncpp the tree is whatever the reader left: the next read still
    // gives a fresh reading.
    EXPECT_EQ(reader.read(R"([{"a":1,"b":2},{"a":)", reused, kNoBound), Result::Unsure);
    expectAgreesWithJsoncpp(reader, reused, R"([{"b":3,"a":4},{"a":5,"b":6}])", true);
    EXPECT_EQ(reader.read(R"([{"a":1,"b":2},{"a":5,"c":01}])", reused, kNoBound), Result::Unsure);
    expectAgreesWithJsoncpp(reader, reused, R"([{"a":5,"c":1}])", true);
}

// Mixed lines whose kinds change place from one text to the next (each read into an object
// of its kind kept from earlier), with nested objects, a kind that differs from another only by
// its last key, more kinds than are kept, and errors met halfway through such a reading.
TEST(JsonStrictReaderTest, ObjectsOfShapesSeenLatelyNeverLeakIntoTheNextResult) {
    std::string many = "{";
    for (int i = 0; i < 40; ++i) many += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":" + std::to_string(i);
    many += "}";
    const std::vector<std::string> kinds = {
        R"({"cmdid":"chatmessage","uid":1,"content":"a","level":2})",
        R"({"cmdid":"Gift.Use","gift":{"id":3,"name":"花"},"count":4})",
        R"({"cmdid":"sysmsg","content":"b"})",
        R"({"cmdid":"chatmessage","uid":5,"content":"c","level":{"v":6}})",
        R"({"cmdid":"chatmessage","uid":7,"content":"d","vip":8})",
        R"({"k1":1})", R"({"k2":[1,{"x":2}]})", R"({"k3":null})", R"({"k4":true})", R"({"k5":"s"})",
        R"({"k6":1.5})", R"({"k7":{}})", R"({"k8":[]})", R"({})",
        // Texts whose keys are scanned past values holding the scan's own punctuation, a key
        // set that differs by one key given twice, an escaped key, and more keys than a
        // reused object may have.
        R"({"cmdid":"sysmsg","content":"a}, \"b\":{[","type":1})",
        R"({"cmdid":"sysmsg","content":"\\","type":[{"x":"]"},[1,{"y":"}"}]]})",
        R"({"cmdid":"chatmessage","uid":1,"uid":2,"content":"a"})",
        R"({"cmd\u0069d":"sysmsg","content":"e"})",
        many,
    };
    JsonStrictReader reader;
    Json::Value reused;
    for (size_t round = 0; round < 3 * kinds.size(); ++round) {
        std::string text = "[";
        for (size_t i = 0; i < 4; ++i) text += (i ? "," : "") + kinds[(round * 5 + i * 3) % kinds.size()];
        expectAgreesWithJsoncpp(reader, reused, text + "]", true);
        expectAgreesWithJsoncpp(reader, reused, kinds[(round * 7) % kinds.size()], true);
        if (round % 4 == 1) {
            EXPECT_EQ(reader.read(text.substr(0, text.size() - 6), reused, kNoBound), Result::Unsure);
            EXPECT_EQ(reader.read(R"([{"cmdid":"Gift.Use","gift":{"id":01}}])", reused, kNoBound), Result::Unsure);
        }
    }
}

TEST(JsonStrictReaderTest, SeparatorBoundLeavesLargerTextsToTheCaller) {
    // Four separators: '[', '{' twice and ','; the second reading reuses the first's tree.
    const std::string text = R"([{"a":1},{"b":2}])";
    JsonStrictReader reader;
    Json::Value out;
    EXPECT_EQ(reader.read(text, out, 4), Result::Parsed);
    EXPECT_EQ(reader.read(text, out, 4), Result::Parsed);
    EXPECT_EQ(reader.read(text, out, 3), Result::Unsure);
    EXPECT_EQ(reader.read("[]", out, 0), Result::Unsure);
    EXPECT_EQ(reader.read("[]", out, 1), Result::Parsed);
}

}  // namespace

// The word-at-a-time skip stops exactly where a byte at a time would, whatever plain bytes
// surround the first special one (neighbours of the quote and the backslash included).
TEST(JsonStrictReaderTest, PlainTextSkipStopsAtTheFirstByteThatNeedsALook) {
    const char specials[] = {'\0', '\x1F', '"', '\\', '\x80', '\xC3', '\xFF'};
    const char plains[] = {' ', '!', '#', '[', ']', '~', '\x7F', 'a'};
    for (char plain : plains) {
        for (char special : specials) {
            for (size_t at = 0; at <= 20; ++at) {
                std::string text(24, plain);
                if (at < 20) text[at] = special;
                if (at + 1 < 20) text[at + 1] = special == '"' ? '\\' : '"';  // a second one after it
                const char* end = text.data() + 20;
                const char* stop = base::JsonStrictReader::skipPlainText(text.data(), end);
                EXPECT_EQ(size_t(stop - text.data()), at) << int(plain) << " " << int(special) << " " << at;
            }
        }
    }
}
