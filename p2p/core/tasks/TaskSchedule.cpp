/*
 * Turns plain numbers about a task into its fetching decisions: a download mode, a byte range for
 * HTTP, or a piece index to ask of a peer. No function here remembers an earlier call, so the hold
 * on modes 4 and 5 works only when the caller passes back the mode returned last time.
 * ChooseNextPiece reads a mode on the same 0 to 5 scale. The range planners learn what is missing
 * through the caller's `candidate` function and write their result into `out`.
 */
#include "p2p/core/tasks/TaskSchedule.h"

#include <algorithm>

#include "p2p/core/base/tamm_log.h"
#include "p2p/core/services/CloudCfg.h"

ModeTimePoints ModeTimePoints::Current() {
    ModeTimePoints t;
    t.cdn = g_iCdnModeTimePoint.load();
    t.mix = g_iMixModeTimePoint.load();
    t.p2pdcdn = g_iP2pdcdnModeTimePoint.load();
    t.p2p = g_iP2pModeTimePoint.load();
    t.random = g_iRandomP2pModeTimePoint.load();
    t.maxRandomPercent = g_iMaxRandomP2pPercentage.load();
    t.restart = g_iRestartP2pModeTimePoint.load();
    return t;
}

namespace TaskSchedule {
namespace {
// seconds × rate, with a negative time point taken as 0 (the configuration is outside input).
uint64_t bytesOf(int32_t seconds, uint64_t rate) { return seconds > 0 ? uint64_t(seconds) * rate : 0; }

// i = 10 reads byte 1 with mask 0x20; a null bitfield has no bit set.
bool bit(const uint8_t* bits, uint32_t i) { return bits && (bits[i / 8] & (0x80u >> (i % 8))); }
}  // namespace

// Kind 1 is tested first, so 51201 there gives mode 3 whatever kind 0 does; 51200 still counts as
// slow.
int SpeedMode(int64_t kind1Speed, int64_t kind0Speed) {
    if (kind1Speed >= kSlowPeerSpeed) return 3;
    if (kind0Speed >= kSlowPeerSpeed) return 2;
    return 1;
}

// The first band whose upper bound holds C wins, and the bound itself belongs to that band. With
// the default points and R = 131072, C = 3276800 (25 s) gives mode 0 and one byte more gives 1.
int ThresholdMode(uint64_t C, uint64_t R, int M, bool F, uint64_t mode4Bytes, uint64_t total,
                  const ModeTimePoints& t, bool* resetMode4) {
    // Mode 5 holds until the buffer falls to the restart point: with the defaults, M = 5 at 150 s
    // stays 5, at 100 s it becomes 3, and from there only a buffer above 300 s brings mode 4. A
    // whole-file copy (F) never gets 5.
    int mode;
    if (C <= bytesOf(t.cdn, R))
        mode = 0;
    else if (C <= bytesOf(t.mix, R))
        mode = 1;
    else if (C <= bytesOf(t.p2pdcdn, R))
        mode = 2;
    else if (C <= bytesOf(t.p2p, R))
        mode = (!F && M == 5 && C > bytesOf(t.restart, R)) ? 5 : 3;
    else if (C <= bytesOf(t.random, R))
        mode = (M == 4 || (M == 5 && !F)) ? M : 3;
    else
        mode = (M == 5 && !F) ? 5 : 4;
    // Splitting the total into hundreds and a remainder keeps the products small for huge
    // contents: 1050 bytes at 10 percent give 100 + 5 = 105, so 106 bytes received in mode 4 end
    // it. A percentage of 0 or less turns the cap off.
    if (mode == 4 && !F && t.maxRandomPercent > 0 &&
        mode4Bytes > total / 100 * uint64_t(t.maxRandomPercent) + total % 100 * uint64_t(t.maxRandomPercent) / 100)
        mode = 5;
    if (resetMode4) *resetMode4 = mode != 4;
    return mode;
}

// Exactly 30 or 50 seconds keeps M; the gap stops small buffer changes from flipping the mode.
int CdnFileMode(uint64_t C, uint64_t R, int M, bool F) {
    if (C < 30 * R || F) return 0;
    if (C > 50 * R) return 5;
    return M;
}

// Rounds up: d = 15 gives 54 / 15 = 3 segments, which is 45 seconds.
int32_t SegmentsWanted(int32_t d) { return d > 0 ? (d + 39) / d : 4; }

// Takes whole pieces while they fit in W, the first one regardless: p = 100 and W = 250 give two
// pieces, 200 bytes. `out` is written only once a candidate is found.
bool PlanHttpRange(uint32_t p, uint32_t n, uint64_t total, uint32_t s, int64_t W, bool wrap,
                   const std::function<bool(uint32_t)>& candidate, HttpRange& out) {
    if (p == 0 || n == 0) return false;
    for (int pass = 0; pass < (wrap ? 2 : 1); ++pass) {
        int64_t wanted = W;
        bool open = false;
        for (uint32_t i = pass == 0 ? s : 0; i < n; ++i) {
            const bool c = candidate(i);
            if (!open) {
                if (!c) continue;
                open = true;
                out.first = out.last = int32_t(i);
                out.start = uint64_t(i) * p;
                out.length = p;
            } else {
                if (!c) return true;
                out.last = int32_t(i);
                out.length += p;
            }
            // The final piece may be shorter than p, so the length is counted back from the
            // content's end.
            if (i == n - 1) {
                out.length = total - out.start;
                return true;
            }
            wanted -= p;
            if (wanted < int64_t(p)) return true;
        }
        if (open) return true;
    }
    return false;
}

// Example: p = 100, ends = {249, 499}, playPos = 120, all missing, nothing saved. Piece 1 opens
// the range at O = 120 in segment 0, piece 2 joins, and the segment's end at 250 cuts it to 130
// bytes. From playPos 300 the segment is 1, which begins at 250, so `start` is 50.
bool PlanSegmentRange(uint32_t p, uint32_t n, uint64_t total, uint64_t playPos, const std::vector<int64_t>& ends,
                      const std::function<bool(uint32_t)>& candidate, const std::function<uint64_t(uint64_t)>& skipSaved,
                      SegmentRange& out) {
    if (p == 0 || n == 0 || ends.empty()) return false;
    bool open = false;
    uint64_t O = 0, segEnd = 0;  // the range's first byte; its segment's end (exclusive)
    // The run's end, cut at the segment's end.
    auto finish = [&](uint64_t runEnd) {
        out.length = std::min(runEnd, segEnd) - O;
        return out.length > 0;
    };
    for (uint64_t i = playPos / p; i < n; ++i) {
        const bool c = candidate(uint32_t(i));
        if (!open) {
            if (!c) continue;
            O = skipSaved ? skipSaved(std::max<uint64_t>(i * p, playPos)) : std::max<uint64_t>(i * p, playPos);
            if (O > (i + 1) * p) TammWriteLog(5, "********here is a problem********\n");
            // Saved bytes that reach the piece's end move O to the next piece's first byte, so
            // this piece has nothing left to ask for.
            if (O / p != i) {
                TammWriteLog(5, "%s_%d offset = %lld,not in piece %d\n", "DownNextM3u8Ts", 1, (long long)O, int(i));
                continue;
            }
            size_t k = 0;
            while (k < ends.size() && ends[k] < int64_t(O)) ++k;
            if (k >= ends.size()) return false;
            const uint64_t S = k == 0 ? 0 : uint64_t(ends[k - 1] + 1);
            segEnd = uint64_t(ends[k]) + 1;
            open = true;
            out.first = out.last = int32_t(i);
            out.segment = int32_t(k);
            out.start = O - S;
            TammWriteLog(0, "%s_%d beginindex = %d,piecebegin = %lld,reqstart = %lld,ts offset = %lld,ts size = %lld\n",
                         "DownNextM3u8Ts", 2, out.first, (long long)(i * p), (long long)out.start, (long long)S,
                         (long long)(segEnd - S));
        } else {
            if (!c) return finish(i * p);
            out.last = int32_t(i);
        }
        if (i == n - 1) return finish(total);
        if (segEnd > (i + 1) * p) continue;  // the segment goes on past this piece
        return finish(segEnd);
    }
    return false;
}

int32_t PlayFileEndPiece(uint32_t p, uint64_t total, const std::vector<uint64_t>& lengths, uint32_t playFile) {
    if (p == 0) return -1;
    // Lengths {100, 250} with p = 100 and playFile 1 give (350 + 99) / 100 = 4; an index beyond
    // the list counts every file.
    uint64_t end = total;
    if (lengths.size() > 1) {
        end = 0;
        for (size_t i = 0; i <= playFile && i < lengths.size(); ++i) end += lengths[i];
    }
    return int32_t((end + p - 1) / p);
}

int32_t ChooseNextPiece(const PieceChoice& c) {
    if (!c.requestedBits || !c.haveBits || !c.peerBits || c.pieceCount == 0) return -1;
    // Tested before the mode's range, so a kind 2 peer gets -2 in everything but modes 1 and 2.
    if (c.peerKind == 2 && c.mode != 1 && c.mode != 2) return -2;
    if (c.mode == 0 || c.mode == 5) return -2;
    if (c.mode < 0 || c.mode > 5) return -1;
    // Keeps the scans inside the bitfields: 2 bytes cover 16 pieces even when pieceCount is 20.
    const uint32_t n = c.pieceCount < c.bitfieldLength * 8 ? c.pieceCount : c.bitfieldLength * 8;
    // Mode 1 keeps peers off the agent's range even while the agent is idle; the other modes do so
    // only during its download. A rangeFirst of -1 excludes nothing.
    auto inRange = [&](uint32_t i) {
        return c.rangeFirst >= 0 && int64_t(i) >= c.rangeFirst && int64_t(i) <= c.rangeLast &&
               (c.mode == 1 || c.agentDownloading);
    };
    auto scan = [&](uint32_t from, bool requested) -> int32_t {
        for (uint32_t i = from; i < n; ++i)
            if (bit(c.peerBits, i) && !bit(c.haveBits, i) && bit(c.requestedBits, i) == requested && !inRange(i))
                return int32_t(i);
        return -1;
    };
    int32_t r = scan(c.startPiece, false);
    if (r < 0) r = scan(0, false);
    if (r < 0) r = scan(0, true);
    return r;
}

// Unlike ChooseNextPiece, this ignores the mode, the start piece and the agent's range.
int32_t ChooseFirstPiece(const PieceChoice& c) {
    if (!c.requestedBits || !c.haveBits || !c.peerBits || c.pieceCount == 0) return -1;
    const uint32_t n = c.pieceCount < c.bitfieldLength * 8 ? c.pieceCount : c.bitfieldLength * 8;
    for (int requested = 0; requested < 2; ++requested)
        for (uint32_t i = 0; i < n; ++i)
            if (bit(c.peerBits, i) && !bit(c.haveBits, i) && bit(c.requestedBits, i) == bool(requested))
                return int32_t(i);
    return -1;
}
}  // namespace TaskSchedule
