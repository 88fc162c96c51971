/*
 * Checks SHA-1 and MD5 against known digests, in one call and in pieces. The one-shot results are
 * proved first against the table and then serve as the reference for the piecewise runs. The last
 * test follows a SHA-1 object through its states: updates, a final digest, refused use after that,
 * and a reset.
 */
#include <gtest/gtest.h>

#include <string>

#include "p2p/core/base/MD5Checksum.h"
#include "p2p/core/base/SHA1.h"
#include "p2p/core/base/tamm_string.h"

namespace {

std::string sha1Hex(const std::string& message) {
    HASH h;
    CSHA1::HashBuffer(message.data(), message.size(), h.data);
    return HashToHex(h);
}

// The two digests differ in letter case because HashToHex prints upper case and the MD5 class
// returns lower case; the comparison is exact.
struct Vector {
    std::string message;
    const char* sha1;
    const char* md5;
};

// 55, 56 and 64 bytes are the one-block and two-block message ends.
const Vector kVectors[] = {
    {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709", "d41d8cd98f00b204e9800998ecf8427e"},
    {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D", "900150983cd24fb0d6963f7d28e17f72"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1",
     "8215ef0796a20bcaaae116d3876c664a"},
    {std::string(55, 'a'), "C1C8BBDC22796E28C0E15163D20899B65621D65A", "ef1772b6dff9a122358552954ad0df65"},
    {std::string(56, 'a'), "C2DB330F6083854C99D4B5BFB6E8F29F201BE699", "3b0c8ac703f828b04c6c197006d17218"},
    {std::string(64, 'a'), "0098BA824B5C16427BD7A1122A5A442A25EC644D", "014842d480b571495a4a0363793f7367"},
};

// Padding needs at least 9 bytes, one marker and an 8-byte length. So 55 bytes just fill one
// 64-byte block, 56 spill into a second, and 64 are followed by a block of padding alone.
TEST(Digest, KnownAnswers) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(v.message.size());
        EXPECT_EQ(sha1Hex(v.message), v.sha1);
        EXPECT_EQ(CMD5Checksum::HashBuffer(v.message.data(), v.message.size()), v.md5);
    }
}

TEST(Digest, PiecewiseUpdatesMatchOneShot) {
    std::string message(200, 'x');
    // As 7 is odd, i * 7 gives a different byte at each of the 200 positions, so lost, repeated or
    // swapped data changes the digest.
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 7);
    // The splits lie around the 64-byte block: a nearly full buffer, an exactly full one, one byte
    // over, and 130 for two blocks and a rest.
    for (size_t split : {1u, 55u, 63u, 64u, 65u, 130u}) {
        CSHA1 sha;
        sha.Update(reinterpret_cast<const uint8_t*>(message.data()), static_cast<unsigned>(split));
        sha.Update(reinterpret_cast<const uint8_t*>(message.data()) + split, static_cast<unsigned>(message.size() - split));
        HASH h;
        ASSERT_EQ(sha.Final(h.data), shaSuccess);
        EXPECT_EQ(HashToHex(h), sha1Hex(message));

        CMD5Checksum md5;
        md5.Update(reinterpret_cast<const uint8_t*>(message.data()), static_cast<uint32_t>(split));
        md5.Update(reinterpret_cast<const uint8_t*>(message.data()) + split, static_cast<uint32_t>(message.size() - split));
        EXPECT_EQ(md5.Final(), CMD5Checksum::HashBuffer(message.data(), message.size()));
    }
}

TEST(Digest, Sha1ErrorsStickUntilReset) {
    CSHA1 sha;
    uint8_t digest[20];
    // A null pointer is accepted when the length is 0. With a length it is refused, but that call
    // alone fails and the object can still be used, as the "abc" update shows.
    EXPECT_EQ(sha.Update(nullptr, 0), shaSuccess);
    EXPECT_EQ(sha.Update(nullptr, 3), shaNull);
    EXPECT_EQ(sha.Final(nullptr), shaNull);
    ASSERT_EQ(sha.Update(reinterpret_cast<const uint8_t*>("abc"), 3), shaSuccess);
    ASSERT_EQ(sha.Final(digest), shaSuccess);
    uint8_t again[20];
    ASSERT_EQ(sha.Final(again), shaSuccess);  // repeated calls give the same digest
    EXPECT_EQ(0, memcmp(digest, again, 20));

    // Once a digest has been made, more data is an error that stays: Final now fails too and does
    // not write its output.
    EXPECT_EQ(sha.Update(reinterpret_cast<const uint8_t*>("d"), 1), shaStateError);
    uint8_t untouched[20] = {0};
    EXPECT_EQ(sha.Final(untouched), shaStateError);
    EXPECT_EQ(untouched[0], 0);

    EXPECT_EQ(sha.Reset(), shaSuccess);
    ASSERT_EQ(sha.Update(reinterpret_cast<const uint8_t*>("abc"), 3), shaSuccess);
    ASSERT_EQ(sha.Final(again), shaSuccess);
    // The same digest again shows that Reset cleared the error and left nothing of the earlier
    // input.
    EXPECT_EQ(0, memcmp(digest, again, 20));
}

}  // namespace
