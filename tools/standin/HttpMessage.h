// Small text helpers shared by the stand-in's features.
#pragma once

#include <string>

#include <json/value.h>

#include "tools/standin/Standin.h"

namespace standin {

std::string percentDecode(const std::string& text, bool plusIsSpace);
// "a=1&b=x%20y" -> {a: 1, b: "x y"}; '+' is a space.
StringMap parseUrlEncoded(const std::string& text);
std::string toLower(std::string text);
// Compact one-line JSON (UTF-8 kept as is).
std::string jsonText(const Json::Value& value);
bool parseJsonText(const std::string& text, Json::Value& out);

}  // namespace standin
