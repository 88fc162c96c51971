// fuzz-deps: barrage
// Feeds arbitrary bytes to the chat client's receive procedure, cut into chunks by the
// input's first byte, so that split packets, oversize lengths and bad bodies all get tried.
// The same bytes, cut at each 0x1E into texts, go through the quick JSON reader into one
// reused tree: whatever it settles must be exactly jsoncpp's strict reading of that text;
// whatever the text check settles, jsoncpp must read, with the same objects. A second receive
// procedure takes part of the objects from their text and must hand on the same objects.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "../support/JsonSameTree.h"
#include "Network/Barrage/BarrageFlatReader.h"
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

// The text check against jsoncpp: a text it settles parses, its objects are the root object
// or the root array's objects, and each one's text reads as that object.
void checkFlatReader(const uint8_t* data, size_t size) {
    BarrageFlatReader flat;
    const auto* text = reinterpret_cast<const char*>(data);
    for (size_t from = 0; from <= size;) {
        const void* cut = std::memchr(text + from, 0x1E, size - from);
        size_t to = cut ? size_t(static_cast<const char*>(cut) - text) : size;
        std::string_view piece(text + from, to - from);
        if (flat.read(piece, BarrageJson::kMaxValues)) {
            Json::Value expected;
            if (!base::parseStrictJson(piece, expected)) std::abort();
            std::vector<const Json::Value*> objects;
            if (expected.isObject()) objects.push_back(&expected);
            for (const auto& element : expected)
                if (expected.isArray() && element.isObject()) objects.push_back(&element);
            if (objects.size() != flat.objects().size()) std::abort();
            for (size_t i = 0; i < objects.size(); ++i) {
                const BarrageFlatReader::Object& o = flat.objects()[i];
                Json::Value one;
                if (!base::parseStrictJson(o.text, one)) std::abort();
                if (!testsupport::jsonTreeDifference(one, *objects[i], "$", false).empty()) std::abort();
                for (size_t m = 0; o.members && m < o.count; ++m) {
                    const BarrageFlatReader::Member& member = o.members[m];
                    if (o.find(member.key) != &member) continue;  // a repeated key: the last counts
                    const Json::Value* v = objects[i]->find(member.key.data(), member.key.data() + member.key.size());
                    if (!v) std::abort();
                    if (member.kind == BarrageFlatReader::Kind::String &&
                        (!v->isString() || v->asString() != member.value))
                        std::abort();
                    if (member.kind == BarrageFlatReader::Kind::Integer &&
                        (!v->isIntegral() || v->asInt64() != BarrageFlatReader::integer(member)))
                        std::abort();
                }
            }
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
    std::vector<Json::Value> trees;
    for (size_t pos = 0; pos < size; pos += chunk) {
        size_t n = size - pos < chunk ? size - pos : chunk;
        reader.receive(data + pos, n, [&](const Json::Value& object) {
            onObject(object);
            if (trees.size() < 1000) trees.push_back(object);
        });
        if (objects > 1000) reader.discardPending();
    }

    // Every other object is taken from its text.
    BarragePacketReader flatReader;
    size_t flatObjects = 0;
    bool take = false;
    std::vector<Json::Value> flatTrees;
    auto keep = [&](const Json::Value& object) {
        if (object.isObject()) ++flatObjects;
        if (flatTrees.size() < 1000) flatTrees.push_back(object);
    };
    for (size_t pos = 0; pos < size; pos += chunk) {
        size_t n = size - pos < chunk ? size - pos : chunk;
        flatReader.receive(data + pos, n, keep, [&](const BarrageFlatReader::Object& object) {
            take = !take;
            if (!take) return false;
            Json::Value tree;
            if (!base::parseStrictJson(object.text, tree)) std::abort();
            keep(tree);
            return true;
        });
        if (flatObjects > 1000) flatReader.discardPending();
    }
    if (flatTrees.size() != trees.size()) std::abort();
    for (size_t i = 0; i < trees.size(); ++i)
        if (!testsupport::jsonTreeDifference(flatTrees[i], trees[i], "$", false).empty()) std::abort();

    checkQuickReader(data, size);
    checkFlatReader(data, size);
    return 0;
}
