// The pure choices of a task's fetching: the download mode, the agent's next range, the piece a
// peer is asked for.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "p2p/core/tasks/TaskSchedule.h"

namespace {
using namespace TaskSchedule;

constexpr uint64_t R = 100000;  // bytes per second of the video in the tables

TEST(DownloadMode, ThresholdRuleOfASharedTask) {
    const ModeTimePoints t;  // built-in values
    const uint64_t total = 1000 * R;
    struct Case {
        uint64_t buffered;
        int before;
        bool whole;
        uint64_t mode4Bytes;
        int want;
    } cases[] = {
        {25 * R, 0, false, 0, 0},       // a bound belongs to the lower mode
        {25 * R + 1, 0, false, 0, 1},
        {80 * R, 1, false, 0, 2},
        {200 * R, 2, false, 0, 3},
        {250 * R, 4, false, 0, 4},      // mode 4 stays up to 300 s
        {250 * R, 3, false, 0, 3},
        {400 * R, 3, false, 0, 4},
        {401 * R, 4, false, 100 * R + 1, 5},  // more than a tenth of the file came in mode 4
        {401 * R, 4, false, 100 * R, 4},
        {401 * R, 4, true, 200 * R, 4},  // a whole-file copy is never capped
        {150 * R, 5, false, 0, 5},       // from 5, only 100 s brings peers back
        {100 * R, 5, false, 0, 3},
        {150 * R, 5, true, 0, 3},
        {250 * R, 5, false, 0, 5},
        {500 * R, 5, false, 0, 5},
        {10 * R, 5, false, 0, 0},
    };
    for (const Case& c : cases) {
        bool reset = false;
        EXPECT_EQ(c.want, ThresholdMode(c.buffered, R, c.before, c.whole, c.mode4Bytes, total, t, &reset))
            << c.buffered / R << " s from mode " << c.before;
        EXPECT_EQ(c.want != 4, reset);
    }
    // The cap's product does not overflow for a huge length.
    bool reset = false;
    EXPECT_EQ(4, ThresholdMode(400 * R, R, 4, false, UINT64_MAX / 11, UINT64_MAX, t, &reset));
    // A negative time point from the configuration counts as 0 seconds.
    ModeTimePoints bad;
    bad.cdn = -5;
    EXPECT_EQ(1, ThresholdMode(1, R, 0, false, 0, total, bad, &reset));
}

TEST(DownloadMode, CdnOnlyFilesPeerSpeedsAndSegments) {
    // Type 12: 0 under 30 s, 5 over 50 s, unchanged between; a whole-file copy always fetches.
    EXPECT_EQ(0, CdnFileMode(40 * R, R, 0, false));
    EXPECT_EQ(5, CdnFileMode(40 * R, R, 5, false));
    EXPECT_EQ(5, CdnFileMode(51 * R, R, 0, false));
    EXPECT_EQ(0, CdnFileMode(29 * R, R, 5, false));
    EXPECT_EQ(0, CdnFileMode(90 * R, R, 5, true));
    // Peers' speeds decide for a task not played that is copied whole; 50 KB/s is slow.
    EXPECT_EQ(1, SpeedMode(51200, 51200));
    EXPECT_EQ(2, SpeedMode(51200, 51201));
    EXPECT_EQ(3, SpeedMode(51201, 0));
    // Segments wanted for mode 5: ⌈40 ÷ duration⌉, 4 without one.
    EXPECT_EQ(4, SegmentsWanted(10));
    EXPECT_EQ(4, SegmentsWanted(0));
    EXPECT_EQ(7, SegmentsWanted(6));
    EXPECT_EQ(4, SegmentsWanted(-3));
}

TEST(HttpRangePlan, RunsOfMissingPiecesUpToTheWantedBytes) {
    const uint32_t p = 1000, n = 10;
    const uint64_t total = 9500;  // the last piece is 500 bytes
    std::set<uint32_t> held;
    auto missing = [&](uint32_t i) { return !held.count(i); };
    HttpRange r;
    // W just below 2p: one piece.
    ASSERT_TRUE(PlanHttpRange(p, n, total, 2, 2 * p - 1, false, missing, r));
    EXPECT_EQ(2000u, r.start);
    EXPECT_EQ(1000u, r.length);
    EXPECT_EQ(2, r.first);
    EXPECT_EQ(2, r.last);
    // 3.5 pieces wanted: three; a held piece ends the run early.
    ASSERT_TRUE(PlanHttpRange(p, n, total, 0, 3500, false, missing, r));
    EXPECT_EQ(0u, r.start);
    EXPECT_EQ(3000u, r.length);
    held = {1};
    ASSERT_TRUE(PlanHttpRange(p, n, total, 0, 3500, false, missing, r));
    EXPECT_EQ(1000u, r.length);
    // A run that reaches the last piece ends at the content's end.
    held = {};
    ASSERT_TRUE(PlanHttpRange(p, n, total, 7, 100000, false, missing, r));
    EXPECT_EQ(7000u, r.start);
    EXPECT_EQ(2500u, r.length);
    EXPECT_EQ(9, r.last);
    // Nothing missing ahead: -2, unless the whole file is wanted (scan again from 0).
    held = {5, 6, 7, 8, 9};
    EXPECT_FALSE(PlanHttpRange(p, n, total, 5, 5000, false, missing, r));
    ASSERT_TRUE(PlanHttpRange(p, n, total, 5, 5000, true, missing, r));
    EXPECT_EQ(0u, r.start);
    EXPECT_FALSE(PlanHttpRange(0, n, total, 0, 5000, true, missing, r));
}

// Bitfields written as strings of '0'/'1', piece 0 first.
std::vector<uint8_t> bits(const std::string& s) {
    std::vector<uint8_t> b((s.size() + 7) / 8, 0);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '1') b[i / 8] |= uint8_t(0x80 >> (i % 8));
    return b;
}

