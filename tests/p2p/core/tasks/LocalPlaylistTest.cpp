// The local playlist store: what a text gives, the texts it refuses whole, the playlist file and
// the segment files it writes and reads back.
#include <gtest/gtest.h>

#include "TaskFilesSupport.h"
#include "p2p/core/base/tamm_string.h"
#include "p2p/core/services/CloudCfg.h"
#include "p2p/core/tasks/CM3u8.h"

using namespace taskfiles;

namespace {
// Feeds playlist texts to a store and checks the state it builds. Save parses a text and, if its
// last argument is true, also writes the playlist file; Load rebuilds the same state from that
// file. Lookups by offset, index or name then read that state, and WriteTs and ReadTs move segment
// bytes through files in the folder given to the constructor. A text is taken whole or not at all,
// so a refused one leaves an empty store. The playlist has to be accepted before segments can be
// written or looked up.
const char* kRanged =
    "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n#nxstart=0\n#nxend=99\nseg0.ts\n"
    "#EXTINF:10,\n#nxstart=100\n#nxend=199\nseg1.ts\n#EXTINF:10.5,\n#nxstart=200\n#nxend=299\nseg2.ts?k=1\n"
    "#EXT-X-ENDLIST\n";

// Passes false, so the text is parsed into memory and no playlist file is written.
bool Accepts(CM3u8& store, const std::string& text) { return store.Save(text.data(), int32_t(text.size()), false); }
}  // namespace

TEST(LocalPlaylistTest, RangedPlaylistGivesSegmentsAndOffsets) {
    DataFolder data;
    CM3u8 store("H", "", HASH());
    ASSERT_TRUE(Accepts(store, kRanged));
    EXPECT_EQ(store.SegmentNames(), (std::vector<std::string>{"seg0.ts", "seg1.ts", "seg2.ts?k=1"}));
    EXPECT_EQ(store.SegmentEnds(), (std::vector<int64_t>{99, 199, 299}));
    EXPECT_EQ(store.GetTargetDuration(), 10);
    // Gives 79: 8 * 299 = 2392 bits over 30 seconds. The 10.5 counts as 10, and the byte figure is
    // the last end offset.
    EXPECT_EQ(store.GetAverageRate(), uint32_t(8 * 299 / 30));
    // End offsets are inclusive, so the total is the last one plus 1.
    EXPECT_EQ(store.GetTotalSize(), 300);
    // A negative offset falls to the first segment, while one past the last end gives -1. The pair
    // 99 and 100 pins the border between two segments.
    struct {
        int64_t offset;
        int32_t index;
    } finds[] = {{-5, 0}, {0, 0}, {99, 0}, {100, 1}, {299, 2}, {300, -1}};
    for (auto& f : finds) EXPECT_EQ(store.FindTsByOffset(f.offset), f.index) << f.offset;
    EXPECT_EQ(store.GetTsStartPos(0), 0);
    // A segment starts one past the end of the one before it: 199 + 1.
    EXPECT_EQ(store.GetTsStartPos(2), 200);
    EXPECT_EQ(store.GetTsStartPos(3), -1);
    // No segment file exists yet, so these sizes come from the offsets: 299 - 200 + 1 = 100.
    for (const char* name : {"seg0.ts", "seg1.ts", "seg2.ts?k=1"}) EXPECT_EQ(store.GetTsSize(name), 100);
    EXPECT_EQ(store.GetTsIndex("seg2.ts"), -1);  // looked up by the whole line
    EXPECT_TRUE(store.IsExist());
    EXPECT_FALSE(Exists(data("H.m3u8")));  // memory only
}

