#include "platform/base/JsonStrictReader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace base {

namespace {

// One multi-byte UTF-8 sequence (the rules are skipUtf8Sequence's), inline: the string loop
// meets one at every non-ASCII character.
inline bool skipUtf8(const char*& p, const char* end) {
    auto c = static_cast<unsigned char>(*p);
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return false;
    }
    if (size_t(end - p) < len) return false;
    for (size_t k = 1; k < len; ++k) {
        auto t = static_cast<unsigned char>(p[k]);
        if ((t & 0xC0) != 0x80) return false;
        cp = cp << 6 | (t & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return false;
    p += len;
    return true;
}

// Object keys of a kind of text are a small set. An interned key lives as long as the process
// and goes into objects as a static string, which jsoncpp neither copies nor frees: a member
// then costs one allocation instead of three. The table is bounded; keys past it, long keys
// and keys holding a NUL take the ordinary copied form.
class KeyTable {
public:
    static constexpr size_t kMaxKeys = 1024;
    static constexpr size_t kMaxKeyLength = 64;

    // Lock-free front for one thread over the shared table; nullptr: not interned.
    static const char* find(std::string_view key) {
        if (key.size() > kMaxKeyLength) return nullptr;
        thread_local Front front;
        return front.find(key);
    }

private:
    static const char* intern(std::string_view key) {
        // Never destroyed: values holding these keys may outlive static destruction.
        static auto* mutex = new std::mutex;
        static auto* keys = new std::unordered_set<std::string>;
        std::lock_guard<std::mutex> lock(*mutex);
        auto it = keys->find(std::string(key));
        if (it == keys->end()) {
            if (keys->size() >= kMaxKeys) return nullptr;
            it = keys->emplace(key).first;
        }
        return it->c_str();
    }

    // Open addressing over twice the table's bound, so it never fills.
    class Front {
    public:
        Front() : slots_(2 * kMaxKeys) {}
        const char* find(std::string_view key) {
            uint32_t h = hash(key);
            for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
                Slot& slot = slots_[i];
                if (!slot.key) {
                    if (full_ || std::memchr(key.data(), 0, key.size())) return nullptr;
                    const char* interned = intern(key);
                    if (!interned) {
                        full_ = true;
                        return nullptr;
                    }
                    slot = {interned, uint32_t(key.size()), h};
                    return interned;
                }
                if (slot.hash == h && slot.length == key.size() && std::memcmp(slot.key, key.data(), key.size()) == 0)
                    return slot.key;
            }
        }

    private:
        struct Slot {
            const char* key = nullptr;
            uint32_t length = 0;
            uint32_t hash = 0;
        };
        static uint32_t hash(std::string_view key) {
            uint32_t h = 2166136261u;
            for (char c : key) h = (h ^ uint8_t(c)) * 16777619u;
            return h;
        }
        std::vector<Slot> slots_;
        bool full_ = false;
    };
};

// One pass over the text, building the value in place. Every member goes straight into its
// slot of the parent (no temporary trees); a string without escapes is copied once, from the
// text. Objects and arrays the target already holds are reused: a stream of packets of one
// shape then costs no map insertions. Any doubt returns false and the caller hands the text
// to jsoncpp.
class Reader {
public:
    Reader(std::string_view text, size_t maxSeparators, std::vector<Json::Value>& spares,
           std::vector<Json::Value>& shapes, unsigned& misses)
        : misses_(misses),
          begin_(text.data()),
          p_(text.data()),
          end_(text.data() + text.size()),
          maxSeparators_(maxSeparators),
          spares_(spares),
          shapes_(shapes) {}

    bool root(Json::Value& out) {
        skipSpace();
        if (p_ == end_ || (*p_ != '{' && *p_ != '[')) return false;
        if (!value(out, 0)) return false;
        skipSpace();
        return p_ == end_;
    }

private:
    // Deeper objects are always built anew, so a mismatch costs at most a few readings of
    // any part of the text.
    static constexpr unsigned kMaxReuseDepth = 4;
    // The root object, or the objects of the root array.
    static constexpr unsigned kMaxShapeDepth = 2;
    static constexpr Json::ArrayIndex kMaxReuseMembers = 32;
    // Recent objects that did not fit the one in place, counted up to kMaxMisses (a fit counts
    // one down); from kScanFirstMisses on, keys are scanned before anything is tried.
    static constexpr unsigned kMaxMisses = 4;
    static constexpr unsigned kScanFirstMisses = 2;
    unsigned& misses_;

