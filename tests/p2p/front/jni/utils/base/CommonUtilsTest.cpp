#include "p2p/front/jni/utils/base/CommonUtils.h"

#include <gtest/gtest.h>

#include <cstring>

namespace front {
namespace {

TEST(CommonUtils, UrlEscapeKeepsOnlyUnreservedBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a b/c", "a%20b%2Fc"},
      {"~", "%7E"},
      {"AZaz09.-_", "AZaz09.-_"},
      {"rtmp://a/b?x=1&y", "rtmp%3A%2F%2Fa%2Fb%3Fx%3D1%26y"},
      {"\xE4\xB8\xAD", "%E4%B8%AD"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(urlEscape(c.in), c.out) << c.in;

  char out[3 * 5 + 1];
  const char* text = "a b/c";
  EXPECT_EQ(urlEscape(text, 5, out), text + 5);
  EXPECT_STREQ(out, "a%20b%2Fc");
}

TEST(CommonUtils, Base64RoundTripsAndDecodesLikeTheWire) {
  EXPECT_EQ(base64Encode("abc", 3), "YWJj");
  EXPECT_EQ(base64Encode("ab", 2), "YWI=");
  EXPECT_EQ(base64Encode("a", 1), "YQ==");
  EXPECT_EQ(base64Encode("", 0), "");

  auto abc = base64Decode("YWJj", false);
  EXPECT_EQ(std::string(abc.begin(), abc.end()), "abc");
  // "=" decodes as 0: three bytes, the last one NUL unless trimmed.
  EXPECT_EQ(base64Decode("YWI=", false).size(), 3u);
  auto trimmed = base64Decode("YWI=", true);
  EXPECT_EQ(std::string(trimmed.begin(), trimmed.end()), "ab");
  // A trailing partial group is ignored; bytes outside the alphabet count as 0.
  EXPECT_EQ(base64Decode("YWJjYW", false).size(), 3u);
  EXPECT_EQ(base64Decode("!!!!", false), std::vector<uint8_t>({0, 0, 0}));

  std::vector<uint8_t> all(255);  // a multiple of 3: no padding bytes come back
  for (int i = 0; i < 255; ++i) all[size_t(i)] = uint8_t(i + 1);
  EXPECT_EQ(base64Decode(base64Encode(all.data(), all.size()), false), all);
}

TEST(CommonUtils, BoundedCopiesAlwaysTerminate) {
  char buf[5];
  EXPECT_EQ(boundedCopy(buf, "abcdefg", sizeof buf), 7u);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(boundedCopy(buf, "ab", sizeof buf), 2u);
  EXPECT_EQ(boundedAppend(buf, "cdef", sizeof buf), 6u);
  EXPECT_STREQ(buf, "abcd");
  char untouched[2] = {'x', 'y'};
  EXPECT_EQ(boundedCopy(untouched, "abc", 0), 3u);
  EXPECT_EQ(untouched[0], 'x');
}

TEST(CommonUtils, ResolveUrlAgainstPlaylist) {
  const char* base = "http://h/p/list.m3u8";
  struct Case {
    const char* base;
    const char* ref;
    const char* out;
  } cases[] = {
      {base, "seg1.ts", "http://h/p/seg1.ts"},
      {base, "/x.ts", "http://h/x.ts"},
      {base, "../y.ts", "http://h/y.ts"},
      {base, "http://o/z.ts", "http://o/z.ts"},
      {base, "//cdn/z.ts", "http://cdn/z.ts"},
      {"http://h/p/list.m3u8?token=1", "seg.ts?x", "http://h/p/seg.ts?x"},
      {"http://h/p/list.m3u8?token=1", "?token=2", "http://h/p/list.m3u8?token=2"},
      {"http://h/a/b/c/list.m3u8", "../../s.ts", "http://h/a/s.ts"},
      // Climbing stops at the host's root.
      {"http://h/p/list.m3u8", "../../../y.ts", "http://h/../../y.ts"},
      {"http://h/../list.m3u8", "../y.ts", "http://h/../../y.ts"},
      {"list.m3u8", "seg.ts", "seg.ts"},
      {"a/list.m3u8", "../seg.ts", "seg.ts"},
      {nullptr, "seg.ts", "seg.ts"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveUrl(c.base, c.ref), c.out) << (c.base ? c.base : "-") << " + " << c.ref;

  char small[12];
  resolveUrl(small, sizeof small, base, "seg1.ts");
  EXPECT_STREQ(small, "http://h/p/");
}

TEST(CommonUtils, ClocksMoveForward) {
  double a = now(), m = monotonicNow();
  EXPECT_GT(a, 1.4e9);
  EXPECT_GE(monotonicNow(), m);
  EXPECT_GE(now(), a);
}

}  // namespace
}  // namespace front
