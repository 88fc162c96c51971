#include "tools/standin/FrontTsCdn.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tools/standin/TsSegments.h"

namespace standin {
namespace {

std::string md5Hex(const std::string& bytes) {
    uint8_t digest[16];
    av_md5_sum(digest, reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()));
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace

FrontTsCdn::FrontTsCdn(Service& service)
    : service_(service), segments_(service), start_(std::chrono::steady_clock::now()) {}

std::string FrontTsCdn::hostKey(const std::string& tag) const {
    return service_.host() + ":" + std::to_string(service_.httpPort()) + kPrefix + tag + "/";
}

void FrontTsCdn::setLive(Live live) {
    std::lock_guard<std::mutex> g(mutex_);
    live_ = live;
    start_ = std::chrono::steady_clock::now();
}

int64_t FrontTsCdn::newestLocked() const {
    return liveNewestSegment(live_.firstSequence, live_.backlog, live_.segmentMs, start_);
}

int64_t FrontTsCdn::newestSequence() const {
    std::lock_guard<std::mutex> g(mutex_);
    return newestLocked();
}

std::string FrontTsCdn::segmentLocked(int64_t sequence) const { return segments_.get(sequence); }

std::string FrontTsCdn::segment(int64_t sequence) const {
    std::lock_guard<std::mutex> g(mutex_);
    return segmentLocked(sequence);
}

std::string FrontTsCdn::playlistLocked(const std::string& tag, const std::string& sid, int64_t newest) const {
    int64_t first = std::max(live_.firstSequence, newest - live_.window + 1);
    std::string base = "http://" + hostKey(tag) + sid + "/";
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" + std::to_string(live_.targetDuration) +
                       "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) +
                       "\n#EXT-X-SOURCE-PIECE-NUM:" + std::to_string(live_.piecesPerSegment) +
                       "\n#EXT-X-SOURCE-WINDOW:" + std::to_string(live_.sourceWindow) +
                       "\n#EXT-X-OURS-WINDOW:" + std::to_string(live_.ownWindow) + "\n";
    for (int64_t s = first; s <= newest; ++s) {
        std::string bytes = segmentLocked(s);
        std::string hash = md5Hex(bytes.substr(0, 4096));
        if (badHash_.count(s)) hash = std::string(32, '0');
        text += "#EXTINF:1.0,\n#EXTBYTE:" + std::to_string(bytes.size()) + "\n#EXT4KHASH:" + hash + "\n" +
                std::to_string(s) + ".ts\n" + base + std::to_string(s) + ".ts\n";
    }
    return text;
}

std::string FrontTsCdn::playlist(const std::string& tag, const std::string& sid) const {
    std::lock_guard<std::mutex> g(mutex_);
    return playlistLocked(tag, sid, newestLocked());
}

std::string FrontTsCdn::scramble(const std::string& plain) {
    // 4-byte outer head (bit 7 set), k0 k1 p q, p filler, XORed (length + text), q filler.
    const uint8_t k0 = 0x5A, k1 = 0xC3, p = 3, q = 2;
    std::string region;
    uint32_t n = uint32_t(plain.size());
    region += char(n >> 24), region += char(n >> 16), region += char(n >> 8), region += char(n);
    region += plain;
    std::string out = {char(0x80), 0, 0, 0, char(k0), char(k1), char(p), char(q)};
    out.append(p, char(0x11));
    for (size_t i = 0; i < region.size(); ++i) out += char(uint8_t(region[i]) ^ ((i & 1) ? k1 : k0));
    out.append(q, char(0x22));
    return out;
}

void FrontTsCdn::setScrambled(bool scrambled) {
    std::lock_guard<std::mutex> g(mutex_);
    scrambled_ = scrambled;
}

void FrontTsCdn::setHostDown(const std::string& tag, bool down) {
    std::lock_guard<std::mutex> g(mutex_);
    if (down) down_.insert(tag);
    else down_.erase(tag);
}

void FrontTsCdn::setHostStuck(const std::string& tag, bool stuck) {
    std::lock_guard<std::mutex> g(mutex_);
    if (stuck) stuck_[tag] = newestLocked();
    else stuck_.erase(tag);
}

void FrontTsCdn::setBadHash(int64_t sequence) {
    std::lock_guard<std::mutex> g(mutex_);
    badHash_.insert(sequence);
}

void FrontTsCdn::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    live_ = Live{};
    start_ = std::chrono::steady_clock::now();
    scrambled_ = false;
    down_.clear();
    stuck_.clear();
    badHash_.clear();
    requests_.clear();
}

std::vector<FrontTsCdn::Seen> FrontTsCdn::requests() const {
    std::lock_guard<std::mutex> g(mutex_);
    return requests_;
}

size_t FrontTsCdn::segmentRequests(const std::string& tag) const {
    std::lock_guard<std::mutex> g(mutex_);
    size_t n = 0;
    for (const auto& r : requests_)
        if (r.host == tag && r.file != "playlist3.m3u8") ++n;
    return n;
}

size_t FrontTsCdn::wholeSegmentRequests() const {
    std::lock_guard<std::mutex> g(mutex_);
    size_t n = 0;
    for (const auto& r : requests_) {
        if (r.file == "playlist3.m3u8") continue;
        if (r.range.empty()) {
            ++n;
            continue;
        }
        int64_t seq = std::atoll(r.file.c_str());
        std::string bytes = segmentLocked(seq);
        if (r.range == "bytes=0-" + std::to_string(int64_t(bytes.size()) - 1)) ++n;
    }
    return n;
}

Reply FrontTsCdn::handle(const standin::Request& request) {
    // /tscdn<tag>/<sid>/<file>
    std::string rest = request.path.substr(std::string(kPrefix).size());
    size_t a = rest.find('/');
    size_t b = a == std::string::npos ? std::string::npos : rest.find('/', a + 1);
    if (b == std::string::npos) return Reply::text("not found\n", 404);
    std::string tag = rest.substr(0, a), sid = rest.substr(a + 1, b - a - 1), file = rest.substr(b + 1);
    std::lock_guard<std::mutex> g(mutex_);
    Seen seen{tag, file, request.header("range"), 404};
    auto record = [&](Reply reply) {
        seen.status = reply.status;
        requests_.push_back(seen);
        return reply;
    };
    if (down_.count(tag)) return record(Reply::text("host down\n", 404));
    int64_t newest = newestLocked();
    auto stuck = stuck_.find(tag);
    if (stuck != stuck_.end()) newest = stuck->second;
    if (file == "playlist3.m3u8") {
        std::string text = playlistLocked(tag, sid, newest);
        if (scrambled_) text = scramble(text);
        return record(Reply::bytes(std::move(text), "application/vnd.apple.mpegurl"));
    }
    if (file.size() < 4 || file.compare(file.size() - 3, 3, ".ts") != 0 ||
        file.find_first_not_of("0123456789") != file.size() - 3 || file.size() > 18)
        return record(Reply::text("no such segment\n", 404));
    int64_t seq = std::atoll(file.c_str());
    if (seq < live_.firstSequence || seq > newestLocked()) return record(Reply::text("no such segment\n", 404));
    std::string bytes = segmentLocked(seq);
    if (bytes.empty()) return record(Reply::text("no clip\n", 500));
    if (seen.range.empty()) return record(Reply::bytes(std::move(bytes), "video/mp2t"));
    long long from = 0, to = -1;
    if (std::sscanf(seen.range.c_str(), "bytes=%lld-%lld", &from, &to) < 1 || from < 0 ||
        from >= (long long)bytes.size())
        return record(Reply::text("bad range\n", 416));
    if (to < 0 || to >= (long long)bytes.size()) to = (long long)bytes.size() - 1;
    if (to < from) return record(Reply::text("bad range\n", 416));
    Reply reply = Reply::bytes(bytes.substr(size_t(from), size_t(to - from + 1)), "video/mp2t");
    reply.status = 206;
    reply.header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                                      std::to_string(bytes.size()));
    return record(std::move(reply));
}

namespace {
void installFrontTs(Service& service) {
    auto ts = std::make_shared<FrontTsCdn>(service);
    service.addHttpHandler(FrontTsCdn::kPrefix, [ts](const standin::Request& request) { return ts->handle(request); });
    service.setFeatureState("frontts", ts);
}
}  // namespace

STANDIN_FEATURE(frontts, installFrontTs)

}  // namespace standin
