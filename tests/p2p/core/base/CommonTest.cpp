/*
 * Checks the engine's basic helpers: checksum, piece size, the TEA cipher, text and number
 * conversion, and address lookup. Most checks compare a result with a fixed value, while the
 * checksum is compared with zlib and the buffer cipher with a block worked out by hand from the
 * same settings. The engine settings and the DNS cache pointer belong to the whole process, so a
 * test that changes one puts it back before it ends.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "p2p/core/base/EngineSettings.h"
#include "p2p/core/base/tamm_common.h"

namespace {

// CalcCrc32 gives the bitwise complement of zlib's crc32. For "123456789" zlib gives CBF43926, so
// 340BC6D9 is expected here; empty input gives 0 in zlib and therefore FFFFFFFF.
TEST(Crc32, IsTheStandardCrcInverted) {
    EXPECT_EQ(CalcCrc32(nullptr, 0), 0xFFFFFFFFu);
    std::vector<std::string> samples = {"", "a", "123456789", std::string(255, '\xA5')};
    std::string all;
    // The length is passed as a uint8_t, so 255 bytes is the longest possible sample. This one
    // holds the values 0 to 254.
    for (int i = 0; i < 255; ++i) all += static_cast<char>(i);
    samples.push_back(all);
    for (const auto& s : samples) {
        auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
        uint32_t standard = static_cast<uint32_t>(crc32(0L, bytes, static_cast<uInt>(s.size())));
        EXPECT_EQ(CalcCrc32(bytes, static_cast<uint8_t>(s.size())), ~standard) << s.size();
    }
}

// Small files share the 16 KiB minimum. Higher up, four times the length doubles the piece: 4, 16
// and 64 GiB give 1, 2 and 4 MiB, so the number of pieces grows more slowly than the file.
TEST(PieceSize, FollowsTheFileLength) {
    const struct {
        int64_t length;
        uint32_t piece;
    } cases[] = {
        {0, 16384},
        {2097152, 16384},
        {2097153, 16384},
        {3 * 1048576, 16384},
        {64 * 1048576LL, 131072},
        {4LL * 1024 * 1048576, 1048576},
        {16LL << 30, 2097152},
        {64LL << 30, 4194304},  // bit 12 of the root, the largest piece
    };
    for (const auto& c : cases) EXPECT_EQ(GetPieceSize(c.length), c.piece) << c.length;
}

TEST(TeaCipher, BlockMatchesThePublishedVector) {
    // Full 32-cycle TEA, all-zero key and block.
    uint32_t key[4] = {0, 0, 0, 0};
    uint32_t v[2] = {0, 0};
    // The block is changed in place and the last argument is the number of cycles. Decryption
    // needs the same number to get back to the start.
    TammTeaEncryptBlock(v, key, 32);
    EXPECT_EQ(v[0], 0x41EA3A0Au);
    EXPECT_EQ(v[1], 0x94BAA940u);
    TammTeaDecryptBlock(v, key, 32);
    EXPECT_EQ(v[0], 0u);
    EXPECT_EQ(v[1], 0u);
}

// Thirteen bytes are one 8-byte block and a tail of 5. The tail is only inverted, which keeps the
// length unchanged without padding.
TEST(TeaCipher, ThirteenBytesEncryptOneBlockAndInvertTheTail) {
    const uint32_t seed = 0x12345678u;
    unsigned char plain[13];
    for (int i = 0; i < 13; ++i) plain[i] = static_cast<unsigned char>(0x10 + i);
    unsigned char buffer[13];
    memcpy(buffer, plain, sizeof buffer);
    TammEncryptBuffer(buffer, 13, seed);

    // The first block: 16 cycles, little-endian words, key {seed, seed + w1, seed + w2, seed + w3}.
    CEngineSettings settings = CEngineSettings::Get();
    uint32_t key[4] = {seed, seed + settings.teaKeyWords[0], seed + settings.teaKeyWords[1],
                       seed + settings.teaKeyWords[2]};
    // The plain bytes 10 11 12 13 read as a little-endian word give 0x13121110.
    uint32_t v[2] = {0x13121110u, 0x17161514u};
    TammTeaEncryptBlock(v, key, 16);
    uint32_t got[2];
    memcpy(got, buffer, 8);  // this machine is little-endian, as the wire form is
    EXPECT_EQ(got[0], v[0]);
    EXPECT_EQ(got[1], v[1]);
    // The cast is needed because ~ works on an int. Byte 8 is 0x18, its complement is 0xFFFFFFE7,
    // and the cast leaves 0xE7.
    for (int i = 8; i < 13; ++i) EXPECT_EQ(buffer[i], static_cast<unsigned char>(~plain[i])) << i;

    TammDecryptBuffer(buffer, 13, seed);
    EXPECT_EQ(0, memcmp(buffer, plain, 13));

    unsigned char untouched[4] = {1, 2, 3, 4};
    // A zero or negative length must leave the buffer alone.
    TammEncryptBuffer(untouched, 0, seed);
    TammEncryptBuffer(untouched, -3, seed);
    EXPECT_EQ(untouched[0], 1);
}

TEST(TeaCipher, KeyWordsComeFromTheSettings) {
    CEngineSettings saved = CEngineSettings::Get();
    unsigned char a[8] = {0}, b[8] = {0};
    TammEncryptBuffer(a, 8, 7);
    CEngineSettings changed = saved;
    // Both buffers and the seed are equal, so this single flipped bit is the only possible cause
    // of a different result.
    changed.teaKeyWords[1] ^= 1;
    CEngineSettings::Set(changed);
    TammEncryptBuffer(b, 8, 7);
    // Restored before the check, so the changed key cannot reach later tests.
    CEngineSettings::Set(saved);
    EXPECT_NE(0, memcmp(a, b, 8));
}

TEST(Conversions, DecimalRangeCopiesAndItoa) {
    // Both indexes are inclusive: 2 to 5 covers "1234". One non-digit in the range makes the whole
    // result 0, not the 12 read before it.
    EXPECT_EQ(ParseDecimalRange("ab1234cd", 2, 5), 1234u);
    EXPECT_EQ(ParseDecimalRange("ab12x4cd", 2, 5), 0u);

    char small[4];
    EXPECT_EQ(TammStrcpyS(small, sizeof small, "abc"), 0);
    EXPECT_STREQ(small, "abc");
    // Four letters and the terminator need five bytes. The copy is refused as a whole and the old
    // text stays.
    EXPECT_EQ(TammStrcpyS(small, sizeof small, "abcd"), -1);
    EXPECT_STREQ(small, "abc");
    // Fills all four bytes and leaves no terminator, so small is no longer a string and only its
    // first byte is checked below.
    EXPECT_EQ(TammMemcpyS(small, sizeof small, "wxyz", 4), 0);
    EXPECT_EQ(TammMemcpyS(small, sizeof small, "12345", 5), -1);
    EXPECT_EQ(small[0], 'w');

    char text[] = "Mixed-Case z";
    EXPECT_EQ(TammStrupr(text), 0);
    EXPECT_STREQ(text, "MIXED-CASE Z");

    char out[72];
    EXPECT_STREQ(TammItoa(0, out, 10), "0");
    EXPECT_STREQ(TammItoa(8080, out, 10), "8080");
    // The text must be in the caller's buffer, not just behind the returned pointer.
    EXPECT_STREQ(out, "8080");
    EXPECT_STREQ(TammItoa(255, out, 16), "ff");
    EXPECT_STREQ(TammItoa(5, out, 2), "101");

    char ip[16];
    // The address is taken in network byte order, hence htonl. Sixteen bytes hold the longest
    // dotted form, 15 characters, and its terminator.
    EXPECT_STREQ(IpToStr(htonl(0x7F000001u), ip), "127.0.0.1");
}

// A cache whose answers the test controls. GetIp returns 1 for "not yet" and 0 once the address is
// filled in.
class CountingCache : public IDnsCache {
public:
    int AddHost(const char*) override {
        ++adds;
        return 1;
    }
    int GetIp(const char*, uint32_t* ip) override {
        ++gets;
        // The call is counted before the comparison, so with readyAfter 3 the first two calls are
        // told to wait and the third gets the answer.
        if (gets < readyAfter) return 1;
        *ip = answer;
        return 0;
    }
    std::atomic<int> adds{0}, gets{0};
    int readyAfter = 1;
    uint32_t answer = 0;
};

TEST(DnsParse, DottedAddressSkipsTheCacheOthersWaitOnIt) {
    CountingCache cache;
    TammSetDnsCache(&cache);
    EXPECT_EQ(DnsParse("10.1.2.3:8080"), inet_addr("10.1.2.3"));
    EXPECT_EQ(cache.adds.load(), 0);

    cache.answer = inet_addr("192.0.2.7");
    cache.readyAfter = 3;  // two "not yet" answers, 10 ms apart
    EXPECT_EQ(DnsParse("tracker.example:80"), inet_addr("192.0.2.7"));
    EXPECT_EQ(cache.adds.load(), 1);
    EXPECT_EQ(cache.gets.load(), 3);

    // The all-zero address is no address: it goes to the cache like a name, which answers 0.
    cache.gets = 0;
    cache.readyAfter = 1;
    cache.answer = 0;
    EXPECT_EQ(DnsParse("0.0.0.0"), 0u);
    // Only gets was set back to 0, so this counts the earlier name as well.
    EXPECT_EQ(cache.adds.load(), 2);
    uint32_t ip = 99;
    EXPECT_EQ(ParseServerIp(&ip, "0.0.0.0"), -1);
    // A failed parse leaves the caller's value as it was.
    EXPECT_EQ(ip, 99u);
    // The cache is a local variable; the global pointer must let go of it before it is destroyed.
    TammSetDnsCache(nullptr);
}

}  // namespace
