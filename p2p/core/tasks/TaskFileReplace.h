#pragma once
// Replacing a whole file (a seed, a progress file, a playlist) so that a crash at any instant
// leaves either the old file or the new one, never a torn mix: the bytes go to a temporary file
// beside the target, are synced, and the temporary file is renamed over the target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TaskFileReplace {

// 0; -3 when the disk is full; -1 on any other failure (the target is then untouched and no
// temporary file is left behind).
int Write(const std::string& path, const void* bytes, size_t length);
inline int Write(const std::string& path, const std::string& bytes) { return Write(path, bytes.data(), bytes.size()); }

// Reads a whole regular file of at most `limit` bytes: 0; -2 when it does not exist; -1 when it
// cannot be read, is larger than the limit or comes up short.
int ReadWhole(const std::string& path, size_t limit, std::vector<uint8_t>& out);

}  // namespace TaskFileReplace
