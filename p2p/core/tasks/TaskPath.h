#pragma once
// Checks for every file name that reaches the disk from outside (a metainfo file, a peer, a URL,
// a playlist): the name must stay inside the task's folder, whatever it holds.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace TaskPath {

// One path component: not empty, not "." or "..", at most 255 bytes, no '/', no '\\', no
// control character (bytes below 0x20 and 0x7F).
bool IsSafeName(const std::string& name);
// A relative path of safe components separated by single '/': no leading '/', no empty part.
bool IsSafeRelative(const std::string& relative);
// `folder` (a trailing '/' added when missing) followed by `relative`, when the relative path is
// safe and none of its components that already exist below the folder is a symbolic link (a
// link could lead a write out of the folder). False leaves `out` untouched.
bool JoinInside(const std::string& folder, const std::string& relative, std::string& out);
// The files a metainfo lists, placed in `folder`: at most TaskLimits::kMaxFileCount, each
// name passing JoinInside, each size not negative and the sizes adding up to `total`. False
// leaves `out` untouched.
bool LayoutFiles(const std::string& folder, const std::vector<std::pair<std::string, int64_t>>& listed, uint64_t total,
                 std::vector<std::pair<std::string, int64_t>>& out);
// The folder part of a path up to and including its last '/', and the rest.
void Split(const std::string& path, std::string& folder, std::string& name);

}  // namespace TaskPath
