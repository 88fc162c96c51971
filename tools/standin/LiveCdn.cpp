/*
 * Serves a looped FLV clip as numbered fixed-size pieces, each followed by its SHA-1, over
 * HTTP/1.1 on two ports. load lays the encoded tags end to end and derives how many pieces a
 * second of the clip fills; the window of available pieces then moves with the steady clock or
 * stands still. For each request, process cuts a head from the input, answer classifies it, takes
 * a queued fault and builds reply steps, and sendSteps writes them before finish lets the next
 * request in. Window, faults and counters are shared under mutex_; the clip data is read without
 * it, so load must finish before requests arrive.
 */
#include "tools/standin/LiveCdn.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include "tools/standin/FlvTag.h"
#include "tools/standin/TestClip.h"

namespace standin {

namespace {

// A size of 160 bits selects SHA-1. The 20 bytes become 40 upper-case digits, high half first, so
// 0xAF is written "AF".
std::string sha1Hex(const std::string& data) {
    uint8_t digest[20];
    AVSHA* ctx = av_sha_alloc();
    av_sha_init(ctx, 160);
    av_sha_update(ctx, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    av_sha_final(ctx, digest);
    av_free(ctx);
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : digest) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// name must be given in lower case. The search runs on a lowered copy, but the value is cut from
// the original head and keeps its case. The leading line break in the key ties the match to the
// start of a header line.
std::string headerValue(const std::string& head, const std::string& name) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string key = "\r\n" + name + ":";
    size_t at = lower.find(key);
    if (at == std::string::npos) return std::string();
    size_t from = at + key.size();
    size_t to = head.find("\r\n", from);
    std::string value = head.substr(from, to - from);
    size_t first = value.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : value.substr(first);
}

// Accepts only a range with both ends, so "bytes=5-" and "bytes=-5" fail. The outputs may be
// written even then: "bytes=5-" leaves a at 5, which the key-frame request makes use of.
bool parseRange(const std::string& value, long long& a, long long& b) {
    if (value.rfind("bytes=", 0) != 0) return false;
    const char* p = value.c_str() + 6;
    char* end = nullptr;
    a = std::strtoll(p, &end, 10);
    if (end == p || *end != '-') return false;
    p = end + 1;
    b = std::strtoll(p, &end, 10);
    return end != p && a >= 0 && b >= 0;
}

// A monotonic clock, so that a change of the system time cannot make the window jump.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

LiveCdn::LiveCdn(Service& service)
    : service_(service),
      conns_([this](const std::shared_ptr<Conn>& conn) { onRead(conn); },
             [this](const std::shared_ptr<Conn>& conn) { onWrite(conn); }) {}

void LiveCdn::load() {
    TestClipTags clip;
    // On failure error_ stays set and the clip stays empty; answer then replies 503 to everything
    // but redirect requests.
    if (!loadTestClip(service_.cacheDir(), TestClipSpec{}, clip, error_)) return;
    header_ = flv::fileHeader(clip.hasAudio, clip.hasVideo);
    for (auto& tag : clip.header) header_ += flv::encodeTag(tag);
    for (auto& tag : clip.media) {
        // The offset is taken before the tag is appended, so it points at the tag's first byte.
        // All three lists grow in stream order, which the binary searches rely on, and tagOffsets_
        // and tagTimes_ share their indexes.
        if (tag.isKeyFrame()) keyFrames_.push_back(uint32_t(stream_.size()));
        tagOffsets_.push_back(uint32_t(stream_.size()));
        tagTimes_.push_back(tag.timestampMs);
        stream_ += flv::encodeTag(tag);
    }
    loopMs_ = clip.loopMs;
    std::lock_guard<std::mutex> lock(mutex_);
    // Bytes per second divided by the piece size. A clip of 400,000 bytes lasting 4000 ms gives
    // 100,000 bytes per second, or 10 pieces per second if a piece were 10,000 bytes. A rate that
    // was set explicitly is kept.
    if (loopMs_ > 0 && rateOverride_ <= 0) piecesPerSecond_ = double(stream_.size()) * 1000.0 / loopMs_ / kPieceSize;
    live_ = service_.flag("livecdn.window", "live") != "fixed" && piecesPerSecond_ > 0;
    liveSinceMs_ = steadyMs();
}

bool LiveCdn::live() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_;
}

// The caller must hold mutex_. start_ and max_ are the window at liveSinceMs_; both ends move by
// the same whole number of pieces, so the width stays constant. At 2.5 pieces per second, 1000 ms
// move it by 2.
void LiveCdn::currentLocked(int32_t& start, int32_t& max) const {
    start = start_;
    max = max_;
    if (!live_) return;
    auto advanced = int32_t(double(steadyMs() - liveSinceMs_) * piecesPerSecond_ / 1000.0);
    start += advanced;
    max += advanced;
}

void LiveCdn::window(int32_t& start, int32_t& max, int64_t& tt) const {
    std::lock_guard<std::mutex> lock(mutex_);
    currentLocked(start, max);
    tt = tt_;
}

// Piece `index` of the endless stream: the clip repeated, loop n's timestamps moved by n clip
// lengths, so the stream runs on as one.
std::string LiveCdn::livePiece(int64_t index) const {
    std::string out(kPieceSize, '\0');
    const uint64_t length = stream_.size();
    if (length == 0 || index < 0) return out;
    uint64_t offset = uint64_t(index) * kPieceSize;
    size_t filled = 0;
    // A piece can run over the end of the clip, so it is filled in runs that each stay within one
    // loop. With a clip of 1000 bytes and pieces of 300, piece 3 starts at 900: it takes 100 bytes
    // from loop 0 and then 200 from the start of loop 1.
    while (filled < out.size()) {
        uint64_t loop = offset / length;
        size_t from = size_t(offset % length);
        size_t n = std::min<size_t>(out.size() - filled, length - from);
        std::memcpy(out.data() + filled, stream_.data() + from, n);
        // The timestamp fields (bytes 4..7 of a tag) that fall in [from, from + n).
        uint32_t shift = uint32_t(loop * loopMs_);
        // upper_bound finds the first tag after from; the one before it may have begun in the
        // previous piece and still have timestamp bytes in this one.
        auto it = std::upper_bound(tagOffsets_.begin(), tagOffsets_.end(), uint32_t(from));
        if (it != tagOffsets_.begin()) --it;
        for (; it != tagOffsets_.end() && *it < from + n; ++it) {
            uint32_t ts = tagTimes_[size_t(it - tagOffsets_.begin())] + shift;
            // FLV stores the low 24 bits first, high byte leading, and then the top 8 bits:
            // 0x01020304 becomes 02 03 04 01.
            const uint8_t bytes[4] = {uint8_t(ts >> 16), uint8_t(ts >> 8), uint8_t(ts), uint8_t(ts >> 24)};
            for (size_t b = 0; b < 4; ++b) {
                size_t at = size_t(*it) + 4 + b;
                // Only the bytes inside this run are patched. When a field is split between two
                // pieces, each piece writes its own part of the same value, so the joined stream
                // stays consistent.
                if (at >= from && at < from + n) out[filled + (at - from)] = char(bytes[b]);
            }
        }
        filled += n;
        offset += n;
    }
    return out;
}

// Returns the first piece from index up to max in which a key frame begins more than 12 bytes
// before the end, or -1 if there is none. It jumps from key frame to key frame instead of testing
// each piece.
int64_t LiveCdn::liveKeyFrameFrom(int64_t index, int32_t max) const {
    const uint64_t length = stream_.size();
    if (length == 0 || keyFrames_.empty()) return -1;
    for (int64_t k = std::max<int64_t>(index, 0); k <= max;) {
        uint64_t from = uint64_t(k) * kPieceSize;
        uint64_t loop = from / length;
        auto it = std::lower_bound(keyFrames_.begin(), keyFrames_.end(), uint32_t(from % length));
        // Past the last key frame of this loop, the next one is the first key frame of the
        // following loop.
        uint64_t key = it != keyFrames_.end() ? loop * length + *it : (loop + 1) * length + keyFrames_.front();
        if (key - from + 12 < uint64_t(kPieceSize)) return k;
        // The key frame lies in a later piece (or too close to this one's end).
        int64_t next = int64_t(key / kPieceSize);
        // If the key frame starts in piece k itself but too near its end, next equals k; stepping
        // to k + 1 keeps the loop moving. With pieces of 300 bytes and a key frame at 950, the
        // search jumps from piece 0 straight to piece 3.
        k = next > k ? next : k + 1;
    }
    return -1;
}

// With a fixed window the clip's pieces simply repeat, with unchanged timestamps and a zero-padded
// last piece. 1000 bytes in pieces of 300 make 4 pieces: piece 3 has 100 bytes of data, and piece
// 4 is piece 0 again. live() takes mutex_, so the caller must not hold it.
std::string LiveCdn::piece(int64_t index) const {
    if (live()) return livePiece(index);
    std::string out(kPieceSize, '\0');
    int64_t count = int64_t((stream_.size() + kPieceSize - 1) / kPieceSize);
    if (count == 0 || index < 0) return out;
    size_t from = size_t(index % count) * kPieceSize;
    std::memcpy(out.data(), stream_.data() + from, std::min<size_t>(kPieceSize, stream_.size() - from));
    return out;
}

// A record is the piece followed by the 40 digits of its hash, so it is 40 bytes longer than the
// piece.
std::string LiveCdn::record(int64_t index) const {
    std::string p = piece(index);
    return p + sha1Hex(p);
}

int64_t LiveCdn::keyFrameFrom(int64_t index) const {
    int64_t count = int64_t((stream_.size() + kPieceSize - 1) / kPieceSize);
    int32_t start, max;
    bool live;
    {
        // Takes the window and the mode together, then searches without the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        currentLocked(start, max);
        live = live_;
    }
    if (live) return liveKeyFrameFrom(index, max);
    if (count == 0) return -1;
    // Pieces repeat after count steps, so looking further than about one round would find nothing
    // new.
    for (int64_t k = std::max<int64_t>(index, 0); k <= max && k < index + count + 1; ++k) {
        uint32_t from = uint32_t(k % count) * kPieceSize;
        for (uint32_t offset : keyFrames_) {
            if (offset < from) continue;
            if (offset - from + 12 < uint32_t(kPieceSize)) return k;
            // Only the first key frame at or after the piece start can decide; later ones lie even
            // further on.
            break;
        }
    }
    return -1;
}

// Also stops the movement: the window stays at these values until setLive or setLiveRate starts it
// again.
void LiveCdn::setWindow(int32_t start, int32_t max, int64_t tt) {
    std::lock_guard<std::mutex> lock(mutex_);
    start_ = start;
    max_ = max;
    tt_ = tt;
    live_ = false;
}

// start and max are the window as of now, and movement is counted from this moment. Without a
// known rate the window stays fixed.
void LiveCdn::setLive(int32_t start, int32_t max, int64_t tt) {
    std::lock_guard<std::mutex> lock(mutex_);
    start_ = start;
    max_ = max;
    tt_ = tt;
    live_ = piecesPerSecond_ > 0;
    liveSinceMs_ = steadyMs();
}

double LiveCdn::piecesPerSecond() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return piecesPerSecond_;
}

