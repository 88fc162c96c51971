#pragma once
// A checking pass over a packet's JSON text that builds no tree: it finds the packet's objects
// and their top-level members where they lie in the text. A chat line that only waits in the
// pacing queue (most of a busy room's lines are dropped there) is read from it, so its tree is
// built only if the line reaches the delegate. Plain forms only: whatever it is unsure of (an
// error, a rare form) is left to the full parse.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class BarrageFlatReader {
public:
    enum class Kind : uint8_t {
        String,       // without escapes: the text lies between the quotes
        EscapedString,
        Integer,      // at most 18 digits
        Fraction,     // a number with a fraction part
        True,
        False,
        Null,
        Object,
        Array,
    };

    struct Member {
        std::string_view key;    // between the quotes, without escapes
        std::string_view value;  // a string's text without the quotes, else the value's text
        Kind kind;
    };

    // One object of the packet: the root object, or an element of the root array.
    struct Object {
        std::string_view text;  // from '{' to '}'
        const Member* members;  // null when the object has more members than are kept
        size_t count;
        // The first member whose value is an object, with that object's members listed too
        // (their keys without escapes, at most kMaxMembers); null when there is none such.
        const Member* inner = nullptr;
        const Member* innerMembers = nullptr;
        size_t innerCount = 0;

        // The last member named key (the full parse keeps the last of repeated keys), or null.
        const Member* find(std::string_view key) const;
    };

    // Members kept for one object; an object with more is still checked but not listed.
    static constexpr size_t kMaxMembers = 32;

    // True when the whole text is plain JSON that the full parse accepts with at most
    // maxSeparators of ',' '[' '{' outside strings: the root an object or an array, valid
    // UTF-8, nesting bounded. objects() then lists the root object, or the objects among the
    // root array's elements, in order. False says nothing about the text: parse it in full.
    bool read(std::string_view text, size_t maxSeparators);

    const std::vector<Object>& objects() const { return objects_; }

    // Integer member's value (Kind::Integer only).
    static int64_t integer(const Member& member);

private:
    class Scan;
    std::vector<Object> objects_;
    std::vector<Member> members_;  // of every listed object, in order
    static constexpr size_t kUnlisted = ~size_t(0);
    std::vector<size_t> firsts_;   // each object's first member in members_, or kUnlisted
    struct InnerAt {
        size_t member = kUnlisted;  // in members_
        size_t first = 0;           // in innerMembers_
        size_t count = 0;
    };
    std::vector<InnerAt> inners_;  // of each listed object
    std::vector<Member> innerMembers_;
};
