#include "tools/standin/FrontStreamInfo.h"

#include <cstdlib>
#include <memory>

#include "tools/standin/FrontTsCdn.h"
#include "tools/standin/TsSegments.h"

namespace standin {

FrontStreamInfo::FrontStreamInfo(Service& service)
    : service_(service), segments_(service), start_(std::chrono::steady_clock::now()) {}

std::string FrontStreamInfo::base() const { return service_.host() + ":" + std::to_string(service_.httpPort()); }

std::string FrontStreamInfo::infoUrl(const std::string& scheme, const std::string& mode,
                                     const std::string& name) const {
    return scheme + base() + "/xinfo/" + mode + "/" + name;
}

std::string FrontStreamInfo::playlistUrl(const std::string& name) const {
    return "http://" + base() + "/xlive/" + name + "/index.m3u8";
}

void FrontStreamInfo::setLive(Live live) {
    std::lock_guard<std::mutex> g(mutex_);
    live_ = live;
    start_ = std::chrono::steady_clock::now();
}

int64_t FrontStreamInfo::newestLocked() const {
    return liveNewestSegment(live_.firstSequence, live_.backlog, live_.endList ? 0 : live_.segmentMs, start_);
}

std::string FrontStreamInfo::segmentLocked(int64_t sequence) const { return segments_.get(sequence); }

std::string FrontStreamInfo::segment(int64_t sequence) const {
    std::lock_guard<std::mutex> g(mutex_);
    return segmentLocked(sequence);
}

std::string FrontStreamInfo::headerTagsLocked() const {
    std::string tags = "#EXT-HEADER:" + std::string(kPassHeader) + ": " + kPass + "\n#EXT-HEADER:Referer: " + kReferer + "\n";
    if (hostile_)
        tags += "#EXT-HEADER:X-Evil: a\rInjected: yes\n#EXT-HEADER:Bad Name: x\n#EXT-HEADER:NoColonAtAll\n"
                "#EXT-HEADER:X-Tab:\tvalue\n";
    return tags;
}

std::string FrontStreamInfo::playlistLocked(const std::string& name, bool absolute) const {
    int64_t newest = newestLocked();
    int64_t first = std::max(live_.firstSequence, newest - live_.window + 1);
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n" + headerTagsLocked() +
                       "#EXT-X-TARGETDURATION:" + std::to_string(live_.targetDuration) +
                       "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    const std::string prefix = absolute ? "http://" + base() + "/xlive/" + name + "/" : std::string();
    for (int64_t s = first; s <= newest; ++s) text += "#EXTINF:1.000,\n" + prefix + std::to_string(s) + ".ts\n";
    if (live_.endList) text += "#EXT-X-ENDLIST\n";
    return text;
}

std::string FrontStreamInfo::playlist(const std::string& name) const {
    std::lock_guard<std::mutex> g(mutex_);
    return playlistLocked(name, false);
}

void FrontStreamInfo::setScrambled(bool scrambled) {
    std::lock_guard<std::mutex> g(mutex_);
    scrambled_ = scrambled;
}

void FrontStreamInfo::setHostileHeaders(bool hostile) {
    std::lock_guard<std::mutex> g(mutex_);
    hostile_ = hostile;
}

void FrontStreamInfo::setFailSegments(bool fail) {
    std::lock_guard<std::mutex> g(mutex_);
    failSegments_ = fail;
}

void FrontStreamInfo::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    live_ = Live{};
    start_ = std::chrono::steady_clock::now();
    scrambled_ = hostile_ = failSegments_ = false;
    requests_.clear();
}

std::vector<FrontStreamInfo::Seen> FrontStreamInfo::requests() const {
    std::lock_guard<std::mutex> g(mutex_);
    return requests_;
}

std::vector<FrontStreamInfo::Seen> FrontStreamInfo::segmentRequests() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<Seen> out;
    for (const Seen& s : requests_)
        if (s.path.size() > 3 && s.path.compare(s.path.size() - 3, 3, ".ts") == 0) out.push_back(s);
    return out;
}

