#pragma once
// Bounds of the task side: what a metainfo, a progress file or a peer may ask of the storage
// before anything is read, written or allocated.
#include <cstdint>

namespace TaskLimits {

// A piece is fetched from peers in blocks of this size.
constexpr uint32_t kBlockSize = 8192;
// At most this many pieces per task: keeps the bitfields and the digest table of a seed build
// (20 bytes a piece) small whatever length a file claims.
constexpr uint64_t kMaxPieceCount = 1u << 20;
// The piece sizes a task accepts (the seed geometry gives 16 KiB to 4 MiB). Below the least,
// the per-piece bookkeeping (bits, cache entries) would outgrow the bytes it keeps.
constexpr uint32_t kMinPieceSize = 1024;
constexpr uint32_t kMaxPieceSize = 16u << 20;
// Files a multi-file metainfo may list.
constexpr uint32_t kMaxFileCount = 4096;
// Saved data ranges a playlist task keeps in memory.
constexpr uint32_t kMaxSavedRanges = 10;

// Piece count of a content, or 0 when the geometry is unusable (no length, a piece size outside
// the bounds or more pieces than the bound).
inline uint64_t PieceCountOf(uint64_t length, uint64_t pieceSize) {
    if (length == 0 || pieceSize < kMinPieceSize || pieceSize > kMaxPieceSize) return 0;
    uint64_t count = length / pieceSize + (length % pieceSize ? 1 : 0);
    return count <= kMaxPieceCount ? count : 0;
}

// Length of piece `index` of a content, 0 when the index is outside it.
inline uint64_t PieceLengthOf(uint64_t length, uint64_t pieceSize, uint64_t index) {
    uint64_t count = PieceCountOf(length, pieceSize);
    if (index >= count) return 0;
    uint64_t start = index * pieceSize;
    return length - start < pieceSize ? length - start : pieceSize;
}

}  // namespace TaskLimits
