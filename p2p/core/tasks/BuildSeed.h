#pragma once
// Building the seed of a shared HTTP download that finished without one: the content is cut into
// pieces of GetPieceSize(length), each hashed with SHA-1; when the SHA-1 of those digests is the
// task hash the seed file is written into the data folder and the task is shared, otherwise a
// type-13 task becomes a plain HTTP task (type 12).
#include <cstdint>
#include <string>
#include <vector>

class CDownLoadTask;

// The seed file's bytes: the info dictionary (length, name, piece length, pieces) under
// "encoding" GBK, then "announce" and "creation date" (a byte string), in that order.
std::string FormatSeedFile(uint64_t length, const std::string& name, uint32_t pieceSize,
                           const std::vector<uint8_t>& digests, const std::string& announce, const std::string& date);

// Starts BuildSeed on a thread of its own, holding a counted reference to the task for it.
// false when the thread cannot start.
bool StartBuildSeed(CDownLoadTask* task);
// The thread routine; takes over the reference StartBuildSeed added.
void* BuildSeed(void* task);
// Waits for every seed build still running (engine shutdown; they stop within one piece).
void JoinSeedBuilds();