void LiveCdn::setLiveRate(double bytesPerSecond) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stores the progress made at the old rate before the rate changes. Otherwise the new rate
    // would apply to the time already passed: after 3 s at 10 pieces per second the window has
    // moved 30, and doubling the rate would make it leap to 60.
    currentLocked(start_, max_);
    liveSinceMs_ = steadyMs();
    rateOverride_ = bytesPerSecond;
    // Zero or a negative value leaves the rate in use as it is, but the window still moves if
    // there is one.
    if (bytesPerSecond > 0) piecesPerSecond_ = bytesPerSecond / kPieceSize;
    live_ = piecesPerSecond_ > 0;
}

void LiveCdn::setRedirect(RedirectMode mode, const std::string& location) {
    std::lock_guard<std::mutex> lock(mutex_);
    redirectMode_ = mode;
    location_ = location;
}

// Each queued entry is used up by one request of that kind, in the order pushed, so times is the
// number of requests affected.
void LiveCdn::pushFault(Kind kind, const Fault& fault, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < times; ++i) faults_[kind].push_back(fault);
}

void LiveCdn::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

std::vector<LiveCdn::Received> LiveCdn::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

size_t LiveCdn::count(Kind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_t(std::count_if(received_.begin(), received_.end(), [&](const Received& r) { return r.kind == kind; }));
}

