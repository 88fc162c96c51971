#include "tools/standin/FrontCdn.h"

#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tools/standin/TestClip.h"

namespace standin {
namespace {

std::string be32(uint32_t v) {
    std::string s(4, '\0');
    s[0] = char(v >> 24);
    s[1] = char(v >> 16);
    s[2] = char(v >> 8);
    s[3] = char(v);
    return s;
}

std::string compact(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

Json::Value defaultConf() {
    Json::Value conf(Json::objectValue);
    conf["cdn_ration"] = "0.05";
    conf["protect_w"] = "16";
    return conf;
}

}  // namespace

FrontCdn::FrontCdn(Service& service)
    : service_(service), liveStart_(std::chrono::steady_clock::now()), conf_(compact(defaultConf())) {}

bool FrontCdn::prepare() {
    std::lock_guard<std::mutex> g(mutex_);
    if (prepared_) return error_.empty();
    prepared_ = true;
    TestClipSpec spec;
    TestClipTags clip;
    if (!loadTestClip(service_.cacheDir(), spec, clip, error_)) return false;
    hasAudio_ = clip.hasAudio;
    hasVideo_ = clip.hasVideo;
    headerTags_ = std::move(clip.header);
    mediaTags_ = std::move(clip.media);
    loopMs_ = clip.loopMs;
    return true;
}

std::string FrontCdn::lastError() const {
    std::lock_guard<std::mutex> g(mutex_);
    return error_;
}

std::string FrontCdn::hostKey(const std::string& tag) const {
    return service_.host() + ":" + std::to_string(service_.httpPort()) + kCdnPrefix + tag + "/";
}

std::string FrontCdn::confUrl() const { return "http://" + service_.host() + ":" + std::to_string(service_.httpPort()) + kConfPath; }

void FrontCdn::setLive(Live live) {
    std::lock_guard<std::mutex> g(mutex_);
    live_ = live;
    liveStart_ = std::chrono::steady_clock::now();
}

int64_t FrontCdn::elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - liveStart_).count();
}

uint32_t FrontCdn::newestLocked() const {
    uint32_t newest = live_.firstId + uint32_t(std::max(live_.backlog, 1)) - 1;
    if (live_.pieceMs > 0) newest += uint32_t(elapsedMs() / live_.pieceMs);
    return newest;
}

uint32_t FrontCdn::newestId() const {
    std::lock_guard<std::mutex> g(mutex_);
    return newestLocked();
}

std::vector<flv::Tag> FrontCdn::pieceTagsLocked(uint32_t id) const {
    std::vector<flv::Tag> out;
    if (!prepared_ || !error_.empty() || id < live_.firstId || loopMs_ == 0) return out;
    uint64_t from = uint64_t(id - live_.firstId) * 1000;
    uint64_t to = from + 1000;
    for (flv::Tag tag : headerTags_) {
        tag.timestampMs = uint32_t(from);
        out.push_back(std::move(tag));
    }
    for (uint64_t loop = from / loopMs_; loop * loopMs_ < to; ++loop) {
        for (const flv::Tag& media : mediaTags_) {
            uint64_t t = loop * loopMs_ + media.timestampMs;
            if (t < from || t >= to) continue;
            flv::Tag tag = media;
            tag.timestampMs = uint32_t(t);
            out.push_back(std::move(tag));
        }
    }
    return out;
}

std::vector<flv::Tag> FrontCdn::pieceTags(uint32_t id) const {
    const_cast<FrontCdn*>(this)->prepare();
    std::lock_guard<std::mutex> g(mutex_);
    return pieceTagsLocked(id);
}

std::string FrontCdn::pieceLocked(uint32_t id) const {
    std::string content;
    for (const flv::Tag& tag : pieceTagsLocked(id)) content += flv::encodeTag(tag);
    if (content.empty()) return {};
    return be32(uint32_t(content.size())) + content;
}

std::string FrontCdn::piece(uint32_t id) const {
    const_cast<FrontCdn*>(this)->prepare();
    std::lock_guard<std::mutex> g(mutex_);
    return pieceLocked(id);
}

