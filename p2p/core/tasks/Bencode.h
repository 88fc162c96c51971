#pragma once
// A bounded reader of bencoded values (metainfo files, metainfo received from peers). The
// whole input must be exactly one value: nesting, element counts, the number of values and the
// integers are bounded, integers must be in canonical form, and any byte after the value is
// refused. Strings are views into the input, so the input must outlive the tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bencode {

struct Limits {
    uint32_t maxDepth = 32;             // lists and dictionaries inside each other
    uint32_t maxElements = 1u << 16;    // items of one list or entries of one dictionary
    uint32_t maxValues = 1u << 18;      // values in the whole input
    uint32_t maxKeyLength = 1024;
};

struct Value {
    enum Type : uint8_t { kInteger, kString, kList, kDict };
    Type type = kInteger;
    int64_t integer = 0;
    // The value's bytes in the input: for a string its contents, for the others the whole
    // encoding (from 'i', 'l' or 'd' to just after its 'e').
    size_t begin = 0;
    size_t length = 0;
    // List items; for a dictionary its values, with their keys at the same places in `keys`
    // (file order).
    std::vector<Value> items;
    std::vector<std::string> keys;

    const Value* Find(const std::string& key) const;
};

// The value of the whole input; false (with a reason when asked) for anything malformed.
bool Parse(const uint8_t* data, size_t size, Value& out, const Limits& limits = Limits(), std::string* error = nullptr);

}  // namespace bencode
