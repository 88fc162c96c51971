#pragma once
// Archives of one JSON value in a file (written atomically), for objects that save themselves
// as dictionaries of their properties.
#include <optional>
#include <string>

#include <json/value.h>

namespace base {

class KeyedArchiver {
public:
    // Creates the parent folder. False when the file could not be written.
    static bool archiveRootObject(const Json::Value& root, const std::string& path);
    // nullopt when the file is missing or damaged.
    static std::optional<Json::Value> unarchiveObjectWithFile(const std::string& path);
};

}  // namespace base
