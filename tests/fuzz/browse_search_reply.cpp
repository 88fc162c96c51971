// fuzz-deps: browse
// Search and watch-history replies from the server: the search results with their <em>
// markup, the record list's keys and records, and the markup routine on raw text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "browse/KXHistoryRoom.h"
#include "browse/KXSearchAnchor.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        base::setLogLevel(base::LogLevel::Error);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto marked = KXSearchAnchor::getAttributedStringByString(text);
    if (marked.length() > text.size()) __builtin_trap();  // markup only ever goes away
    (void)KXHistoryRoom::watchTimeFromKey(text);

    Json::Value reply;
    if (!base::parseJson(text, reply) || !reply.isObject()) return 0;
    for (const auto& result : KXSearchAnchor::listFromJson(reply["data"])) {
        (void)result->atrributedTitle().string();
        (void)result->ID();
    }
    if (auto records = KXHistoryRoom::listFromReply(reply["data"])) {
        auto stored = KXHistoryRoom::listJson(*records);
        std::vector<Json::Value> entries(stored.begin(), stored.end());
        (void)KXHistoryRoom::listFromStored(entries);
    }
    return 0;
}