std::string FrontCdn::flvHeader() const {
    const_cast<FrontCdn*>(this)->prepare();  // the clip's streams are known once it is read
    std::lock_guard<std::mutex> g(mutex_);
    return flv::fileHeader(hasAudio_, hasVideo_);
}

std::string FrontCdn::headReply() const {
    const_cast<FrontCdn*>(this)->prepare();
    std::lock_guard<std::mutex> g(mutex_);
    if (!headRaw_.empty()) return headRaw_;
    uint32_t newest = newestLocked();
    std::vector<uint32_t> ids = headIds_;
    if (ids.empty()) ids = {live_.firstId, newest > live_.firstId ? newest - 1 : newest, newest};
    std::string body = be32(newest) + be32(uint32_t(ids.size()));
    for (uint32_t id : ids) body += be32(id);
    body += flv::fileHeader(hasAudio_, hasVideo_);
    body += "tail";  // bytes after the header are not read
    return body;
}

void FrontCdn::setConf(const Json::Value& conf) {
    std::lock_guard<std::mutex> g(mutex_);
    conf_ = compact(conf);
}

void FrontCdn::scriptConf(ConfScript script) {
    std::lock_guard<std::mutex> g(mutex_);
    confScripts_.push_back(std::move(script));
}

std::vector<std::string> FrontCdn::confKeys() const {
    std::lock_guard<std::mutex> g(mutex_);
    return confKeys_;
}

void FrontCdn::failPiece(uint32_t id, int status, int times) {
    std::lock_guard<std::mutex> g(mutex_);
    for (int i = 0; i < times; ++i) failures_[id].push_back(status);
}

void FrontCdn::truncatePiece(uint32_t id, size_t bytes, int times) {
    std::lock_guard<std::mutex> g(mutex_);
    truncations_[id] = {bytes, times};
}

void FrontCdn::setHostDown(const std::string& tag, bool down) {
    std::lock_guard<std::mutex> g(mutex_);
    if (down) down_.insert(tag);
    else down_.erase(tag);
}

void FrontCdn::setHostSilent(const std::string& tag, bool silent) {
    std::lock_guard<std::mutex> g(mutex_);
    if (silent) silent_.insert(tag);
    else silent_.erase(tag);
}

void FrontCdn::setHeadRaw(std::string bytes) {
    std::lock_guard<std::mutex> g(mutex_);
    headRaw_ = std::move(bytes);
}

void FrontCdn::setHeadIds(std::vector<uint32_t> ids) {
    std::lock_guard<std::mutex> g(mutex_);
    headIds_ = std::move(ids);
}

void FrontCdn::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    live_ = Live{};
    liveStart_ = std::chrono::steady_clock::now();
    conf_ = compact(defaultConf());
    confScripts_.clear();
    confKeys_.clear();
    failures_.clear();
    truncations_.clear();
    down_.clear();
    silent_.clear();
    headRaw_.clear();
    headIds_.clear();
    pieceRequests_.clear();
    headRequests_.clear();
}

std::vector<FrontCdn::PieceRequest> FrontCdn::pieceRequests() const {
    std::lock_guard<std::mutex> g(mutex_);
    return pieceRequests_;
}

std::vector<std::string> FrontCdn::headRequests() const {
    std::lock_guard<std::mutex> g(mutex_);
    return headRequests_;
}

size_t FrontCdn::pieceRequestCount(uint32_t id) const {
    std::lock_guard<std::mutex> g(mutex_);
    return size_t(std::count_if(pieceRequests_.begin(), pieceRequests_.end(),
                                [id](const PieceRequest& r) { return r.id == id; }));
}

