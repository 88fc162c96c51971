#pragma once
// Replacing a whole file (a seed, a progress file, a playlist) so that a crash at any instant
// leaves either the old file or the new one, never a torn mix: the bytes go to a temporary file
// beside the target, are synced, and the temporary file is renamed over the target.
#include <cstddef>
#include <cstdint>
#include <string>

namespace TaskFileReplace {

// 0; -3 when the disk is full; -1 on any other failure (the target is then untouched and no
// temporary file is left behind).
int Write(const std::string& path, const void* bytes, size_t length);
inline int Write(const std::string& path, const std::string& bytes) { return Write(path, bytes.data(), bytes.size()); }

}  // namespace TaskFileReplace
