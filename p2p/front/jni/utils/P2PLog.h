#pragma once
// The front client's log line: "FILE: <repo path>, LINE: <n>  P2PLOGT:<text>" on standard output.

#include <functional>
#include <string>

namespace front {

// Writes one formatted line; `file` is trimmed to its path inside the repository.
void p2pLog(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Trims an absolute source path to its repository-relative part ("p2p/front/...").
const char* repoPath(const char* file);

// Tests may capture lines instead of printing them; an empty function restores stdout.
void setLogSink(std::function<void(const std::string& line)> sink);

}  // namespace front

#define P2PLOG(...) ::front::p2pLog(__FILE__, __LINE__, __VA_ARGS__)