Reply FrontStreamInfo::handle(const Request& request) {
    std::lock_guard<std::mutex> g(mutex_);
    Seen seen{request.path, {request.headers.begin(), request.headers.end()}, 404};
    auto record = [&](Reply reply) {
        seen.status = reply.status;
        if (requests_.size() < 100000) requests_.push_back(seen);
        return reply;
    };
    auto playlistReply = [&](std::string text) {
        if (scrambled_) text = FrontTsCdn::scramble(text);
        return record(Reply::bytes(std::move(text), "application/vnd.apple.mpegurl"));
    };
    const std::string& path = request.path;
    auto parts = [&](const std::string& prefix) {
        std::vector<std::string> out;
        std::string rest = path.substr(prefix.size());
        size_t pos = 0;
        while (pos <= rest.size()) {
            size_t slash = rest.find('/', pos);
            out.push_back(rest.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos));
            if (slash == std::string::npos) break;
            pos = slash + 1;
        }
        return out;
    };

    if (path.rfind("/xinfo/", 0) == 0) {
        std::vector<std::string> p = parts("/xinfo/");
        if (p.size() != 2 || p[1].empty()) return record(Reply::text("not found\n", 404));
        const std::string& mode = p[0];
        const std::string& name = p[1];
        if (mode == "media") return playlistReply(playlistLocked(name, true));
        if (mode == "master")
            return playlistReply("#EXTM3U\n" + headerTagsLocked() + "#EXT-X-STREAM-INF:BANDWIDTH=800000\nhttp://localhost:" +
                                 std::to_string(service_.httpPort()) + "/xlive/" + name + "/index.m3u8\n");
        if (mode == "redirect") {
            Reply reply = Reply::text("moved\n", 302);
            reply.header("Location", playlistUrl(name));
            return record(std::move(reply));
        }
        if (mode == "streamredirect")
            return playlistReply("#EXTM3U\n" + headerTagsLocked() + "#EXT-X-STREAM-REDIRECT\nhttp://" + base() + "/xhop/" +
                                 name + "\n");
        return record(Reply::text("no such mode\n", 404));
    }
    if (path.rfind("/xhop/", 0) == 0) {
        std::vector<std::string> p = parts("/xhop/");
        Reply reply = Reply::text("moved\n", 302);
        reply.header("Location", playlistUrl(p[0]));
        return record(std::move(reply));
    }
    if (path.rfind("/xlive/", 0) == 0) {
        std::vector<std::string> p = parts("/xlive/");
        if (p.size() != 2) return record(Reply::text("not found\n", 404));
        if (p[1] == "index.m3u8") return playlistReply(playlistLocked(p[0], false));
        const std::string& file = p[1];
        if (file.size() < 4 || file.compare(file.size() - 3, 3, ".ts") != 0 ||
            file.find_first_not_of("0123456789") != file.size() - 3 || file.size() > 18)
            return record(Reply::text("no such segment\n", 404));
        if (request.header(kPassHeader) != kPass) return record(Reply::text("pass needed\n", 403));
        if (failSegments_) return record(Reply::text("failing\n", 500));
        int64_t seq = std::atoll(file.c_str());
        if (seq < live_.firstSequence || seq > newestLocked()) return record(Reply::text("no such segment\n", 404));
        std::string bytes = segmentLocked(seq);
        if (bytes.empty()) return record(Reply::text("no clip\n", 500));
        return record(Reply::bytes(std::move(bytes), "video/mp2t"));
    }
    return record(Reply::text("not found\n", 404));
}

namespace {
void installFrontStreamInfo(Service& service) {
    auto xs = std::make_shared<FrontStreamInfo>(service);
    for (const char* prefix : {"/xinfo/", "/xhop/", "/xlive/"})
        service.addHttpHandler(prefix, [xs](const Request& request) { return xs->handle(request); });
    service.setFeatureState("frontstreaminfo", xs);
}
}  // namespace

STANDIN_FEATURE(frontstreaminfo, installFrontStreamInfo)

}  // namespace standin
