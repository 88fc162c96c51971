#pragma once
// The pure choices of a task's fetching, apart from any task object so each can be tested as a
// table: the download mode (which sources a task uses, from the seconds of video it has ahead of
// the player), the next range for the HTTP agent, and the next piece to ask a peer for.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The cloud configuration's mode time points (keys 1104..1110); Current() reads the engine's.
struct ModeTimePoints {
    int32_t cdn = 25, mix = 60, p2pdcdn = 80, p2p = 200, random = 300, maxRandomPercent = 10, restart = 100;
    static ModeTimePoints Current();
};

namespace TaskSchedule {
constexpr uint64_t kDefaultByteRate = 131072;  // a task without a rate plays at 1 Mbit/s
constexpr int64_t kSlowPeerSpeed = 51201;      // 50 KB/s is still slow

// Mode of a shared task by its peers' speeds (kind 1 tracker peers, kind 0 other peers).
int SpeedMode(int64_t kind1Speed, int64_t kind0Speed);
// The threshold rule: `buffered` bytes ahead at `byteRate`, the mode before, the whole-file flag,
// the bytes received in mode 4 and the content's length. `resetMode4` says the mode-4 count goes.
int ThresholdMode(uint64_t buffered, uint64_t byteRate, int oldMode, bool wholeFile, uint64_t mode4Bytes,
                  uint64_t totalLength, const ModeTimePoints& t, bool* resetMode4);
// The CDN-only file rule (type 12, or P2P download off): 0 under 30 s or for a whole-file copy,
// 5 over 50 s, unchanged between.
int CdnFileMode(uint64_t buffered, uint64_t byteRate, int oldMode, bool wholeFile);
// Segments a CDN-only playlist task wants buffered: ⌈40 ÷ duration⌉, 4 without a duration.
int32_t SegmentsWanted(int32_t targetDuration);

// One range for the HTTP agent.
struct HttpRange {
    uint64_t start = 0;
    uint64_t length = 0;
    int32_t first = -1, last = -1;
};
// Plans the next range of a file task from piece `startPiece`: `candidate(i)` says piece i is
// missing (and not cached, nor asked of peers when that matters). `wanted` bytes (at least one
// piece) are taken in one run of consecutive candidates; the last piece ends at the content's
// end. With `wrap`, a scan that found nothing starts again from piece 0. false: nothing to fetch.
bool PlanHttpRange(uint32_t pieceSize, uint32_t pieceCount, uint64_t totalLength, uint32_t startPiece,
                   int64_t wanted, bool wrap, const std::function<bool(uint32_t)>& candidate, HttpRange& out);

// One segment request of a shared playlist task (type 15): a run of missing pieces from the
// play position, asked as an offset inside the segment that holds its first byte.
struct SegmentRange {
    int32_t first = -1, last = -1;  // the pieces it covers
    int32_t segment = -1;           // index of the segment
    uint64_t start = 0;             // offset inside the segment
    uint64_t length = 0;
};
// `ends` are the segments' inclusive end offsets in the task's data; `candidate(i)` says piece i
// is missing; `skipSaved(o)` moves an offset past the saved ranges holding it (those bytes are
// here already). A piece whose wanted bytes all lie saved is passed over. The range ends at the
// run's end, and never passes its segment's end (not even in the last piece). false: nothing.
bool PlanSegmentRange(uint32_t pieceSize, uint32_t pieceCount, uint64_t totalLength, uint64_t playPos,
                      const std::vector<int64_t>& ends, const std::function<bool(uint32_t)>& candidate,
                      const std::function<uint64_t(uint64_t)>& skipSaved, SegmentRange& out);

// The piece just past the play file: ⌈bytes up to the play file's end ÷ piece size⌉, with the
// whole content for a single file (`fileLengths` empty or one). -1 for a piece size of 0.
int32_t PlayFileEndPiece(uint32_t pieceSize, uint64_t totalLength, const std::vector<uint64_t>& fileLengths,
                         uint32_t playFile);

// What the piece choice sees of a task and one peer.
struct PieceChoice {
    const uint8_t* peerBits = nullptr;  // the peer's bitfield, most significant bit first
    const uint8_t* haveBits = nullptr;  // the task's progress
    const uint8_t* requestedBits = nullptr;
    uint32_t bitfieldLength = 0;  // bytes of each of the three
    uint32_t pieceCount = 0;
    int mode = 0;
    int peerKind = 1;       // 2: miner
    uint32_t startPiece = 0;  // play position's piece (modes 1-3) or the random start (mode 4)
    int32_t rangeFirst = -1, rangeLast = -1;  // the HTTP agent's current range
    bool agentDownloading = false;
};
// Next piece to ask the peer for, in three passes: from the start piece, from
// piece 0, then pieces requested from another peer. -2 when the mode leaves peers out, -1 none.
int32_t ChooseNextPiece(const PieceChoice& c);
// The lowest piece the peer has and the task lacks, unrequested first; -1 none.
int32_t ChooseFirstPiece(const PieceChoice& c);
}  // namespace TaskSchedule
