// Request heads of the local HTTP server read from bytes alone: framing across segments and its
// bound, the two URL forms and their HASH, Range values and the keep-alive wish.
#include <gtest/gtest.h>

#include "p2p/core/live/HttpRequestFramer.h"
#include "p2p/core/live/HttpRequestHead.h"
#include "p2p/core/base/tamm_string.h"

namespace {

// Checks the framer and the two parsers on strings in memory, with no socket or server. The framer
// tests append bytes and call Next until it gives a whole head, asks for more or refuses the
// length. The parser tests hand a complete head to ParseHttpRequestHead, or a bare Range value to
// ParseHttpByteRange, and compare the fields that come back. Heads are mostly built by Get around
// the 40 hex digits of kHex, whose letters are upper case so that a lowered copy really differs.
const std::string kHex = "0123456789ABCDEF0123456789ABCDEF01234567";

// Each line in `headers` must bring its own CRLF, since the last one added here is the blank line
// that ends the head. Without it, "Range: bytes=1-" would swallow that CRLF and the head would
// stay unfinished.
std::string Get(const std::string& path, const std::string& headers = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

TEST(HttpRequestFramer, AHeadSplitAtEverySizeIsTakenOnceWhole) {
    std::string request = Get("/nxlive/" + kHex);
    // The cut stops one short of the full size, so the first part is never a whole head; the last
    // round holds back just the final line feed.
    for (size_t cut = 1; cut < request.size(); ++cut) {
        CHttpRequestFramer framer;
        std::string head;
        framer.Append(request.data(), cut);
        ASSERT_EQ(CHttpRequestFramer::kNeedMore, framer.Next(head)) << cut;
        framer.Append(request.data() + cut, request.size() - cut);
        ASSERT_EQ(CHttpRequestFramer::kHead, framer.Next(head)) << cut;
        EXPECT_EQ(request, head);
        // The head was consumed when taken: a second call finds nothing left and must not hand it
        // out again.
        EXPECT_EQ(CHttpRequestFramer::kNeedMore, framer.Next(head));
    }
}

TEST(HttpRequestFramer, TwoHeadsInOneReadComeOutInOrder) {
    std::string first = Get("/a"), second = Get("/b");
    std::string bytes = first + second + "GET /c";
    CHttpRequestFramer framer;
    framer.Append(bytes.data(), bytes.size());
    std::string head;
    ASSERT_EQ(CHttpRequestFramer::kHead, framer.Next(head));
    EXPECT_EQ(first, head);
    ASSERT_EQ(CHttpRequestFramer::kHead, framer.Next(head));
    EXPECT_EQ(second, head);
    EXPECT_EQ(CHttpRequestFramer::kNeedMore, framer.Next(head));
    // Taking a head removes only its own bytes, so the 6 of "GET /c" stay buffered for the next
    // read.
    EXPECT_EQ(6u, framer.Pending());
}

TEST(HttpRequestFramer, HeadsAreBoundedWhateverTheSegments) {
    // Exactly at the bound: taken.
    std::string fits = "GET /x HTTP/1.1\r\nX: " + std::string(kHttpMaxRequestHead - 24, 'a') + "\r\n\r\n";
    // The fixed text is 24 bytes: 20 up to and including "X: " and 4 for the closing CRLFs.
    // Filling with the bound minus 24 therefore lands exactly on it, and minus 23 gives one byte
    // more.
    ASSERT_EQ(kHttpMaxRequestHead, fits.size());
    CHttpRequestFramer ok;
    std::string head;
    ok.Append(fits.data(), fits.size());
    EXPECT_EQ(CHttpRequestFramer::kHead, ok.Next(head));

    // One byte more, in one read or in many: refused.
    std::string over = "GET /x HTTP/1.1\r\nX: " + std::string(kHttpMaxRequestHead - 23, 'a') + "\r\n\r\n";
    CHttpRequestFramer whole;
    whole.Append(over.data(), over.size());
    EXPECT_EQ(CHttpRequestFramer::kTooLong, whole.Next(head));
    CHttpRequestFramer pieces;
    CHttpRequestFramer::Result r = CHttpRequestFramer::kNeedMore;
    // Next runs after each slice of up to 1000 bytes, so the bound has to hold for the buffered
    // total and not for one Append. The loop ends at the first answer other than kNeedMore.
    for (size_t at = 0; at < over.size() && r == CHttpRequestFramer::kNeedMore; at += 1000) {
        pieces.Append(over.data() + at, std::min<size_t>(1000, over.size() - at));
        r = pieces.Next(head);
    }
    EXPECT_EQ(CHttpRequestFramer::kTooLong, r);

    // No blank line at all.
    CHttpRequestFramer endless;
    // A full bound of bytes without an end is refused at once, because any terminator still to
    // come would push the head past the bound.
    std::string junk(kHttpMaxRequestHead, 'z');
    endless.Append(junk.data(), junk.size());
    EXPECT_EQ(CHttpRequestFramer::kTooLong, endless.Next(head));
}

TEST(HttpRequestHead, PathsAndHashes) {
    HASH expected;
    HexToHash(kHex.c_str(), expected);
    std::string lower = kHex;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        std::string request;
        HttpRequestHead::Kind kind;
        bool hashOk;
        std::string item;
        bool itemOk;
    };
    // The "%2E" row has 20 + 3 + 17 = 40 characters, so it fails on the percent sign and not on
    // length: escapes are not decoded. A task URL without an item part takes the hash text as its
    // item name.
    const Case cases[] = {
        {Get("/nxlive/" + kHex), HttpRequestHead::kLive, true, "", false},
        {Get("/nxlive/" + lower + ".flv?sign=1"), HttpRequestHead::kLive, true, "", false},  // rest ignored
        {Get("/nxlive/" + kHex.substr(0, 39)), HttpRequestHead::kLive, false, "", false},
        {Get("/nxlive/" + kHex.substr(0, 39) + "G"), HttpRequestHead::kLive, false, "", false},
        {Get("/nxlive/" + kHex.substr(0, 20) + "%2E" + kHex.substr(0, 17)), HttpRequestHead::kLive, false, "", false},
        {Get("/nxhttpagent/" + kHex), HttpRequestHead::kTask, true, kHex, true},
        {Get("/nxhttpagent/" + kHex + "/index.m3u8?t=1"), HttpRequestHead::kTask, true, "index.m3u8", true},
        {Get("/nxhttpagent/" + kHex + "/..%2f.."), HttpRequestHead::kTask, true, "..%2f..", false},
        {Get("/nxhttpagent/" + kHex + "/"), HttpRequestHead::kTask, true, "", false},
        {Get("/nxhttpagent/" + kHex + "/a\\b.ts"), HttpRequestHead::kTask, true, "a\\b.ts", false},
        {Get("/favicon.ico"), HttpRequestHead::kOther, false, "", false},
        {"POST /nxlive/" + kHex + " HTTP/1.1\r\n\r\n", HttpRequestHead::kOther, false, "", false},
        {"GET /nxlive/" + kHex + "\r\n\r\n", HttpRequestHead::kOther, false, "", false},  // no version
        {"\r\n" + Get("/nxlive/" + kHex), HttpRequestHead::kLive, true, "", false},
        {"", HttpRequestHead::kOther, false, "", false},
    };
    for (const Case& c : cases) {
        HttpRequestHead head = ParseHttpRequestHead(c.request);
        SCOPED_TRACE(c.request);
        EXPECT_EQ(c.kind, head.kind);
        EXPECT_EQ(c.hashOk, head.hashOk);
        // A refused hash must come back all zero, with no digits left from a partial parse.
        EXPECT_TRUE(c.hashOk ? head.hash == expected : head.hash.IsZero());
        if (c.kind == HttpRequestHead::kTask) {
            // The name is compared even where itemOk is false: a refused name is still reported as
            // it was sent, with "%2f" left undecoded.
            EXPECT_EQ(c.item, head.itemName);
            EXPECT_EQ(c.itemOk, head.itemNameOk);
        }
    }
}

TEST(HttpRequestHead, RangeValues) {
    struct Case {
        std::string value;
        bool ok;
        uint64_t start;
        bool hasEnd;
        uint64_t end;
    };
    // Outer blanks and the case of the unit are tolerated, but a blank or sign before the number
    // is not. The largest start taken is 2^63 - 1.
    const Case cases[] = {
        {"bytes=100-", true, 100, false, 0},
        {"bytes=100-999", true, 100, true, 999},
        {"  bytes=0-0 ", true, 0, true, 0},
        {"BYTES=5-", true, 5, false, 0},
        {"bytes=9223372036854775807-", true, 9223372036854775807ull, false, 0},
        {"bytes=9223372036854775808-", false, 0, false, 0},  // past a signed 64-bit offset
        {"bytes=99999999999999999999-", false, 0, false, 0},
        {"bytes=-500", false, 0, false, 0},                  // suffix ranges are not served
        {"bytes=500-100", false, 0, false, 0},               // end before start
        {"bytes=1-2,5-6", false, 0, false, 0},
        {"bytes=+1-", false, 0, false, 0},
        {"bytes= 1-", false, 0, false, 0},
        {"bytes=1", false, 0, false, 0},
        {"items=1-2", false, 0, false, 0},
        {"", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        // The outputs start with values no row expects together, so a parser that left them
        // untouched would show. For "bytes=100-" it must clear hasEnd and set end to 0.
        uint64_t start = 7, end = 7;
        bool hasEnd = true;
        SCOPED_TRACE(c.value);
        ASSERT_EQ(c.ok, ParseHttpByteRange(c.value, start, hasEnd, end));
        // After a refusal the outputs are not checked, so callers should not rely on them.
        if (!c.ok) continue;
        EXPECT_EQ(c.start, start);
        EXPECT_EQ(c.hasEnd, hasEnd);
        EXPECT_EQ(c.end, end);
    }
}

TEST(HttpRequestHead, HeadersRangeAndKeepAlive) {
    std::string path = "/nxhttpagent/" + kHex;
    struct Case {
        std::string headers;
        HttpRequestHead::RangeState range;
        uint64_t start;
        bool keepAlive;
    };
    // A malformed Range gives kBadRange with start 0, distinct from having no Range. Keep-alive
    // has to be asked for, although Get sends HTTP/1.1. "Range:" inside another header's value
    // does not count.
    const Case cases[] = {
        {"", HttpRequestHead::kNoRange, 0, false},
        {"Range: bytes=100-\r\n", HttpRequestHead::kRange, 100, false},
        {"Range:bytes=100-\r\n", HttpRequestHead::kRange, 100, false},
        {"range: bytes=7-9\r\nRange: bytes=1-\r\n", HttpRequestHead::kRange, 7, false},  // the first counts
        {"Range: bytes=-5\r\n", HttpRequestHead::kBadRange, 0, false},
        {"Connection: Keep-Alive\r\n", HttpRequestHead::kNoRange, 0, true},
        {"Connection: keep-alive\r\nRange: bytes=3-\r\n", HttpRequestHead::kRange, 3, true},
        {"Connection: close\r\n", HttpRequestHead::kNoRange, 0, false},
        {"X-Note: Range: bytes=5-\r\nNoColonLine\r\n", HttpRequestHead::kNoRange, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        HttpRequestHead head = ParseHttpRequestHead(Get(path, c.headers));
        EXPECT_EQ(c.range, head.range);
        EXPECT_EQ(c.start, head.rangeStart);
        EXPECT_EQ(c.keepAlive, head.keepAlive);
    }
}

}  // namespace