TEST(LocalPlaylistTest, RefusesTextsWhoseValuesDoNotCheckOut) {
    DataFolder data;
    // Already carries one valid duration; rows that test the duration or the target duration
    // therefore spell out their own start.
    const std::string head = "#EXTM3U\n#EXTINF:10,\n";
    // End offsets must be strictly increasing, so 99 followed by 99 fails, and there must be one
    // per segment or none. Numbers are checked for range as well as form: 70000 is above 65535,
    // the most 16 bits hold.
    struct Case {
        std::string text;
        const char* what;
    } cases[] = {
        {"#EXTM3U\n#EXTINF:10,\na.ts\n", "a live window (no end)"},
        {"#EXTM3U\n#EXT-X-ENDLIST\n", "no segment"},
        {head + "#nxend=99\na.ts\n#nxend=99\nb.ts\n#EXT-X-ENDLIST\n", "end offsets not increasing"},
        {head + "#nxend=99\na.ts\nb.ts\n#nxend=199\nc.ts\n#EXT-X-ENDLIST\n", "three names, two ends"},
        {head + "#nxend=abc\na.ts\n#EXT-X-ENDLIST\n", "end offset not a number"},
        {head + "#nxend=-5\na.ts\n#EXT-X-ENDLIST\n", "negative end offset"},
        {head + "#nxend=99999999999999999999\na.ts\n#EXT-X-ENDLIST\n", "end offset past 64 bits"},
        {"#EXTM3U\n#EXT-X-TARGETDURATION:ten\na.ts\n#EXT-X-ENDLIST\n", "target duration not a number"},
        {"#EXTM3U\n#EXTINF:70000,\na.ts\n#EXT-X-ENDLIST\n", "duration past 16 bits"},
        {"#EXTM3U\n#EXTINF:x,\na.ts\n#EXT-X-ENDLIST\n", "duration not a number"},
        {head + "file:///etc/passwd\n#EXT-X-ENDLIST\n", "a file URI"},
        {"#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"ftp://k\"\n" + head + "a.ts\n#EXT-X-ENDLIST\n", "an ftp key"},
        {head + "a\x01.ts\n#EXT-X-ENDLIST\n", "a control byte"},
    };
    for (const Case& c : cases) {
        CM3u8 store("R", data.root(), HASH());
        // Asks for the file to be written too, so a refusal has to come before the text counts as
        // stored.
        EXPECT_FALSE(store.Save(c.text.data(), int32_t(c.text.size()), true)) << c.what;
        EXPECT_TRUE(store.SegmentNames().empty()) << c.what;
        EXPECT_FALSE(store.IsExist()) << c.what;
    }
    // Accepted: http(s) and relative segments, a duration with a fraction (0.5 records none), CR LF.
    CM3u8 store("R", data.root(), HASH());
    const std::string ok =
        "#EXTM3U\r\n#EXTINF:0.5,\r\nhttps://cdn.example/a.ts\r\n\r\n#EXTINF:4,\r\nb.ts\r\n#EXT-X-ENDLIST\r\n";
    ASSERT_TRUE(Accepts(store, ok));
    // The names come back without their CR, and the blank line between them adds no segment.
    EXPECT_EQ(store.SegmentNames(), (std::vector<std::string>{"https://cdn.example/a.ts", "b.ts"}));
}

TEST(LocalPlaylistTest, PlaylistFileRoundTrip) {
    DataFolder data;
    {
        // This store ends with its block, so the next one can know the playlist only from the
        // file.
        CM3u8 store("P", "", HASH());
        ASSERT_TRUE(store.Save(kRanged, int32_t(strlen(kRanged)), true));
    }
    EXPECT_EQ(Read(data("P.m3u8")), kRanged);
    CM3u8 store("P", "", HASH());
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.SegmentEnds(), (std::vector<int64_t>{99, 199, 299}));
    EXPECT_EQ(store.GetM3u8Size(), int64_t(strlen(kRanged)));
    char buffer[16] = {};
    // Offset 1 skips the '#', so six bytes give "EXTM3U".
    EXPECT_EQ(store.ReadM3u8(reinterpret_cast<uint8_t*>(buffer), 1, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "EXTM3U");
    // Reading exactly at the end gives 0 and not an error.
    EXPECT_EQ(store.ReadM3u8(reinterpret_cast<uint8_t*>(buffer), int32_t(strlen(kRanged)), 6), 0);
    // A damaged file is refused and leaves the store empty.
    Write(data("P.m3u8"), "#EXTM3U\n#nxend=5\na.ts\n#nxend=4\nb.ts\n#EXT-X-ENDLIST\n");
    // The store still held three segments from the good load; a failed one must drop them and not
    // leave the old list in place. Here the ends run 5, then 4.
    EXPECT_FALSE(store.Load());
    EXPECT_TRUE(store.SegmentNames().empty());
    EXPECT_TRUE(store.DeleteM3u8File());
    EXPECT_FALSE(store.DeleteM3u8File());
}

TEST(LocalPlaylistTest, SegmentFilesStayInTheirFolder) {
    DataFolder data;
    const std::string folder = data("segs/");
    // The middle name climbs out of the folder. The text is still accepted, as the name is a valid
    // relative address; it is the write that refuses it.
    const std::string text = "#EXTM3U\n#EXTINF:2,\na.ts?x=1\n#EXTINF:2,\n../escape.ts\n#EXTINF:2,\nb.ts\n#EXT-X-ENDLIST\n";
    CM3u8 store("T", folder, HASH());
    ASSERT_TRUE(Accepts(store, text));
    const std::string a = Bytes(1000, 1);
    EXPECT_EQ(store.WriteTs(0, reinterpret_cast<const uint8_t*>(a.data()), int32_t(a.size())), 1000);
    // The query is dropped from the file name, though lookups still use the whole line.
    EXPECT_EQ(Read(folder + "a.ts"), a);
    EXPECT_TRUE(store.IsTsDown(0));
    EXPECT_EQ(store.WriteTs(1, reinterpret_cast<const uint8_t*>(a.data()), int32_t(a.size())), -1);
    // This is where folder plus "../escape.ts" would have landed.
    EXPECT_FALSE(Exists(data("escape.ts")));
    // Index 3 is one past the last segment.
    EXPECT_EQ(store.WriteTs(3, reinterpret_cast<const uint8_t*>(a.data()), 10), -1);
    // Through the manager's form: only a whole segment is stored.
    EXPECT_EQ(store.WriteTs("b.ts", reinterpret_cast<const uint8_t*>(a.data()), 0, 10, 20), 0);
    EXPECT_FALSE(store.IsTsDown(2));
    // All 20 of 20 bytes from offset 0 make a whole segment; the call before it offered 10 of 20
    // and stored nothing.
    EXPECT_EQ(store.WriteTs("b.ts", reinterpret_cast<const uint8_t*>(a.data()), 0, 20, 20), 20);
    EXPECT_EQ(store.GetDownloadLen(), 1020);
    // Only the held segments count: 1000 + 20 bytes over 2 + 2 seconds gives 2040, and the refused
    // segment's 2 seconds are left out.
    EXPECT_EQ(store.GetAverageRate(), uint32_t(8 * 1020 / 4));
    char buffer[8];
    // Eight bytes are asked for at 996, but the segment ends at 1000, so 4 come back.
    EXPECT_EQ(store.ReadTs("a.ts?x=1", reinterpret_cast<uint8_t*>(buffer), 996, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), a.substr(996));
    EXPECT_EQ(store.ReadTs("nope.ts", reinterpret_cast<uint8_t*>(buffer), 0, 8), -1);
    // The search starts at the given index and passes over held segments: 0 is on disk, so 1 is
    // next.
    EXPECT_EQ(store.GetNextDownTs(0), "../escape.ts");
    EXPECT_EQ(store.GetNextDownTs(3), "");
    EXPECT_FALSE(store.IsAllTsDown());

    // A new store over the same folder finds the held segments again.
    CM3u8 again("T", folder, HASH());
    // Even a save to memory looks in the folder for segments already there, and takes their sizes
    // from the files.
    ASSERT_TRUE(Accepts(again, text));
    EXPECT_TRUE(again.IsTsDown(0));
    EXPECT_FALSE(again.IsTsDown(1));
    EXPECT_TRUE(again.IsTsDown(2));
    EXPECT_EQ(again.GetDownloadLen(), 1020);
    EXPECT_EQ(again.GetTsSize("b.ts"), 20);
}

TEST(LocalPlaylistTest, PlayHistoryAndSavedData) {
    DataFolder data;
    std::string text = "#EXTM3U\n";
    for (int i = 0; i < 30; ++i) text += "#EXTINF:2,\ns" + std::to_string(i) + ".ts\n";
    text += "#EXT-X-ENDLIST\n";
    CM3u8 store("Q", "", HASH());
    ASSERT_TRUE(Accepts(store, text));
    // Read at run time, so the test follows the setting. It must stay below 24: s5 to s(4+n) have
    // to exist, with a gap left before s29. With 3, the run is s5, s6, s7 and the current index 7.
    const int32_t n = g_iNoLimitSpeedPushDataTsNum.load();
    for (int i = 5; i < 5 + n; ++i) ASSERT_TRUE(store.SetPlayTs("s" + std::to_string(i) + ".ts"));
    EXPECT_TRUE(store.IsPlayingSequential());
    EXPECT_EQ(store.GetCurrentIndex(), 4 + n);
    store.SetPlayTs("s29.ts");
    EXPECT_FALSE(store.IsPlayingSequential());
    EXPECT_FALSE(store.SetPlayTs("none.ts"));
    store.ClearPlayHistory();
    // An empty history does not count as sequential.
    EXPECT_FALSE(store.IsPlayingSequential());

    // Eleven ranges go in and ten stay: the oldest, with start 0, is pushed out, so the front one
    // starts at 1000.
    for (int i = 0; i < 11; ++i) {
        M3u8Data d;
        d.start = uint64_t(i) * 1000;
        d.data.assign(10, uint8_t(i));
        store.SaveM3u8Data(std::move(d));
    }
    std::vector<M3u8Data> saved = store.SavedRanges().Snapshot();
    ASSERT_EQ(saved.size(), 10u);
    EXPECT_EQ(saved.front().start, 1000u);
    store.ClearM3u8TsData();
    EXPECT_EQ(store.SavedRanges().Count(), 0u);
}

// The playlist addresses the URL-to-hash answer gave are each asked once, cdn first; one that is
// not http(s) never reaches the agent.
TEST(LocalPlaylistTest, PendingAddressesAreTakenOnceAndOnlyHttp) {
    CM3u8 store("P", "", HASH());
    EXPECT_EQ("", store.TakePendingUrl());
    store.SetCdn("https://127.0.0.1/a.offsets.m3u8");
    store.SetOrgCdn("http://127.0.0.1/a.m3u8");
    EXPECT_EQ("https://127.0.0.1/a.offsets.m3u8", store.TakePendingUrl());
    EXPECT_EQ("http://127.0.0.1/a.m3u8", store.TakePendingUrl());
    EXPECT_EQ("", store.TakePendingUrl());
    // Setting addresses again makes them pending again, though the earlier pair was used up. The
    // file address is dropped when it is set, so GetCdn is empty as well and the other address
    // comes first.
    store.SetCdn("file:///etc/passwd");
    store.SetOrgCdn("http://127.0.0.1/b.m3u8");
    EXPECT_EQ("http://127.0.0.1/b.m3u8", store.TakePendingUrl());
    EXPECT_EQ("", store.GetCdn());
}
