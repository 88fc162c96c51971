#pragma once
// Typed, never-failing reads of server dictionaries: a missing key, a null, the text "null"
// or a value of the wrong kind gives the neutral value instead of an error.
#include <cstdint>
#include <string>

#include <json/value.h>

namespace KXSafe {

// Text under key: a string other than "null", or a number's decimal text; "" otherwise.
std::string stringFor(const Json::Value& dict, const std::string& key);
// As above, but the default replaces every case that would give "" for a non-string.
std::string stringFor(const Json::Value& dict, const std::string& key, const std::string& defaultValue);
// Integer value of a number or a text (its leading decimal digits); 0 otherwise.
int64_t integerFor(const Json::Value& dict, const std::string& key);
// Boolean value of a number (non-zero) or a text ("Y", "T" or a non-zero number at its start).
bool boolFor(const Json::Value& dict, const std::string& key);
// The array or object under key, else an empty one.
Json::Value arrayFor(const Json::Value& dict, const std::string& key);
Json::Value dictFor(const Json::Value& dict, const std::string& key);
// Sets value under key; a missing (null) value or an empty key stores "" under "".
void setValue(Json::Value& dict, const std::string& key, const Json::Value& value);

// The same conversions applied to a single value.
std::string stringOf(const Json::Value& value);
int64_t integerOf(const Json::Value& value);
bool boolOf(const Json::Value& value);

}  // namespace KXSafe
