#pragma once
// The progress file "<data folder><name>.mem", read as untrusted input. Layout (little-endian):
//   0      8  content length S (signed 64-bit)
//   8      B  piece bitfield, piece i = bit 0x80 >> (i % 8) of byte i / 8
//   8 + B  8  downloaded bytes (signed 64-bit)
//   16 + B 8  reserved, carried through as read (0 in new files)
// with piece count P = ceil(S / Z) for the task's piece size Z (not stored) and B = ceil(P / 8).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Progress {
    int64_t fileSize = 0;
    std::vector<uint8_t> bitfield;  // B bytes
    int64_t downloaded = 0;
    uint64_t reserved = 0;
};

enum class ProgressFileState { kMissing, kDamaged, kLoaded };

// Piece count and bitfield length of a geometry; 0 when it is unusable (TaskLimits bounds).
uint32_t ProgressPieceCount(uint64_t length, uint32_t pieceSize);
uint32_t ProgressBitfieldLength(uint64_t length, uint32_t pieceSize);
// The file's bytes.
std::string FormatProgressFile(const Progress& progress);
// The record a file holds for the task of this geometry, or nothing when it does not agree with
// it: the file is exactly B + 24 bytes, its length is the task's, no bit is set past the last
// piece, and the downloaded bytes are the sum of the held pieces' lengths.
std::optional<Progress> ParseProgressFile(const uint8_t* data, size_t size, uint64_t length, uint32_t pieceSize,
                                          std::string* why = nullptr);
// ParseProgressFile over the file at `path`; `state` says whether it was missing or damaged.
std::optional<Progress> ReadProgressFile(const std::string& path, uint64_t length, uint32_t pieceSize,
                                         ProgressFileState* state = nullptr);
// Replaces the file whole: 0, -3 full disk, -1 other failure.
int WriteProgressFile(const std::string& path, const Progress& progress);
// Moves a damaged file aside to `path` + ".bad" (an older one is replaced); false when it fails.
bool SetProgressFileAside(const std::string& path);
// The content length a well-formed file stores when its piece size is GetPieceSize(length)
// (HTTP tasks without metainfo); 0 otherwise.
uint64_t ProgressFileLength(const std::string& path);
// Length of piece `index` of the geometry (0 outside it).
uint64_t ProgressPieceLength(uint64_t length, uint32_t pieceSize, uint32_t index);
