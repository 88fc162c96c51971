#pragma once
// The front client's log line: "FILE: <repo path>, LINE: <n>  P2PLOGT:<text>", handed to the sink
// its host installs (the app sends it to its own log). Without a sink the line is dropped: standard
// output belongs to the host (the user's terminal, korvel-frontnode's report lines).

#include <functional>
#include <string>

namespace front {

// Writes one formatted line; `file` is trimmed to its path inside the repository.
void p2pLog(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Trims an absolute source path to its repository-relative part ("p2p/front/...").
const char* repoPath(const char* file);

// Where the lines go; an empty function drops them again.
void setLogSink(std::function<void(const std::string& line)> sink);

}  // namespace front

#define P2PLOG(...) ::front::p2pLog(__FILE__, __LINE__, __VA_ARGS__)
