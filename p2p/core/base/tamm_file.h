#pragma once
// Engine file utilities: remove files and folder trees, create every level of a folder path,
// size an open file, move by copying, the temporary folder and a recursive file listing.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// 0, -1, or -4 on a read-only file system. A non-empty folder is removed as a tree.
int TammRemoveFile(const char* path);
// Removes everything below `folder`, then the folder. 0 or -1.
int TammRemoveDir(const char* folder);
// Creates each level of `path` (mode 0777 before the umask). Only the last level's creation
// counts: an existing last level gives -1 without a log line. Paths of 256 bytes or more: -1.
int TammMkdir(const char* path);
int TammMkdir(const char* path, mode_t mode);
// Size of the open file in bytes, 0 on error.
int64_t TammFileLength(int fd);
// Copies `source` to `destination`, then removes the source. 0 or -1 (no partial destination).
int TammMoveFile(const char* source, const char* destination);
// The temporary folder with a trailing '/'; its length, or 0 when `size` is below 6 or too small.
int TammGetTempPath(int size, char* buffer);
// Appends every file below `folder` (depth first, system order) to `files`, as the path or as
// "path|tag" when the tag is not empty. `folder` gets a trailing '/'. 0 or -1.
int GetFolderFiles(std::string& folder, std::vector<std::string>& files, const char* tag);
