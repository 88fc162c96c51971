#pragma once
// jsoncpp helpers: parsing that never throws, and the two writers the app uses.
#include <string>

#include <json/value.h>

namespace base {

// Parses text into out; false (with the reason in error, if given) on malformed input.
bool parseJson(const std::string& text, Json::Value& out, std::string* error = nullptr);
// Compact one-line form.
std::string toJsonString(const Json::Value& value);
// Pretty form: 3-space indent, members in jsoncpp's (sorted) order.
std::string toStyledJsonString(const Json::Value& value);

}  // namespace base