    void skipSpace() {
        // A local cursor: a char load may alias p_ itself, which would pin it to memory.
        const char* p = p_;
        while (p != end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
        p_ = p;
    }

    bool countSeparator() { return ++separators_ <= maxSeparators_; }

    void setOffsets(Json::Value& v, const char* start) {
        v.setOffsetStart(start - begin_);
        v.setOffsetLimit(p_ - begin_);
    }

    static void assign(Json::Value& slot, Json::Value&& fresh) { slot.swapPayload(fresh); }

    bool value(Json::Value& v, unsigned depth) {
        if (p_ == end_) return false;
        const char* start = p_;
        switch (*p_) {
        case '{':
            return object(v, depth + 1);
        case '[':
            return array(v, depth + 1);
        case '"': {
            const char* b;
            const char* e;
            if (!string(b, e)) return false;
            // A slot that already holds this text keeps it (a command name, a sender seen
            // before): the same value without a copy.
            if (!holds(v, b, e)) assign(v, Json::Value(b, e));
            break;
        }
        case 't':
            if (!literal("true", 4)) return false;
            assign(v, Json::Value(true));
            break;
        case 'f':
            if (!literal("false", 5)) return false;
            assign(v, Json::Value(false));
            break;
        case 'n':
            if (!literal("null", 4)) return false;
            assign(v, Json::Value());
            break;
        default:
            if (!number(v)) return false;
        }
        setOffsets(v, start);
        return true;
    }

    static bool holds(const Json::Value& v, const char* b, const char* e) {
        if (!v.isString()) return false;
        const char* vb = nullptr;
        const char* ve = nullptr;
        v.getString(&vb, &ve);
        return ve - vb == e - b && std::memcmp(vb, b, size_t(e - b)) == 0;
    }

    bool literal(const char* word, size_t n) {
        if (size_t(end_ - p_) < n || std::string_view(p_, n) != std::string_view(word, n)) return false;
        p_ += n;
        return true;
    }

    enum class Step { Done, Mismatch, Fail };

    bool object(Json::Value& v, unsigned depth) {
        if (depth > JsonStrictReader::kMaxDepth) return false;
        if (depth > kMaxReuseDepth) return freshObject(v, depth);
        return reusingObject(v, depth);
    }

    // Out of line: its member tables stay off the frames of deeper nesting.
    [[gnu::noinline]] bool reusingObject(Json::Value& v, unsigned depth) {
        const char* start = p_;
        const size_t separators = separators_;
        const bool reusable = v.isObject() && !v.empty();
        // Mixed lines rarely have the shape of the line before them at their place, but
        // mostly that of one seen lately: those objects wait in shapes_. Within a trial,
        // deeper objects do not look there, so a text is read at most a few times per shape.
        // Where shapes are looked at, the object's keys are scanned first and only objects
        // with that key set are tried: a trial then never fails half-way.
        // While objects mostly have the shape already in place (a stream of one kind of
        // line), that is tried at once, without the scan.
        const bool withShapes = depth <= kMaxShapeDepth && !trying_;
        const bool scanFirst = withShapes && misses_ >= kScanFirstMisses;
        Keys keys;
        bool scanned = scanFirst && scanKeys(keys);
        if (reusable && scanned == scanFirst) {
            Members members;
            const bool fits = collect(v, scanned ? &keys : nullptr, members);
            Step step = fits ? reuseObject(v, members, depth) : Step::Mismatch;
            if (withShapes) {
                if (step == Step::Mismatch) misses_ = std::min(misses_ + 1, kMaxMisses);
                else if (misses_ > 0) --misses_;
            }
            if (step != Step::Mismatch) return step == Step::Done;
            p_ = start;
            separators_ = separators;
        }
        if (!withShapes) return freshObject(v, depth);
        if (!scanFirst) scanned = scanKeys(keys);
        for (size_t i = 0; i < shapes_.size() && scanned; ++i) {
            Members members;
            if (!collect(shapes_[i], &keys, members)) continue;
            trying_ = true;
            Step step = reuseObject(shapes_[i], members, depth);
            trying_ = false;
            if (step == Step::Fail) return false;
            if (step == Step::Done) {
                v.swapPayload(shapes_[i]);  // v's own object waits in its place
                setOffsets(v, start);
                if (!reusable) shapes_.erase(shapes_.begin() + std::ptrdiff_t(i));
                return true;
            }
            p_ = start;
            separators_ = separators;
        }
        if (reusable) {
            Json::Value parked;
            parked.swapPayload(v);
            if (shapes_.size() < JsonStrictReader::kMaxShapes) shapes_.push_back(std::move(parked));
            else shapes_.back().swapPayload(parked);
        }
        return freshObject(v, depth);
    }

    // The keys of the object at p_, found without reading its values (which are only skipped,
    // not checked: reading the object checks them). False for more keys than a reused object
    // may have, a key with an escape, or text cut short.
    struct Keys {
        std::string_view key[kMaxReuseMembers];
        Json::ArrayIndex count = 0;
    };

    bool scanKeys(Keys& keys) const {
        const char* p = p_ + 1;
        auto space = [&] {
            while (p != end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
        };
        // p at a '"': past the string's closing quote.
        auto skipString = [&] {
            const char* close = static_cast<const char*>(std::memchr(p + 1, '"', size_t(end_ - p - 1)));
            if (!close) return false;
            if (!std::memchr(p + 1, '\\', size_t(close - p - 1))) {
                p = close + 1;
                return true;
            }
            for (++p; p != end_; ++p) {
                if (*p == '"') {
                    ++p;
                    return true;
                }
                if (*p == '\\' && ++p == end_) return false;
            }
            return false;
        };
        space();
        if (p != end_ && *p == '}') return true;
        for (;;) {
            if (p == end_ || *p != '"' || keys.count == kMaxReuseMembers) return false;
            const char* kb = p + 1;
            const char* ke = static_cast<const char*>(std::memchr(kb, '"', size_t(end_ - kb)));
            if (!ke || std::memchr(kb, '\\', size_t(ke - kb))) return false;
            keys.key[keys.count++] = std::string_view(kb, size_t(ke - kb));
            p = ke + 1;
            space();
            if (p == end_ || *p != ':') return false;
            ++p;
            // The value, to the ',' or '}' that ends it at this level.
            unsigned nesting = 0;
            for (;;) {
                if (p == end_) return false;
                const char c = *p;
                if (c == '"') {
                    if (!skipString()) return false;
                    continue;
                }
                if (c == '{' || c == '[') {
                    ++nesting;
                } else if (c == '}' || c == ']') {
                    if (nesting == 0) {
                        if (c != '}') return false;
                        return true;
                    }
                    --nesting;
                } else if (c == ',' && nesting == 0) {
                    break;
                }
                ++p;
            }
            ++p;
            space();
        }
    }

    // The members of an object and their slots, for the text to be read into.
    struct Member {
        const char* name;
        size_t length;
        Json::Value* slot;
        bool written;
    };
    struct Members {
        Member member[kMaxReuseMembers];
        Json::ArrayIndex count = 0;
    };

    // v's members, false when it has more than a reused object may have or, given keys, when
    // its key set is not exactly theirs (names in a map are distinct, so equal counts and each
    // name among the keys make the sets the same).
    static bool collect(Json::Value& v, const Keys* keys, Members& out) {
        if (keys && (!v.isObject() || v.size() != keys->count)) return false;
        for (auto it = v.begin(), end = v.end(); it != end; ++it) {
            if (out.count == kMaxReuseMembers) return false;
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            const size_t length = size_t(nameEnd - name);
            if (keys) {
                const std::string_view n(name, length);
                bool found = false;
                for (Json::ArrayIndex i = 0; i < keys->count && !found; ++i) found = keys->key[i] == n;
                if (!found) return false;
            }
            out.member[out.count++] = {name, length, &*it, false};
        }
        return true;
    }

    // Members go into the slots v already has: the same key set, each key once, whatever its
    // order. Anything else is a mismatch, and the object is read again from its start.
    Step reuseObject(Json::Value& v, Members& slots, unsigned depth) {
        Member* members = slots.member;
        const Json::ArrayIndex count = slots.count;
        if (!countSeparator()) return Step::Fail;
        const char* start = p_++;
        skipSpace();
        if (p_ != end_ && *p_ == '}') return Step::Mismatch;
        Json::ArrayIndex matched = 0;
        for (;;) {
            if (p_ == end_ || *p_ != '"') return Step::Fail;
            const char* kb;
            const char* ke;
            if (!string(kb, ke)) return Step::Fail;
            skipSpace();
            if (p_ == end_ || *p_ != ':') return Step::Fail;
            ++p_;
            skipSpace();
            // Keys sent in the map's order are found at once; others by a short scan.
            const size_t length = size_t(ke - kb);
            auto same = [&](const Member& m) { return m.length == length && std::memcmp(m.name, kb, length) == 0; };
            Member* member = matched < count && same(members[matched]) ? &members[matched] : nullptr;
            for (Json::ArrayIndex i = 0; i < count && !member; ++i)
                if (same(members[i])) member = &members[i];
            if (!member || member->written) return Step::Mismatch;
            member->written = true;
            ++matched;
            if (!value(*member->slot, depth)) return Step::Fail;
            skipSpace();
            if (p_ == end_) return Step::Fail;
            if (*p_ == '}') {
                ++p_;
                if (matched != count) return Step::Mismatch;
                setOffsets(v, start);
                return Step::Done;
            }
            if (*p_ != ',' || !countSeparator()) return Step::Fail;
            ++p_;
            skipSpace();
        }
    }

    bool freshObject(Json::Value& v, unsigned depth) {
        if (!countSeparator()) return false;
        const char* start = p_++;
        assign(v, Json::Value(Json::objectValue));
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            setOffsets(v, start);
            return true;
        }
        for (;;) {
            if (p_ == end_ || *p_ != '"') return false;
            const char* kb;
            const char* ke;
            if (!string(kb, ke)) return false;
            skipSpace();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skipSpace();
            // The key is in the object before the value may reuse scratch_.
            const char* interned = KeyTable::find(std::string_view(kb, size_t(ke - kb)));
            Json::Value& slot = interned ? v[Json::StaticString(interned)] : *v.demand(kb, ke);
            if (!value(slot, depth)) return false;
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == '}') {
                ++p_;
                setOffsets(v, start);
                return true;
            }
            if (*p_ != ',' || !countSeparator()) return false;
            ++p_;
            skipSpace();
        }
    }

