#pragma once
// The front client's one JSON reader for what servers send: never throws (the replies are
// parsed on engine threads, where a throw would end the process) and bounds the nesting.

#include <cstddef>

#include <json/value.h>

namespace front {

// Arrays and objects nested deeper than this make the text invalid.
constexpr unsigned kJsonMaxDepth = 256;

// jsoncpp's lenient defaults, comments dropped; false on any error, `out` then untouched.
bool parseJsonText(const char* text, size_t length, Json::Value& out);

}  // namespace front
