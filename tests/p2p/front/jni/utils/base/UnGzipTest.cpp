#include "p2p/front/jni/utils/base/UnGzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace front {
namespace {

std::vector<uint8_t> deflateRaw(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&zs, uLong(in.size())) + 16);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A gzip member written by zlib itself (windowBits 31).
std::vector<uint8_t> gzipByZlib(const std::string& in) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&zs, uLong(in.size())) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  zs.next_out = out.data();
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A member with the optional header fields set by hand.
std::vector<uint8_t> gzipWithFields(const std::string& in, uint8_t flags) {
  std::vector<uint8_t> m = {0x1f, 0x8b, 8, flags, 0, 0, 0, 0, 0, 3};
  if (flags & 0x04) m.insert(m.end(), {3, 0, 'x', 'y', 'z'});
  if (flags & 0x08) m.insert(m.end(), {'n', 'a', 'm', 'e', '.', 'j', 's', 'o', 'n', 0});
  if (flags & 0x10) m.insert(m.end(), {'h', 'i', 0});
  if (flags & 0x02) m.insert(m.end(), {0xAB, 0xCD});
  auto raw = deflateRaw(in);
  m.insert(m.end(), raw.begin(), raw.end());
  m.insert(m.end(), 8, 0);  // trailer, not checked
  return m;
}

std::string inflated(const std::vector<uint8_t>& member, size_t capacity, long* rc = nullptr) {
  std::vector<uint8_t> out(capacity);
  long n = unGzip(member.data(), member.size(), out.data(), out.size());
  if (rc) *rc = n;
  return n > 0 ? std::string(out.begin(), out.begin() + n) : std::string();
}

TEST(UnGzip, DecodesZlibMemberAndEveryHeaderField) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "{\"error_code\":0,\"n\":" + std::to_string(i) + "}";
  EXPECT_EQ(inflated(gzipByZlib(text), text.size()), text);
  for (uint8_t flags : {0x00, 0x08, 0x04, 0x10, 0x02, 0x1e})
    EXPECT_EQ(inflated(gzipWithFields(text, flags), text.size() + 10), text) << int(flags);
}

TEST(UnGzip, NeverWritesPastTheBuffer) {
  std::string text(100000, 'a');  // compresses to a few hundred bytes
  auto member = gzipByZlib(text);
  std::vector<uint8_t> out(1000 + 16, 0xEE);
  EXPECT_EQ(unGzip(member.data(), member.size(), out.data(), 1000), kUnGzipTooLarge);
  for (size_t i = 1000; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  long rc = 0;
  EXPECT_EQ(inflated(member, text.size(), &rc), text);
  EXPECT_EQ(rc, long(text.size()));
}

TEST(UnGzip, RejectsOtherDataAndStopsAtDamage) {
  auto good = gzipByZlib("hello hello hello");
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"no magic", {0x1f, 0x8c, 8, 0, 0, 0, 0, 0, 0, 3, 1}},
      {"method 7", {0x1f, 0x8b, 7, 0, 0, 0, 0, 0, 0, 3, 1}},
      {"header only", {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3}},
      {"name without end", {0x1f, 0x8b, 8, 0x08, 0, 0, 0, 0, 0, 3, 'a', 'b'}},
      {"extra longer than data", {0x1f, 0x8b, 8, 0x04, 0, 0, 0, 0, 0, 3, 0xff, 0xff, 1}},
  };
  for (auto& c : cases) {
    long rc = -5;
    EXPECT_EQ(inflated(c.data, 64, &rc), "") << c.name;
    EXPECT_EQ(rc, 0) << c.name;
  }
  // A cut member gives what it decoded so far, nothing more.
  auto cut = std::vector<uint8_t>(good.begin(), good.begin() + 14);
  long rc = -5;
  inflated(cut, 64, &rc);
  EXPECT_GE(rc, 0);
  EXPECT_LE(rc, 17);
}

}  // namespace
}  // namespace front
