#pragma once
// Compares two JSON trees the way a reader's result must match another's: same types (an Int
// is not a UInt), the same doubles bit for bit, the same members and the same text offsets.
#include <cstring>
#include <string>

#include <json/value.h>

namespace testsupport {

// "" when a and b are the same tree, else the path of the first difference. Without
// withOffsets, trees read from different texts (an object alone, or within its packet) compare.
inline std::string jsonTreeDifference(const Json::Value& a, const Json::Value& b, const std::string& path = "$",
                                      bool withOffsets = true) {
    if (a.type() != b.type()) return path + ": type";
    if (withOffsets && (a.getOffsetStart() != b.getOffsetStart() || a.getOffsetLimit() != b.getOffsetLimit()))
        return path + ": offsets";
    if (a.isDouble()) {
        double x = a.asDouble(), y = b.asDouble();
        return std::memcmp(&x, &y, sizeof x) == 0 ? "" : path + ": double";
    }
    if (a.isArray()) {
        if (a.size() != b.size()) return path + ": size";
        for (Json::ArrayIndex i = 0; i < a.size(); ++i) {
            std::string d = jsonTreeDifference(a[i], b[i], path + "[" + std::to_string(i) + "]", withOffsets);
            if (!d.empty()) return d;
        }
        return "";
    }
    if (a.isObject()) {
        if (a.getMemberNames() != b.getMemberNames()) return path + ": members";
        for (auto it = a.begin(); it != a.end(); ++it) {
            const std::string name = it.name();
            const Json::Value* other = b.find(name.data(), name.data() + name.size());
            std::string d = jsonTreeDifference(*it, *other, path + "." + name, withOffsets);
            if (!d.empty()) return d;
        }
        return "";
    }
    return a == b ? "" : path + ": value";
}

}  // namespace testsupport
