#include "p2p/front/jni/utils/base/PayloadUnscrambler.h"

#include <gtest/gtest.h>

#include <vector>

namespace front {
namespace {

// Builds k0 k1 p q | p filler | XORed (4-byte length + payload) | q filler.
std::vector<uint8_t> scramble(uint8_t k0, uint8_t k1, const std::vector<uint8_t>& payload, uint8_t p, uint8_t q) {
  std::vector<uint8_t> plain = {0, 0, 0, uint8_t(payload.size())};
  plain.insert(plain.end(), payload.begin(), payload.end());
  std::vector<uint8_t> out = {k0, k1, p, q};
  out.insert(out.end(), p, 0xF1);
  for (size_t i = 0; i < plain.size(); ++i) out.push_back(plain[i] ^ ((i & 1) ? k1 : k0));
  out.insert(out.end(), q, 0xF2);
  return out;
}

TEST(PayloadUnscrambler, FixedVector) {
  // p = 2, q = 1, L = 20: region 6..18 (m = 13), payload 9 bytes at offset 10.
  std::vector<uint8_t> payload = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  auto buf = scramble(0x5A, 0xC3, payload, 2, 1);
  ASSERT_EQ(buf.size(), 20u);
  auto before = buf;
  size_t offset = 0;
  EXPECT_EQ(unscramble(buf.data(), buf.size(), FillerLengths::Unsigned, &offset), 9);
  EXPECT_EQ(offset, 10u);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 10, buf.begin() + 19), payload);
  // Fillers are left as they were.
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 6), std::vector<uint8_t>(before.begin(), before.begin() + 6));
  EXPECT_EQ(buf[19], before[19]);
}

TEST(PayloadUnscrambler, HostileFillerLengthsAreRejectedUntouched) {
  struct Case {
    const char* name;
    uint8_t p, q;
    size_t len;
    FillerLengths mode;
  } cases[] = {
      {"negative p (signed)", 0x80, 0, 40, FillerLengths::Signed},
      {"negative q (signed)", 0, 0xFF, 40, FillerLengths::Signed},
      {"p past the end", 200, 0, 40, FillerLengths::Unsigned},
      {"p + q past the end", 20, 17, 40, FillerLengths::Unsigned},
      {"shorter than the keys", 0, 0, 3, FillerLengths::Unsigned},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> buf(64, 0x77);
    buf[0] = 1, buf[1] = 2, buf[2] = c.p, buf[3] = c.q;
    auto before = buf;
    EXPECT_EQ(unscramble(buf.data(), c.len, c.mode, nullptr), kUnscrambleRejected) << c.name;
    EXPECT_EQ(buf, before) << c.name;
  }
  // Read unsigned, 0x80 is a legal 128-byte filler when it fits.
  std::vector<uint8_t> payload = {'o', 'k'};
  auto big = scramble(9, 8, payload, 0x80, 0);
  size_t offset = 0;
  EXPECT_EQ(unscramble(big.data(), big.size(), FillerLengths::Unsigned, &offset), 2);
  EXPECT_EQ(offset, 8u + 0x80);
  // A region shorter than its length field gives a negative length; callers count it as 0.
  std::vector<uint8_t> tiny = {1, 2, 0, 0, 9, 9};
  EXPECT_EQ(unscramble(tiny.data(), tiny.size(), FillerLengths::Unsigned, nullptr), -2);
}

TEST(PayloadUnscrambler, OuterHeadAndMarks) {
  std::vector<uint8_t> json = {'{', '}', '\n'};
  auto inner = scramble(0x11, 0x22, json, 3, 2);
  std::vector<uint8_t> reply = {0x80, 0, 0, 0};
  reply.insert(reply.end(), inner.begin(), inner.end());
  EXPECT_TRUE(hasScrambleBit(reply.data(), reply.size()));
  EXPECT_EQ(unscrambleToFront(reply.data(), reply.size(), FillerLengths::Signed), 3u);
  EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 3), json);

  std::vector<uint8_t> hostile = {0x80, 0, 0, 0, 1, 2, 0xF0, 0xF0, 5, 5};
  EXPECT_EQ(unscrambleToFront(hostile.data(), hostile.size(), FillerLengths::Signed), 0u);
  EXPECT_EQ(unscrambleToFront(hostile.data(), 2, FillerLengths::Signed), 0u);

  const uint8_t minus2[] = {0xFF, 0xFF, 0xFF, 0xFE}, minus1[] = {0xFF, 0xFF, 0xFF, 0xFF}, len[] = {0, 0, 1, 0};
  EXPECT_TRUE(isScrambledPieceHead(minus2, 4));
  EXPECT_FALSE(isScrambledPieceHead(minus1, 4));
  EXPECT_FALSE(isScrambledPieceHead(len, 4));
  EXPECT_FALSE(isScrambledPieceHead(minus2, 3));
  EXPECT_FALSE(hasScrambleBit(len, 4));
}

}  // namespace
}  // namespace front
