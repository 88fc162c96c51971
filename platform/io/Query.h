#pragma once
// URL query and form encoding: every byte outside A-Z a-z 0-9 - . _ ~ is percent-escaped
// (UTF-8 text byte by byte, a space as %20), so a value can never add a parameter.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace io {

using Params = std::map<std::string, std::string>;
using OrderedParams = std::vector<std::pair<std::string, std::string>>;

std::string escape(const std::string& text);
std::string unescape(const std::string& text);  // '+' stays '+'; bad escapes are kept as they are
// "a=1&b=x%20y" (keys in map order).
std::string buildQuery(const Params& params);
std::string buildQuery(const OrderedParams& params);  // the given order
// url + "?" or "&" + query; url unchanged for an empty query. A "#fragment" stays at the end.
std::string appendQuery(const std::string& url, const std::string& query);

}  // namespace io