TEST(PieceChoice, PassesModesMinersAndTheAgentsRange) {
    struct Case {
        const char* what;
        std::string peer, have, requested;
        int mode, kind;
        uint32_t start;
        int32_t first, last;
        bool agent;
        int32_t want;
    } cases[] = {
        {"mode 0 leaves peers out", "1111", "0000", "0000", 0, 1, 0, -1, -1, false, -2},
        {"mode 5 too", "1111", "0000", "0000", 5, 1, 0, -1, -1, false, -2},
        {"from the play position", "1111", "0000", "0000", 3, 1, 2, -1, -1, false, 2},
        {"held and peerless pieces are passed over", "0111", "0110", "0000", 3, 1, 0, -1, -1, false, 3},
        {"pass 2 wraps to piece 0", "1100", "0000", "0000", 2, 1, 3, -1, -1, false, 0},
        {"pass 3: a piece another peer fetches, only when nothing else", "1100", "0000", "1000", 3, 1, 0, -1, -1, false, 1},
        {"pass 3 when all are requested", "1100", "0000", "1100", 3, 1, 0, -1, -1, false, 0},
        {"nothing the peer has: none", "0011", "0011", "0000", 3, 1, 0, -1, -1, false, -1},
        {"a miner in mode 3 is not asked", "1111", "0000", "0000", 3, 2, 0, -1, -1, false, -2},
        {"a miner in mode 1 is", "1111", "0000", "0000", 1, 2, 0, -1, -1, false, 0},
        {"mode 1 leaves the agent's range to it", "1111", "0000", "0000", 1, 1, 0, 0, 2, false, 3},
        {"mode 3 takes it once the agent is idle", "1111", "0000", "0000", 3, 1, 0, 0, 2, false, 0},
        {"but not while it downloads", "1111", "0000", "0000", 3, 1, 0, 0, 2, true, 3},
        {"a mode outside 0..5", "1111", "0000", "0000", 9, 1, 0, -1, -1, false, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> peer = bits(c.peer), have = bits(c.have), requested = bits(c.requested);
        PieceChoice choice;
        choice.peerBits = peer.data();
        choice.haveBits = have.data();
        choice.requestedBits = requested.data();
        choice.bitfieldLength = uint32_t(peer.size());
        choice.pieceCount = uint32_t(c.peer.size());
        choice.mode = c.mode;
        choice.peerKind = c.kind;
        choice.startPiece = c.start;
        choice.rangeFirst = c.first;
        choice.rangeLast = c.last;
        choice.agentDownloading = c.agent;
        EXPECT_EQ(c.want, ChooseNextPiece(choice)) << c.what;
    }
    // Bits past the piece count are never chosen.
    std::vector<uint8_t> peer = {0xFF}, have = {0xF0}, requested = {0x00};
    PieceChoice choice;
    choice.peerBits = peer.data();
    choice.haveBits = have.data();
    choice.requestedBits = requested.data();
    choice.bitfieldLength = 1;
    choice.pieceCount = 4;
    choice.mode = 3;
    EXPECT_EQ(-1, ChooseNextPiece(choice));
    EXPECT_EQ(-1, ChooseFirstPiece(choice));
    // The byte-range choice has no mode rule: unrequested first, then requested.
    have = {0x00};
    requested = {0xC0};
    choice.mode = 0;
    EXPECT_EQ(2, ChooseFirstPiece(choice));
    requested = {0xF0};
    EXPECT_EQ(0, ChooseFirstPiece(choice));
}

// A shared playlist task's segment request over pieces of 100 bytes and three segments
// (0-249, 250-599, 600-999): the run of missing pieces from the play position, asked inside the
// segment holding its first byte, past the bytes saved in memory, never past the segment's end.
TEST(SegmentRangePlan, RunsInsideTheirSegmentPastSavedBytes) {
    struct Saved {
        uint64_t start, length;
    };
    struct Case {
        const char* what;
        std::vector<int64_t> ends;
        std::set<uint32_t> held;
        std::vector<Saved> saved;
        uint64_t playPos;
        bool planned;
        int32_t first, last, segment;
        uint64_t start, length;
    } cases[] = {
        {"to the first segment's end", {249, 599, 999}, {}, {}, 0, true, 0, 2, 0, 0, 250},
        // Segment 0's tail is saved: asking it again would never complete piece 2.
        {"past the saved tail", {249, 599, 999}, {0, 1}, {{200, 50}}, 0, true, 2, 5, 1, 0, 350},
        {"a piece saved to its end is passed", {249, 599, 999}, {0, 1}, {{200, 100}}, 0, true, 3, 5, 1, 50, 300},
        {"from the play position", {249, 599, 999}, {}, {}, 420, true, 4, 5, 1, 170, 180},
        {"a held piece ends the run", {249, 599, 999}, {7}, {}, 600, true, 6, 6, 2, 0, 100},
        {"the last piece stops at its segment's end", {949, 999}, {}, {}, 900, true, 9, 9, 0, 900, 50},
        {"nothing missing", {249, 599, 999}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 0, false, -1, -1, -1, 0, 0},
        {"an offset past the segments", {499}, {}, {}, 600, false, -1, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto candidate = [&](uint32_t i) { return !c.held.count(i); };
        auto skip = [&](uint64_t o) {
            for (const Saved& s : c.saved)
                if (s.start <= o && o < s.start + s.length) o = s.start + s.length;
            return o;
        };
        SegmentRange r;
        ASSERT_EQ(c.planned, PlanSegmentRange(100, 10, 1000, c.playPos, c.ends, candidate, skip, r));
        if (!c.planned) continue;
        EXPECT_EQ(c.first, r.first);
        EXPECT_EQ(c.last, r.last);
        EXPECT_EQ(c.segment, r.segment);
        EXPECT_EQ(c.start, r.start);
        EXPECT_EQ(c.length, r.length);
    }
}

TEST(PlayFile, EndPieceOfThePlayFile) {
    const uint64_t MB = 1u << 20;
    const std::vector<uint64_t> three = {10 * MB, 20 * MB, 30 * MB};
    EXPECT_EQ(8, PlayFileEndPiece(4 * MB, 60 * MB, three, 1));  // ⌈30 MB ÷ 4 MB⌉
    EXPECT_EQ(3, PlayFileEndPiece(4 * MB, 60 * MB, three, 0));
    EXPECT_EQ(15, PlayFileEndPiece(4 * MB, 60 * MB, three, 2));
    EXPECT_EQ(16, PlayFileEndPiece(4 * MB, 60 * MB + 1, {}, 0));  // one file: the piece count
    EXPECT_EQ(-1, PlayFileEndPiece(0, 60 * MB, three, 1));
}

}  // namespace