uint64_t LiveCdn::bytesServed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return served_;
}

int LiveCdn::connections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectionCount_;
}

// The caller must hold mutex_, as tt_ and the window are read directly.
std::string LiveCdn::windowHeaders() const {
    int32_t start, max;
    currentLocked(start, max);
    return "tt: " + std::to_string(tt_) + "\r\noft: 0\r\nidx: " + std::to_string(start) +
           "\r\nmax: " + std::to_string(max) + "\r\n";
}

void LiveCdn::accept(bufferevent* bev, int port) {
    // Replies go out in several writes; without this, each reply after the first write waits for
    // the client's delayed ACK (about 40 ms on loopback), as no real CDN's would.
    int one = 1;
    setsockopt(bufferevent_getfd(bev), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Created here so that port and number are filled in before the first read can reach answer.
    auto conn = std::make_shared<Conn>();
    conn->port = port;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        conn->number = ++connectionCount_;
    }
    conns_.add(bev, conn);
}

void LiveCdn::onRead(const std::shared_ptr<Conn>& conn) {
    evbuffer* input = bufferevent_get_input(conn->bev);
    size_t n = evbuffer_get_length(input);
    std::string chunk(n, '\0');
    evbuffer_remove(input, chunk.data(), n);
    conn->in += chunk;
    // Covers everything not yet processed, including requests that pile up while a reply is still
    // being sent or the connection is silent.
    if (conn->in.size() > 64 * 1024) return conns_.drop(conn);
    process(conn);
}

