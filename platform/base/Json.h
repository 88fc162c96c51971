#pragma once
// jsoncpp helpers: parsing that never throws, and the two writers the app uses. Every parse
// of text from outside (replies, packets, stored files) goes through parseJson or
// parseStrictJson: both bound the nesting, so hostile depth is an error, not a crash.
#include <string>
#include <string_view>

#include <json/value.h>

namespace base {

// Arrays and objects nested deeper than this make the text invalid.
constexpr unsigned kJsonMaxDepth = 256;

// Parses text into out; false (with the reason in error, if given) on malformed input.
// Lenient like jsoncpp's defaults: comments are allowed and bytes after the value ignored.
bool parseJson(std::string_view text, Json::Value& out, std::string* error = nullptr);
// One object or array and nothing after it: no comments, no single quotes, no special
// floats. A repeated key keeps its last value.
bool parseStrictJson(std::string_view text, Json::Value& out, std::string* error = nullptr);
// Compact one-line form.
std::string toJsonString(const Json::Value& value);
// Pretty form: 3-space indent, members in jsoncpp's (sorted) order.
std::string toStyledJsonString(const Json::Value& value);

}  // namespace base
