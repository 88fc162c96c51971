/*
 * Turns a buffer of bencoded bytes into a tree of values in one forward pass. Parse sets up a
 * Reader, whose Value reads the value at the cursor pos_ and calls itself for what lists and
 * dictionaries hold, while String, Integer and Digits read the smaller parts. They all move the
 * same cursor and give up at the first false, so the reason kept is that of the spot where reading
 * stopped.
 */
#include "p2p/core/tasks/Bencode.h"

namespace bencode {

// Searches the keys in file order, so with a repeated key, which the reader accepts, the first
// entry wins. A value that is no dictionary has no keys and gives null. The pointer leads into
// `items` and lasts only as long as this tree is left unchanged.
const Value* Value::Find(const std::string& key) const {
    for (size_t i = 0; i < keys.size() && i < items.size(); ++i)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size, const Limits& limits) : d_(data), n_(size), lim_(limits) {}

    bool Value(bencode::Value& out, uint32_t depth) {
        if (pos_ >= n_) return Fail("unexpected end");
        // Counted over the whole input, not per container: depth and element limits alone would
        // still let nested lists multiply into a huge tree.
        if (++values_ > lim_.maxValues) return Fail("too many values");
        const uint8_t c = d_[pos_];
        if (c == 'i') return Integer(out);
        if (c >= '0' && c <= '9') {
            size_t begin = 0, length = 0;
            if (!String(begin, length)) return false;
            out.type = bencode::Value::kString;
            out.begin = begin;
            out.length = length;
            return true;
        }
        if (c != 'l' && c != 'd') return Fail("unknown value type");
        // The outermost container has depth 0, so with maxDepth 32 there can be 32 containers
        // inside each other and the 33rd is refused. This also bounds the recursion and so the
        // stack.
        if (depth >= lim_.maxDepth) return Fail("nested too deep");
        const size_t start = pos_++;
        out.type = c == 'l' ? bencode::Value::kList : bencode::Value::kDict;
        uint32_t count = 0;
        while (true) {
            if (pos_ >= n_) return Fail("unterminated container");
            if (d_[pos_] == 'e') break;
            if (++count > lim_.maxElements) return Fail("too many elements");
            if (c == 'l') {
                out.items.emplace_back();
                // The reference to the new last item stays good during the call, because the
                // recursion grows only vectors below that item.
                if (!Value(out.items.back(), depth + 1)) return false;
            } else {
                if (d_[pos_] < '0' || d_[pos_] > '9') return Fail("key is not a string");
                size_t begin = 0, length = 0;
                if (!String(begin, length)) return false;
                if (length == 0 || length > lim_.maxKeyLength) return Fail("bad key length");
                out.keys.emplace_back(reinterpret_cast<const char*>(d_ + begin), length);
                out.items.emplace_back();
                if (!Value(out.items.back(), depth + 1)) return false;
            }
        }
        ++pos_;
        out.begin = start;
        out.length = pos_ - start;
        return true;
    }

    bool Done() {
        if (pos_ != n_) return Fail("bytes after the value");
        return true;
    }
    const std::string& Error() const { return error_; }

private:
    bool Fail(const char* why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    // Canonical decimal digits up to `stop`: no leading zero (except "0" itself), at most 19.
    bool Digits(uint64_t& value, uint8_t stop) {
        const size_t first = pos_;
        value = 0;
        while (pos_ < n_ && d_[pos_] >= '0' && d_[pos_] <= '9') {
            // 19 digits reach at most 9999999999999999999, which still fits in 64 unsigned bits,
            // so the multiplication below cannot wrap.
            if (pos_ - first >= 19) return Fail("number too long");
            value = value * 10 + (d_[pos_] - '0');
            ++pos_;
        }
        if (pos_ == first) return Fail("number without digits");
        if (d_[first] == '0' && pos_ - first > 1) return Fail("leading zero");
        if (pos_ >= n_ || d_[pos_] != stop) return Fail("bad number end");
        ++pos_;
        return true;
    }

    bool String(size_t& begin, size_t& length) {
        uint64_t len = 0;
        if (!Digits(len, ':')) return false;
        // Compared with the bytes left rather than by adding to pos_, since a huge length could
        // wrap the sum and pass.
        if (len > n_ - pos_) return Fail("string past the end");
        begin = pos_;
        length = size_t(len);
        pos_ += length;
        return true;
    }

    bool Integer(bencode::Value& out) {
        const size_t start = pos_++;
        bool negative = false;
        if (pos_ < n_ && d_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        uint64_t magnitude = 0;
        if (!Digits(magnitude, 'e')) return false;
        // The range is symmetric: the magnitude must fit int64_t before the sign is applied, so
        // the lowest int64_t value is refused too.
        if (magnitude > uint64_t(INT64_MAX)) return Fail("integer out of range");
        if (negative && magnitude == 0) return Fail("negative zero");
        out.type = bencode::Value::kInteger;
        out.integer = negative ? -int64_t(magnitude) : int64_t(magnitude);
        out.begin = start;
        out.length = pos_ - start;
        return true;
    }

    const uint8_t* d_;
    size_t n_;
    const Limits& lim_;
    size_t pos_ = 0;
    uint32_t values_ = 0;
    std::string error_;
};

}  // namespace

bool Parse(const uint8_t* data, size_t size, Value& out, const Limits& limits, std::string* error) {
    out = Value();
    Reader reader(data, size, limits);
    bool ok = data && reader.Value(out, 0) && reader.Done();
    if (!ok) {
        // Drops the half-built tree, so a caller that ignores the result finds an empty default
        // value.
        out = Value();
        if (error) *error = data ? reader.Error() : "no input";
    }
    return ok;
}

}  // namespace bencode
