#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "p2p/core/base/tamm_string.h"

namespace {

TEST(HashText, ReadsEitherCaseAndWritesUpperCase) {
    const std::string upper = "00FF10AB9C" + std::string(30, 'E');
    std::string lower = upper;
    for (char& c : lower) c = static_cast<char>(tolower(c));
    HASH a, b;
    HexToHash(upper.c_str(), a);
    HexToHash(lower.c_str(), b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.data[1], 0xFF);
    EXPECT_EQ(a.data[3], 0xAB);
    EXPECT_EQ(HashToHex(a), upper);

    HASH ab;
    memset(ab.data, 0xAB, 20);
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += "AB";
    EXPECT_EQ(HashToHex(ab), expected);
}

TEST(HashText, StopsAtTheFirstBadPairAndNeverReadsPastTheText) {
    HASH h;
    memset(h.data, 0x55, 20);
    HexToHash("00ffzz", h);
    EXPECT_EQ(h.data[0], 0x00);
    EXPECT_EQ(h.data[1], 0xFF);
    for (int i = 2; i < 20; ++i) EXPECT_EQ(h.data[i], 0x55) << i;

    memset(h.data, 0x55, 20);
    HexToHash("abc", h);  // half a pair at the end: only "ab" converts
    EXPECT_EQ(h.data[0], 0xAB);
    EXPECT_EQ(h.data[1], 0x55);
}

TEST(UrlEncode, KeepsOnlyLettersAndDigits) {
    char out[3 * 5 + 1];
    int length = -1;
    UrlEncode(reinterpret_cast<const unsigned char*>("a b-c"), 5, out, &length);
    EXPECT_STREQ(out, "a%20b%2Dc");
    EXPECT_EQ(length, 9);
    EXPECT_EQ(UrlEncode(std::string("Az09\xE4/?=&")), "Az09%E4%2F%3F%3D%26");
    EXPECT_EQ(UrlEncode(std::string()), "");
}

TEST(Utf8ToUcs2, MakesLittleEndianUnitsAndStaysInBounds) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"\xE4\xB8\xAD", std::string("\x2D\x4E", 2)},  // U+4E2D
        {"ab", "ab"},
        {"\xC3\xA9x", std::string("\xE9\x00x", 3)},      // U+00E9 then x
        {"a\xE4\xB8", "a\xE4\xB8"},                      // cut off: copied as it is
        {"\xC3", "\xC3"},
        {std::string("\x00\x80", 2), std::string("\x00\x80", 2)},
    };
    for (const auto& c : cases) {
        unsigned char out[16];
        int length = -1;
        Utf8ToUcs2(reinterpret_cast<const unsigned char*>(c.in.data()), static_cast<int>(c.in.size()), out, &length);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(length)), c.out);
    }
}

TEST(TextHelpers, LinesFileNamesAndByteOrder) {
    char text[] = "x\ny";
    char* cursor = text;
    EXPECT_STREQ(GetNextLine(&cursor), "x");
    EXPECT_STREQ(GetNextLine(&cursor), "y");
    EXPECT_STREQ(GetNextLine(&cursor), "");

    char name[] = "a?b/c\\d|e:f*g<h>i\"j";
    ValidateFileName(name);
    EXPECT_STREQ(name, "a b c d e f g h i j");

    EXPECT_EQ(ByteSwap16(0x1234), 0x3412);
    EXPECT_EQ(ByteSwap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(Htonll(0x0102030405060708ull), 0x0807060504030201ull);
    EXPECT_EQ(Ntohll(Htonll(0x1122334455667788ull)), 0x1122334455667788ull);
}

TEST(Versions, InitAndScrambledPeerRanges) {
    InitVersion();
    EXPECT_EQ(MaxVersion, 1);
    EXPECT_EQ(MinVersion, 1);
    EXPECT_EQ(ProtocolVersion, 121);
    for (int v : {21, 29, 31, 39, 41, 45, 75, 99, 102, 109}) EXPECT_FALSE(IsEncryptVersion(v)) << v;
    for (int v : {22, 28, 32, 38, 42, 44, 76, 98, 103, 108}) EXPECT_TRUE(IsEncryptVersion(v)) << v;
}

}  // namespace