// Answers one request at a time. While busy is set, further requests wait in the input, and finish
// calls back here to go on with them.
void LiveCdn::process(const std::shared_ptr<Conn>& conn) {
    while (conn->bev && !conn->busy && !conn->silent) {
        size_t end = conn->in.find("\r\n\r\n");
        if (end == std::string::npos) return;
        std::string head = conn->in.substr(0, end + 4);
        // Removed before answering, because a reply that goes out at once re-enters process
        // through finish and would otherwise see the same head again.
        conn->in.erase(0, end + 4);
        answer(conn, head);
    }
}

void LiveCdn::answer(const std::shared_ptr<Conn>& conn, const std::string& head) {
    Received r;
    r.port = conn->port;
    r.connection = conn->number;
    r.head = head;
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    if (sp1 != std::string::npos && sp2 != std::string::npos) r.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    r.path = r.target.substr(0, r.target.find('?'));
    if (size_t q = r.target.find('?'); q != std::string::npos) r.query = r.target.substr(q + 1);
    r.range = headerValue(head, "range");
    // Accepts the parameter only at the start of the query or right after '&', so "xgethead=true"
    // does not count as "gethead=true".
    auto has = [&](const char* param) {
        std::string p = param;
        size_t at = r.query.find(p);
        return at != std::string::npos && (at == 0 || r.query[at - 1] == '&');
    };
    bool live = r.path.rfind("/live/hash/", 0) == 0 && r.path.size() > 11;
    // The order decides when several marks are present: the query parameters come before the Range
    // header, so a key-frame request may carry a range of its own. 11 above is the length of
    // "/live/hash/".
    if (!live)
        r.kind = Kind::Other;
    else if (has("nxcdn_pt=")) {
        r.kind = Kind::Redirect;
        r.pt = std::atoi(r.query.c_str() + r.query.find("nxcdn_pt=") + 9);
    } else if (has("gethead=true"))
        r.kind = Kind::Head;
    else if (has("getkeyframe=true"))
        r.kind = Kind::KeyFrame;
    else if (r.range == "bytes=0-1")
        r.kind = Kind::Probe;
    else if (!r.range.empty())
        r.kind = Kind::Range;

    Fault fault;
    bool faulty = false;
    std::string window;
    int32_t start, max;
    RedirectMode mode;
    std::string location;
    {
        // The request is recorded and its fault taken in one step, so a fault is used by exactly
        // one request. Everything needed later is copied, which leaves the lock free while the
        // reply is built.
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(r);
        auto it = faults_.find(r.kind);
        if (it != faults_.end() && !it->second.empty()) {
            fault = it->second.front();
            it->second.pop_front();
            faulty = true;
        }
        window = windowHeaders();
        currentLocked(start, max);
        mode = redirectMode_;
        location = location_;
    }
    if (fault.hangUp) return conns_.drop(conn);
    // Keeps the connection open, but process handles no further request on it.
    if (fault.silent) {
        conn->silent = true;
        return;
    }

    int status = 200;
    std::string reason = "OK", extra, body;
    bool noBody = false;
    // A redirect needs no media, so it still works when the clip could not be loaded.
    if (!error_.empty() && r.kind != Kind::Redirect) {
        status = 503;
        reason = "Unavailable";
    } else {
        switch (r.kind) {
        case Kind::Redirect: {
            // The target is passed on as sent, so path and query stay the same on the second port.
            std::string secondUrl = "http://" + service_.host() + ":" + std::to_string(secondPort_) + r.target;
            if (mode == RedirectMode::ToSecondHost || mode == RedirectMode::Location) {
                status = 302;
                reason = "Found";
                extra = "Location: " + (mode == RedirectMode::Location ? location : secondUrl) + "\r\n";
            } else {
                body = "no redirect";
            }
            break;
        }
        case Kind::Head:
            extra = window + "hl: " + std::to_string(header_.size()) + "\r\n";
            body = header_;
            break;
        case Kind::KeyFrame: {
            long long a = 0, b = 0;
            // The result is ignored on purpose of the default: without a usable start a stays 0,
            // and the search begins at piece 0. The offset is rounded down to a whole piece.
            parseRange(r.range, a, b);
            int64_t k = keyFrameFrom(a / kPieceSize);
            extra = window + (fault.noCode ? std::string("Code: 1\r\n") : std::string("Code: 0\r\n")) +
                    "KeyFrame: " + std::to_string(k) + "\r\n";
            break;
        }
        case Kind::Probe:
            status = 206;
            reason = "Partial Content";
            extra = window + "Content-Range: bytes 0-1/*\r\n";
            // The probe gets the first two bytes of the oldest piece in the window, not of piece
            // 0; the window headers are what tells the client where to start.
            body = piece(start).substr(0, 2);
            break;
        case Kind::Range: {
            long long a = 0, b = 0;
            // b is inclusive, hence b + 1. The range must cover whole pieces: with pieces of 1000
            // bytes, "bytes=2000-3999" gives first 2 and n 2. These offsets count piece data only,
            // so the body is 40 bytes per piece longer than the range.
            bool okRange = parseRange(r.range, a, b) && b >= a && a % kPieceSize == 0 && (b + 1 - a) % kPieceSize == 0;
            long long first = a / kPieceSize, n = okRange ? (b + 1 - a) / kPieceSize : 0;
            // The whole range must lie inside the window as read above, with at most 64 pieces per
            // request.
            if (!okRange || n > 64 || first < start || first + n - 1 > max) {
                status = 416;
                reason = "Range Not Satisfiable";
                extra = window;
                noBody = true;
                break;
            }
            status = 206;
            reason = "Partial Content";
            extra = window + "Content-Range: bytes " + std::to_string(a) + "-" + std::to_string(b) + "/*\r\n";
            for (long long i = 0; i < n; ++i) {
                std::string rec = record(first + i);
                // Changes the first digit of the hash, not the data, so just this record fails the
                // check. The number counts records within the reply, from 0.
                if (fault.badShaRecord == int(i)) rec[kPieceSize] = rec[kPieceSize] == '0' ? '1' : '0';
                body += rec;
            }
            break;
        }
        case Kind::Other:
            status = 404;
            reason = "Not Found";
            break;
        }
    }
    // Replaces whatever the request would have got, and the emptied body gives a Content-Length of
    // 0. A fault with status 0 leaves the normal answer and only alters how it is sent.
    if (faulty && fault.status != 0) {
        status = fault.status;
        reason = "Error";
        extra = fault.windowHeaders ? window : std::string();
        body.clear();
        noBody = true;
    }
    (void)noBody;

    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra;
    if (!fault.noLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += fault.noLength ? "Connection: close\r\n\r\n" : "Connection: Keep-Alive\r\n\r\n";

    conn->steps.clear();
    conn->nextStep = 0;
    // Without a length the client can recognise the end of the body only by the close.
    conn->closeAfter = fault.noLength;
    // The head is already built, so it still announces the full length and the client sees the
    // body break off early.
    if (fault.truncateAfter >= 0 && size_t(fault.truncateAfter) < body.size()) {
        body.resize(size_t(fault.truncateAfter));
        conn->closeAfter = true;
    }
    int delay = fault.delayMs;
    // Makes exactly two pieces, the first of headSplit bytes; a split at or beyond the end of the
    // head has no effect.
    if (fault.headSplit > 0 && fault.headSplit < out.size()) {
        conn->steps.emplace_back(out.substr(0, fault.headSplit), delay);
        conn->steps.emplace_back(out.substr(fault.headSplit), fault.headSplitDelayMs);
    } else {
        conn->steps.emplace_back(out, delay);
    }
    if (fault.bodyChunk > 0) {
        for (size_t i = 0; i < body.size(); i += fault.bodyChunk)
            conn->steps.emplace_back(body.substr(i, fault.bodyChunk), fault.bodyChunkDelayMs);
    } else if (!body.empty()) {
        conn->steps.emplace_back(body, 0);
    }
    // Must be set before sending: a reply without delays reaches finish inside this call, and
    // finish clears the flag. Set afterwards, it would block the connection's next request.
    conn->busy = true;
    sendSteps(conn);
}

void LiveCdn::sendSteps(const std::shared_ptr<Conn>& conn) {
    while (conn->nextStep < conn->steps.size()) {
        if (!conn->bev) return;
        auto& step = conn->steps[conn->nextStep];
        if (step.second > 0) {
            int delay = step.second;
            // Cleared so that the same step is written, not delayed again, when the timer calls
            // back. The weak reference lets a dropped connection go while the timer is pending.
            step.second = 0;  // waited for once
            std::weak_ptr<Conn> weak = conn;
            service_.callLater(delay, [this, weak] {
                if (auto c = weak.lock()) sendSteps(c);
            });
            return;
        }
        bufferevent_write(conn->bev, step.first.data(), step.first.size());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counts heads as well as bodies, at the time they are queued for sending.
            served_ += step.first.size();
        }
        ++conn->nextStep;
    }
    finish(conn);
}

