// fuzz-deps: platform_base app_ui
// Text from outside as the app parses it (replies, stored files, ids inside replies): both
// parsers, the strict reader of KX::JSONObject and the field mapping of the models.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/KXString.h"
#include "platform/base/Json.h"
#include "platform/base/ModelMap.h"

namespace {

void mapEverything(const Json::Value& value) {
    if (!value.isObject()) return;
    for (const auto& name : value.getMemberNames()) {
        std::string text;
        int64_t i64 = 0;
        int i = 0;
        double d = 0;
        bool b = false;
        Json::Value object;
        std::vector<int64_t> numbers;
        base::mapString(value, name, text);
        base::mapInt64(value, name, i64);
        base::mapInt(value, name, i);
        base::mapDouble(value, name, d);
        base::mapBool(value, name, b);
        base::mapObject(value, name, object);
        base::mapList<int64_t>(value, name, numbers, base::jsonToInt64);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value lenient, strict;
    if (base::parseJson(text, lenient)) {
        mapEverything(lenient);
        // What the app writes back (settings, caches) must read again.
        Json::Value again;
        if (!base::parseJson(base::toJsonString(lenient), again)) __builtin_trap();
    }
    if (base::parseStrictJson(text, strict)) {
        if (!strict.isObject() && !strict.isArray()) __builtin_trap();
        mapEverything(strict);
    }
    if (auto object = KX::JSONObject(text)) {
        if (!object->isObject() && !object->isArray()) __builtin_trap();
    }
    return 0;
}
