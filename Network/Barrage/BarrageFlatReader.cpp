#include "Network/Barrage/BarrageFlatReader.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "platform/base/JsonStrictReader.h"

namespace {

// Nesting the pass follows; deeper text goes to the full parse, which has its own bound.
constexpr unsigned kMaxDepth = 32;
constexpr size_t kMaxIntegerDigits = 18;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// One multi-byte UTF-8 sequence, the rules of JsonStrictReader::skipUtf8Sequence, inline: a
// line's text is mostly such sequences.
inline bool skipUtf8(const char*& p, const char* end) {
    const auto c = static_cast<unsigned char>(*p);
    if ((c & 0xF0) == 0xE0 && end - p >= 3) {
        const auto t1 = static_cast<unsigned char>(p[1]);
        const auto t2 = static_cast<unsigned char>(p[2]);
        if ((t1 & 0xC0) != 0x80 || (t2 & 0xC0) != 0x80) return false;
        const uint32_t cp = (c & 0x0Fu) << 12 | (t1 & 0x3Fu) << 6 | (t2 & 0x3Fu);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        p += 3;
        return true;
    }
    return base::JsonStrictReader::skipUtf8Sequence(p, end);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

class BarrageFlatReader::Scan {
public:
    Scan(BarrageFlatReader& out, std::string_view text, size_t maxSeparators)
        : out_(out), p_(text.data()), end_(text.data() + text.size()), maxSeparators_(maxSeparators) {}

    bool root() {
        space();
        if (p_ == end_) return false;
        if (*p_ == '{') {
            if (!object(1, true)) return false;
        } else if (*p_ == '[') {
            if (!array(1, true)) return false;
        } else {
            return false;
        }
        space();
        return p_ == end_;
    }

private:
    // Past whitespace. An indented text puts a newline and a run of spaces between members,
    // a space around each ':': eight bytes are told at once, with no branch on each byte.
    void space() {
        const char* p = p_;
        if (p == end_ || static_cast<unsigned char>(*p) > ' ') return;
        if (*p == ' ' && (++p == end_ || static_cast<unsigned char>(*p) > ' ')) {
            p_ = p;  // the one space around a ':'
            return;
        }
        while (std::endian::native == std::endian::little && end_ - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            const uint64_t other = ~(zeroBytes(w ^ (kOnes * ' ')) | zeroBytes(w ^ (kOnes * '\n')) |
                                     zeroBytes(w ^ (kOnes * '\r')) | zeroBytes(w ^ (kOnes * '\t'))) &
                                   kHighs;
            if (other) {
                p_ = p + __builtin_ctzll(other) / 8;
                return;
            }
            p += 8;
        }
        while (p != end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
        p_ = p;
    }

    static constexpr uint64_t kOnes = 0x0101010101010101ull;
    static constexpr uint64_t kHighs = 0x8080808080808080ull;
    // The high bit of each byte of w that is zero, exact for every byte.
    static uint64_t zeroBytes(uint64_t w) {
        constexpr uint64_t lows = 0x7F7F7F7F7F7F7F7Full;
        return ~(((w & lows) + lows) | w) & kHighs;
    }

    bool separator() { return ++separators_ <= maxSeparators_; }

    // p_ at the opening quote; on return past the closing one, [b, e) the text between.
    bool string(const char*& b, const char*& e, bool& escaped) {
        const char* p = p_ + 1;
        b = p;
        escaped = false;
        for (;;) {
            p = base::JsonStrictReader::skipPlainText(p, end_);
            if (p == end_) return false;
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') break;
            if (c == '\\') {
                escaped = true;
                if (end_ - p < 2) return false;
                switch (p[1]) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    p += 2;
                    continue;
                case 'u': {
                    if (end_ - p < 6) return false;
                    unsigned cp = 0;
                    for (int k = 2; k < 6; ++k) {
                        const int h = hexValue(p[k]);
                        if (h < 0) return false;
                        cp = cp << 4 | unsigned(h);
                    }
                    // Surrogates and control characters: the full parse decides.
                    if (cp < 0x20 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
                    p += 6;
                    continue;
                }
                default:
                    return false;
                }
            }
            if (c < 0x80 || !skipUtf8(p, end_)) return false;  // a control character, or bad UTF-8
            // A run of characters of other scripts (a line's text mostly) in one loop.
            while (p != end_ && (static_cast<unsigned char>(*p) & 0xF0) == 0xE0)
                if (!skipUtf8(p, end_)) return false;
        }
        e = p;
        p_ = p + 1;
        return true;
    }

    bool literal(std::string_view word) {
        if (size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    bool number(Kind& kind) {
        const char* p = p_;
        if (p != end_ && *p == '-') ++p;
        const char* digits = p;
        if (p == end_ || !isDigit(*p)) return false;
        if (*p == '0') {
            ++p;
        } else {
            while (p != end_ && isDigit(*p)) ++p;
        }
        if (size_t(p - digits) > kMaxIntegerDigits) return false;
        kind = Kind::Integer;
        if (p != end_ && *p == '.') {
            ++p;
            if (p == end_ || !isDigit(*p)) return false;
            while (p != end_ && isDigit(*p)) ++p;
            kind = Kind::Fraction;
        }
        // Exponents, and digits after a leading zero: the full parse decides.
        if (p != end_ && (*p == 'e' || *p == 'E' || isDigit(*p))) return false;
        p_ = p;
        return true;
    }

    // collect: where an object value's members go (false in kept when it has too many, or a
    // key with an escape); null to keep none.
    bool value(unsigned depth, Kind& kind, std::string_view& text, std::vector<Member>* collect = nullptr,
               bool* kept = nullptr) {
        if (p_ == end_) return false;
        const char* start = p_;
        switch (*p_) {
        case '{':
            kind = Kind::Object;
            if (!object(depth + 1, false, collect, kept)) return false;
            break;
        case '[':
            kind = Kind::Array;
            if (!array(depth + 1, false)) return false;
            break;
        case '"': {
            const char* b;
            const char* e;
            bool escaped;
            if (!string(b, e, escaped)) return false;
            kind = escaped ? Kind::EscapedString : Kind::String;
            text = std::string_view(b, size_t(e - b));
            return true;
        }
        case 't':
            kind = Kind::True;
            if (!literal("true")) return false;
            break;
        case 'f':
            kind = Kind::False;
            if (!literal("false")) return false;
            break;
        case 'n':
            kind = Kind::Null;
            if (!literal("null")) return false;
            break;
        default:
            if (!number(kind)) return false;
        }
        text = std::string_view(start, size_t(p_ - start));
        return true;
    }

    // listed: the object is one the packet dispatches, so its members are kept, and those of
    // its first object member. Else collect, when given, keeps its members (kept tells).
    bool object(unsigned depth, bool listed, std::vector<Member>* collect = nullptr, bool* kept = nullptr) {
        if (depth > kMaxDepth || !separator()) return false;
        const char* start = p_++;
        std::vector<Member>& into = listed || !collect ? out_.members_ : *collect;
        const size_t first = into.size();
        bool keep = listed || collect;
        InnerAt inner;
        const size_t innerFirst = out_.innerMembers_.size();
        space();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
        } else {
            for (;;) {
                if (p_ == end_ || *p_ != '"') return false;
                const char* kb;
                const char* ke;
                bool escapedKey;
                if (!string(kb, ke, escapedKey)) return false;
                space();
                if (p_ == end_ || *p_ != ':') return false;
                ++p_;
                space();
                // Set member by member: a braced one is zeroed whole first, at a cost here.
                Member m;
                m.key = std::string_view(kb, size_t(ke - kb));
                m.kind = Kind::Null;
                const bool innerHere = listed && keep && inner.member == kUnlisted && p_ != end_ && *p_ == '{';
                bool innerKept = false;
                if (!value(depth, m.kind, m.value, innerHere ? &out_.innerMembers_ : nullptr, &innerKept))
                    return false;
                if (keep) {
                    // A key with an escape or too many members: the object is read in full.
                    keep = !escapedKey && into.size() - first < kMaxMembers;
                    if (keep) {
                        if (innerHere && innerKept)
                            inner = {into.size(), innerFirst, out_.innerMembers_.size() - innerFirst};
                        into.push_back(m);
                    }
                }
                if (innerHere && !innerKept) out_.innerMembers_.resize(innerFirst);
                space();
                if (p_ == end_) return false;
                if (*p_ == '}') {
                    ++p_;
                    break;
                }
                if (*p_ != ',' || !separator()) return false;
                ++p_;
                space();
            }
        }
        if (!listed) {
            if (collect && !keep) into.resize(first);
            if (kept) *kept = collect && keep;
            return true;
        }
        if (!keep) {
            into.resize(first);
            out_.innerMembers_.resize(innerFirst);
            inner = InnerAt();
        }
        // Members are pointed at once the vectors have stopped growing (see read).
        out_.objects_.push_back({std::string_view(start, size_t(p_ - start)), nullptr,
                                 keep ? into.size() - first : 0});
        out_.firsts_.push_back(keep ? first : kUnlisted);
        out_.inners_.push_back(inner);
        return true;
    }

    // listed: the root array, whose objects the packet dispatches.
    bool array(unsigned depth, bool listed) {
        if (depth > kMaxDepth || !separator()) return false;
        ++p_;
        space();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (p_ == end_) return false;
            if (listed && *p_ == '{') {
                if (!object(depth + 1, true)) return false;
            } else {
                Kind kind;
                std::string_view text;
                if (!value(depth, kind, text)) return false;
            }
            space();
            if (p_ == end_) return false;
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',' || !separator()) return false;
            ++p_;
            space();
        }
    }

    BarrageFlatReader& out_;
    const char* p_;
    const char* const end_;
    const size_t maxSeparators_;
    size_t separators_ = 0;
};

bool BarrageFlatReader::read(std::string_view text, size_t maxSeparators) {
    objects_.clear();
    members_.clear();
    firsts_.clear();
    inners_.clear();
    innerMembers_.clear();
    if (!Scan(*this, text, maxSeparators).root()) {
        objects_.clear();
        return false;
    }
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (firsts_[i] == kUnlisted) continue;
        Object& object = objects_[i];
        object.members = members_.data() + firsts_[i];
        const InnerAt& inner = inners_[i];
        if (inner.member == kUnlisted) continue;
        object.inner = members_.data() + inner.member;
        object.innerMembers = innerMembers_.data() + inner.first;
        object.innerCount = inner.count;
    }
    return true;
}

const BarrageFlatReader::Member* BarrageFlatReader::Object::find(std::string_view key) const {
    const Member* found = nullptr;
    for (size_t i = 0; i < count; ++i)
        if (members[i].key == key) found = &members[i];
    return found;
}

int64_t BarrageFlatReader::integer(const Member& member) {
    int64_t value = 0;
    std::from_chars(member.value.data(), member.value.data() + member.value.size(), value);
    return value;
}