void LiveCdn::finish(const std::shared_ptr<Conn>& conn) {
    if (!conn->bev) return;
    if (conn->closeAfter) {
        if (evbuffer_get_length(bufferevent_get_output(conn->bev)) == 0) conns_.drop(conn);
        // busy stays set here, which keeps process from starting another request and lets onWrite
        // do the closing.
        return;  // otherwise onWrite drops it once the output has drained
    }
    conn->busy = false;
    process(conn);  // a request that came meanwhile
}

void LiveCdn::onWrite(const std::shared_ptr<Conn>& conn) {
    if (!conn->busy) return;
    // The output may drain between delayed steps, so all steps must have been written before the
    // connection is dropped.
    if (conn->nextStep >= conn->steps.size() && conn->closeAfter) conns_.drop(conn);
}

void LiveCdn::closeAll() { conns_.closeAll(); }

void LiveCdn::install(Service& service) {
    auto cdn = std::make_shared<LiveCdn>(service);
    LiveCdn* raw = cdn.get();
    // The clip is loaded before the listeners exist, so no request can meet half-filled data.
    raw->load();
    // The port is known only once addTcpListener has returned, so the callback reads the member
    // when a client connects instead of capturing a value.
    int first = service.addTcpListener("livecdn", [raw](bufferevent* bev) { raw->accept(bev, raw->port_); });
    int second = service.addTcpListener("livecdn2", [raw](bufferevent* bev) { raw->accept(bev, raw->secondPort_); });
    raw->port_ = first;
    raw->secondPort_ = second;
    service.onStop([raw] { raw->closeAll(); });
    service.setFeatureState("livecdn", cdn);
}

STANDIN_FEATURE(livecdn, LiveCdn::install)

}  // namespace standin
