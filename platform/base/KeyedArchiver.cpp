/*
 * Writes a JSON value as text through an atomic file write and parses it back; an unreadable file
 * gives nullopt quietly, while one that does not parse is logged as a warning first.
 */
#include "platform/base/KeyedArchiver.h"

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

namespace base {

bool KeyedArchiver::archiveRootObject(const Json::Value& root, const std::string& path) {
    return writeFileAtomic(path, toJsonString(root));
}

std::optional<Json::Value> KeyedArchiver::unarchiveObjectWithFile(const std::string& path) {
    auto text = readFile(path);
    if (!text) return std::nullopt;
    Json::Value value;
    if (!parseJson(*text, value)) {
        log(LogLevel::Warning, "archive " + path + " is damaged; ignored");
        return std::nullopt;
    }
    return value;
}

}  // namespace base