    // Elements overwrite the ones v already has; the rest are appended, the surplus dropped.
    bool array(Json::Value& v, unsigned depth) {
        if (depth > JsonStrictReader::kMaxDepth || !countSeparator()) return false;
        const char* start = p_++;
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            assign(v, Json::Value(Json::arrayValue));
            setOffsets(v, start);
            return true;
        }
        if (!v.isArray()) assign(v, Json::Value(Json::arrayValue));
        const Json::ArrayIndex old = v.size();
        Json::ArrayIndex count = 0;
        auto it = v.begin();
        for (;;) {
            Json::Value& slot = count < old ? *it++ : appendSlot(v);
            ++count;
            if (!value(slot, depth)) return false;
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == ']') {
                ++p_;
                if (count < old) {
                    // The surplus waits for a later array to grow into.
                    for (auto end = v.end(); it != end && spares_.size() < JsonStrictReader::kMaxSpares; ++it)
                        spares_.push_back(std::move(*it));
                    v.resize(count);
                }
                setOffsets(v, start);
                return true;
            }
            if (*p_ != ',' || !countSeparator()) return false;
            ++p_;
            skipSpace();
        }
    }

    Json::Value& appendSlot(Json::Value& array) {
        if (spares_.empty()) return array.append(Json::Value());
        Json::Value& slot = array.append(std::move(spares_.back()));
        spares_.pop_back();
        return slot;
    }

    // [b, e) is the decoded text: inside the input when it holds no escape, else in scratch_.
    // Raw control characters are left to jsoncpp, which takes them as they are.
    bool string(const char*& b, const char*& e) {
        const char* run = ++p_;
        const char* p = p_;
        for (;;) {
            p = JsonStrictReader::skipPlainText(p, end_);
            if (p == end_) return false;
            auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                b = run;
                e = p;
                p_ = p + 1;
                return true;
            }
            if (c == '\\') break;
            if (c < 0x20) return false;
            if (c < 0x80)
                ++p;
            else if (!skipUtf8(p, end_))
                return false;
        }
        p_ = p;
        scratch_.assign(run, p_);
        for (;;) {
            if (p_ == end_) return false;
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                b = scratch_.data();
                e = b + scratch_.size();
                return true;
            }
            if (c == '\\') {
                if (!escape()) return false;
                continue;
            }
            if (c < 0x20) return false;
            const char* s = p_;
            if (c < 0x80)
                ++p_;
            else if (!skipUtf8(p_, end_))
                return false;
            scratch_.append(s, p_);
        }
    }

    bool hex4(uint32_t& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *p_++;
            uint32_t d;
            if (c >= '0' && c <= '9')
                d = uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = uint32_t(c - 'A' + 10);
            else
                return false;
            out = out << 4 | d;
        }
        return true;
    }

    void appendUtf8(uint32_t cp) {
        if (cp < 0x80) {
            scratch_ += char(cp);
        } else if (cp < 0x800) {
            scratch_ += char(0xC0 | cp >> 6);
            scratch_ += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            scratch_ += char(0xE0 | cp >> 12);
            scratch_ += char(0x80 | (cp >> 6 & 0x3F));
            scratch_ += char(0x80 | (cp & 0x3F));
        } else {
            scratch_ += char(0xF0 | cp >> 18);
            scratch_ += char(0x80 | (cp >> 12 & 0x3F));
            scratch_ += char(0x80 | (cp >> 6 & 0x3F));
            scratch_ += char(0x80 | (cp & 0x3F));
        }
    }

    // Lone or mismatched surrogates are left to jsoncpp, which has its own reading of them.
    bool escape() {
        if (end_ - p_ < 2) return false;
        char c = p_[1];
        p_ += 2;
        switch (c) {
        case '"': scratch_ += '"'; return true;
        case '\\': scratch_ += '\\'; return true;
        case '/': scratch_ += '/'; return true;
        case 'b': scratch_ += '\b'; return true;
        case 'f': scratch_ += '\f'; return true;
        case 'n': scratch_ += '\n'; return true;
        case 'r': scratch_ += '\r'; return true;
        case 't': scratch_ += '\t'; return true;
        case 'u': {
            uint32_t cp;
            if (!hex4(cp)) return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                uint32_t low;
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                p_ += 2;
                if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                cp = 0x10000 + ((cp & 0x3FF) << 10) + (low & 0x3FF);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                return false;
            }
            appendUtf8(cp);
            return true;
        }
        default:
            return false;
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool digits() {
        const char* from = p_;
        const char* p = p_;
        while (p != end_ && isDigit(*p)) ++p;
        p_ = p;
        return p != from;
    }

    // Only JSON's own number form; jsoncpp's wider one (leading zeros, "1.", a lone '-') is
    // read by jsoncpp. An integer of 19 digits or more may not fit an Int64: jsoncpp's too.
    bool number(Json::Value& v) {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_) return false;
        if (*p_ == '0')
            ++p_;
        else if (!digits())
            return false;
        const char* integerEnd = p_;
        bool fraction = false;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
            fraction = true;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
            fraction = true;
        }
        if (!fraction) {
            const char* d = start + (negative ? 1 : 0);
            if (integerEnd - d > 18) return false;
            int64_t n = 0;
            for (; d != integerEnd; ++d) n = n * 10 + (*d - '0');
            assign(v, Json::Value(Json::Int64(negative ? -n : n)));
            return true;
        }
        double d = 0;
        auto [end, ec] = std::from_chars(start, p_, d);
        if (ec != std::errc() || end != p_) return false;
        assign(v, Json::Value(d));
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    size_t maxSeparators_;
    size_t separators_ = 0;
    std::vector<Json::Value>& spares_;
    std::vector<Json::Value>& shapes_;
    bool trying_ = false;
    std::string scratch_;
};

}  // namespace

JsonStrictReader::Result JsonStrictReader::read(std::string_view text, Json::Value& out, size_t maxSeparators) {
    Reader reader(text, maxSeparators, spares_, shapes_, misses_);
    return reader.root(out) ? Result::Parsed : Result::Unsure;
}

bool JsonStrictReader::skipUtf8Sequence(const char*& p, const char* end) {
    return skipUtf8(p, end);
}

void JsonStrictReader::releaseStorage() {
    spares_.clear();
    spares_.shrink_to_fit();
    shapes_.clear();
    shapes_.shrink_to_fit();
}

}  // namespace base
