#pragma once
// Filling model structs from JSON objects. A field is looked up by its C++ name with the
// global renaming (ID reads "id", desc reads "description"). Values are coerced the way the
// server's mixed typing needs: numbers given as text, text given as numbers, booleans as 0/1.
// A missing, null or unconvertible value leaves the field untouched and returns false.
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <json/value.h>

namespace base {

// The JSON key read for a model field: "ID" -> "id", "desc" -> "description", else itself.
std::string jsonKeyFor(const std::string& field);
// The member for field (after renaming), or a null value when json is not an object or lacks it.
const Json::Value& jsonMember(const Json::Value& json, const std::string& field);

// Value coercions (true when out was set).
bool jsonToString(const Json::Value& value, std::string& out);
bool jsonToInt64(const Json::Value& value, int64_t& out);
bool jsonToInt(const Json::Value& value, int& out);
bool jsonToDouble(const Json::Value& value, double& out);
bool jsonToBool(const Json::Value& value, bool& out);

bool mapString(const Json::Value& json, const std::string& field, std::string& out);
bool mapInt(const Json::Value& json, const std::string& field, int& out);
bool mapInt64(const Json::Value& json, const std::string& field, int64_t& out);
bool mapDouble(const Json::Value& json, const std::string& field, double& out);
bool mapBool(const Json::Value& json, const std::string& field, bool& out);
// A nested object kept as JSON (only an object is taken).
bool mapObject(const Json::Value& json, const std::string& field, Json::Value& out);

// A list of models: each array element that convert() accepts is appended to a fresh list.
template <typename T>
bool mapList(const Json::Value& json, const std::string& field, std::vector<T>& out,
             const std::function<bool(const Json::Value&, T&)>& convert) {
    const Json::Value& list = jsonMember(json, field);
    if (!list.isArray()) return false;
    std::vector<T> result;
    result.reserve(list.size());
    for (const Json::Value& element : list) {
        T item{};
        if (convert(element, item)) result.push_back(std::move(item));
    }
    out = std::move(result);
    return true;
}

// The models read by fromJson from each object of an array, in order; other elements are
// skipped and anything but an array gives an empty list.
template <typename FromJson>
auto objectList(const Json::Value& array, FromJson&& fromJson)
    -> std::vector<std::decay_t<std::invoke_result_t<FromJson&, const Json::Value&>>> {
    std::vector<std::decay_t<std::invoke_result_t<FromJson&, const Json::Value&>>> list;
    if (!array.isArray()) return list;
    list.reserve(array.size());
    for (const Json::Value& element : array) {
        if (element.isObject()) list.push_back(fromJson(element));
    }
    return list;
}

}  // namespace base
