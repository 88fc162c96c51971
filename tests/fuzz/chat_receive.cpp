// fuzz-deps: barrage
// Feeds arbitrary bytes to the chat client's receive procedure, cut into chunks by the
// input's first byte, so that split packets, oversize lengths and bad bodies all get tried.
// The same bytes, cut at each 0x1E into texts, go through the quick JSON reader into one
// reused tree: whatever it settles must be exactly jsoncpp's strict reading of that text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "../support/JsonSameTree.h"
#include "Network/Barrage/BarragePacket.h"
#include "Network/Barrage/BarragePacketReader.h"
#include "platform/base/Json.h"
#include "platform/base/JsonStrictReader.h"

namespace {

void checkQuickReader(const uint8_t* data, size_t size) {
    base::JsonStrictReader reader;
    Json::Value reused;
    const auto* text = reinterpret_cast<const char*>(data);
    for (size_t from = 0; from <= size;) {
        const void* cut = std::memchr(text + from, 0x1E, size - from);
        size_t to = cut ? size_t(static_cast<const char*>(cut) - text) : size;
        std::string_view piece(text + from, to - from);
        if (reader.read(piece, reused, BarrageJson::kMaxValues) == base::JsonStrictReader::Result::Parsed) {
            Json::Value expected;
            if (!base::parseStrictJson(piece, expected)) std::abort();
            if (!testsupport::jsonTreeDifference(reused, expected).empty()) std::abort();
        }
        from = to + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t chunk = size_t(data[0] % 32) + 1;
    ++data;
    --size;
    BarragePacketReader reader;
    size_t objects = 0;
    auto onObject = [&objects](const Json::Value& object) {
        if (object.isObject()) ++objects;
    };
    for (size_t pos = 0; pos < size; pos += chunk) {
        size_t n = size - pos < chunk ? size - pos : chunk;
        reader.receive(data + pos, n, onObject);
        if (objects > 1000) reader.discardPending();
    }
    checkQuickReader(data, size);
    return 0;
}
