// Playlists from the CDN: the offset rewrite and the URIs a playlist may carry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "p2p/core/tasks/M3u8Offsets.h"

namespace {

// Checks three functions that keep no state between calls. M3u8WithOffsets adds byte ranges to a
// playlist from a reference list of names and end offsets, and gives an empty string if the two do
// not match. M3u8UrisAllowed accepts or refuses a whole text by its addresses, and M3u8FindSegment
// maps a segment name to its line index or -1.
std::string Rewrite(const std::string& text, std::vector<std::string> names, std::vector<int64_t> ends) {
    return M3u8WithOffsets(text.data(), text.size(), names, ends);
}

TEST(M3u8Offsets, AddsEachSegmentsRangeWhenTheReferenceFits) {
    const std::string origin =
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\na.ts?k=1\n#EXTINF:10,\nb.ts\n#EXT-X-ENDLIST";
    // Queries are ignored in the match, so k=1 fits k=2. The second start is 99999 + 1, and the
    // last line gains the newline it lacked.
    EXPECT_EQ(
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n#nxstart=0\n#nxend=99999\na.ts?k=1\n#EXTINF:10,\n"
        "#nxstart=100000\n#nxend=250000\nb.ts\n#EXT-X-ENDLIST\n",
        Rewrite(origin, {"a.ts?k=2", "b.ts"}, {99999, 250000}));

    // One mismatch in count or name voids the whole rewrite, as a partly marked playlist would
    // carry wrong ranges.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;
        std::vector<int64_t> ends;
        std::string expect;
    } cases[] = {
        {"CR LF stays in the lines", "#EXTM3U\r\na.ts?x\r\n", {"a.ts"}, {9}, "#EXTM3U\r\n#nxstart=0\n#nxend=9\na.ts?x\r\n"},
        {"a blank or tab line is no segment", "#EXTM3U\n a.ts\n\tb.ts\n\nc.ts\n", {"c.ts"}, {4},
         "#EXTM3U\n a.ts\n\tb.ts\n\n#nxstart=0\n#nxend=4\nc.ts\n"},
        {"three segments, two in the reference", "a.ts\nb.ts\nc.ts\n", {"a.ts", "b.ts"}, {1, 2}, ""},
        {"two segments, three in the reference", "a.ts\nb.ts\n", {"a.ts", "b.ts", "c.ts"}, {1, 2, 3}, ""},
        {"a name differs", "a.ts\nb.ts\n", {"a.ts", "x.ts"}, {1, 2}, ""},
        {"lists of different length", "a.ts\n", {"a.ts"}, {1, 2}, ""},
        {"empty reference", "a.ts\n", {}, {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expect, Rewrite(c.text, c.names, c.ends)) << c.what;
}

TEST(M3u8Offsets, RefusesUrisThatLeaveHttp) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"#EXTM3U\na.ts\nseg/b.ts?x=http://y\n//cdn.local/c.ts\n", true},
        {"#EXTM3U\nhttp://127.0.0.1/a.ts\nHTTPS://127.0.0.1/b.ts\n", true},
        {"#EXTM3U\nfile:///etc/passwd\n", false},
        {"#EXTM3U\njavascript:alert(1)\n", false},
        {"#EXTM3U\nhttp:/a.ts\n", false},
        {"#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"https://k.local/key\"\na.ts\n", true},
        {"#EXTM3U\n#EXT-X-MAP:URI=\"file:///x\"\na.ts\n", false},
        {"#EXTM3U\na.ts\x01\n", false},
        {"#EXTM3U\r\na.ts\r\n", true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.ok, M3u8UrisAllowed(c.text, std::strlen(c.text))) << c.text;
}

// The agent names a segment by the last part of its URL; the playlist's lines may carry a folder.
TEST(M3u8Offsets, FindsTheSegmentANameStandsFor) {
    const std::vector<std::string> lines = {"film/0.ts?k=1", "film/1.ts", "a/x.ts", "b/x.ts", "2.ts"};
    // A last part counts only if exactly one line has it, and it must be a whole path part:
    // "ilm/1.ts" is merely the tail of "film/1.ts" and finds nothing.
    struct Case {
        const char* name;
        int want;
    } cases[] = {
        {"film/1.ts", 1}, {"film/0.ts?k=2", 0},  // the whole name, queries aside
        {"0.ts", 0},      {"1.ts?k=3", 1},       // the last part of one line
        {"2.ts", 4},      {"x.ts", -1},          // shared by two lines: none
        {"3.ts", -1},     {"", -1},   {"ilm/1.ts", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, M3u8FindSegment(lines, c.name)) << c.name;
}

}  // namespace