void FrontCdn::handle(const Request& request, std::shared_ptr<Responder> responder) {
    prepare();
    if (request.path == kConfPath) {
        ConfScript script;
        {
            std::lock_guard<std::mutex> g(mutex_);
            auto key = request.query.find("key");
            confKeys_.push_back(key == request.query.end() ? std::string() : key->second);
            if (!confScripts_.empty()) {
                script = std::move(confScripts_.front());
                confScripts_.erase(confScripts_.begin());
            }
            if (script.body.empty()) script.body = conf_;
        }
        if (script.silent) {
            held_.push_back(std::move(responder));
            return;
        }
        Reply reply = Reply::bytes(script.body, "application/json");
        reply.status = script.status;
        responder->reply(std::move(reply));
        return;
    }

    // "/flvcdn<tag>/<sid>/<file>"
    std::string rest = request.path.substr(std::string(kCdnPrefix).size());
    size_t slash = rest.find('/');
    size_t last = rest.rfind('/');
    if (slash == std::string::npos || last == slash) {
        responder->reply(Reply::text("not found", 404));
        return;
    }
    std::string tag = rest.substr(0, slash);
    std::string file = rest.substr(last + 1);

    std::unique_lock<std::mutex> l(mutex_);
    bool silent = silent_.count(tag) > 0;
    bool down = down_.count(tag) > 0;
    if (file == "flv.head") {
        headRequests_.push_back(tag);
        if (silent) {
            l.unlock();
            held_.push_back(std::move(responder));
            return;
        }
        l.unlock();
        if (down) {
            responder->reply(Reply::text("no head", 404));
            return;
        }
        responder->reply(Reply::bytes(headReply(), "application/octet-stream"));
        return;
    }

    PieceRequest record;
    record.host = tag;
    record.range = request.header("range");
    bool isData = file.size() > 5 && file.compare(file.size() - 5, 5, ".data") == 0;
    char* end = nullptr;
    std::string hex = isData ? file.substr(0, file.size() - 5) : std::string();
    unsigned long id = hex.empty() ? 0 : std::strtoul(hex.c_str(), &end, 16);
    if (!isData || hex.empty() || (end && *end != '\0')) {
        l.unlock();
        responder->reply(Reply::text("not found", 404));
        return;
    }
    record.id = uint32_t(id);
    if (silent) {
        pieceRequests_.push_back(record);
        l.unlock();
        held_.push_back(std::move(responder));
        return;
    }
    int status = 200;
    std::string body;
    auto failure = failures_.find(record.id);
    if (down) {
        status = 404;
    } else if (failure != failures_.end() && !failure->second.empty()) {
        status = failure->second.front();
        failure->second.erase(failure->second.begin());
    } else if (record.id < live_.firstId || record.id > newestLocked()) {
        status = 404;
    } else {
        body = pieceLocked(record.id);
        auto cut = truncations_.find(record.id);
        if (cut != truncations_.end() && cut->second.second > 0) {
            body.resize(std::min(body.size(), cut->second.first));
            if (--cut->second.second == 0) truncations_.erase(cut);
        }
    }
    Reply reply;
    if (status == 200) {
        long long from = 0;
        if (record.range.rfind("bytes=", 0) == 0) from = std::atoll(record.range.c_str() + 6);
        if (from < 0 || (from > 0 && size_t(from) >= body.size())) {
            status = 416;
            reply = Reply::text("bad range", 416);
        } else {
            size_t total = body.size();
            reply = Reply::bytes(body.substr(size_t(from)), "application/octet-stream");
            if (!record.range.empty()) {
                status = 206;
                reply.status = 206;
                reply.header("Content-Range",
                             "bytes " + std::to_string(from) + "-" + std::to_string(total - 1) + "/" + std::to_string(total));
            }
        }
    } else {
        reply = Reply::text("no piece", status);
    }
    record.status = status;
    pieceRequests_.push_back(record);
    l.unlock();
    responder->reply(std::move(reply));
}

void FrontCdn::install(Service& service) {
    auto cdn = std::make_shared<FrontCdn>(service);
    auto handler = [cdn](const Request& request, std::shared_ptr<Responder> responder) {
        cdn->handle(request, std::move(responder));
    };
    service.addHttpAsyncHandler(kConfPath, handler);
    service.addHttpAsyncHandler(kCdnPrefix, handler);
    service.onStop([cdn] { cdn->held_.clear(); });
    service.setFeatureState("frontcdn", cdn);
}

}  // namespace standin

STANDIN_FEATURE(frontcdn, standin::FrontCdn::install)
