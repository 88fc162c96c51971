#include "tools/standin/FrontPlayInfo.h"

#include <json/reader.h>
#include <json/writer.h>

#include <chrono>

namespace standin {
namespace {

std::string compact(const Json::Value& v) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

Json::Value parseJson(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &v, &errors)) return Json::Value();
    return v;
}

Json::Value defaultConf() {
    Json::Value conf(Json::objectValue);
    conf["cdn_ration"] = "0.05";
    conf["protect_w"] = "16";
    return conf;
}

}  // namespace

FrontPlayInfo::FrontPlayInfo(Service& service) : service_(service), conf_(compact(defaultConf())) {}

Json::Value FrontPlayInfo::samplePlayInfo(const std::string& cdnHost, const std::string& sid) {
    Json::Value reply(Json::objectValue);
    reply["error_code"] = 0;
    reply["serverTime"] = Json::UInt(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    reply["rtmpurl"] = "rtmp://" + cdnHost + sid;
    reply["parameters"] = Json::Value(Json::objectValue);
    Json::Value stream(Json::objectValue);
    stream["sid"] = sid;
    stream["ssrc"] = sid + "-src";
    stream["cdnString"] = "http://";
    stream["streamType"] = "flv";
    reply["streamList"].append(stream);
    Json::Value cdn(Json::objectValue);
    cdn["key"] = cdnHost;
    cdn["value"] = 1;
    reply["cdnList"].append(cdn);
    return reply;
}

void FrontPlayInfo::setPlayInfo(const Json::Value& reply) { setPlayInfoRaw(compact(reply)); }

void FrontPlayInfo::setPlayInfoRaw(std::string bytes) {
    std::lock_guard<std::mutex> g(mutex_);
    playInfo_ = std::move(bytes);
}

void FrontPlayInfo::scriptNext(Script script) {
    std::lock_guard<std::mutex> g(mutex_);
    script_.push_back(std::move(script));
}

void FrontPlayInfo::setConf(const Json::Value& conf) {
    std::lock_guard<std::mutex> g(mutex_);
    conf_ = compact(conf);
}

void FrontPlayInfo::reset() {
    std::lock_guard<std::mutex> g(mutex_);
    playInfo_.clear();
    script_.clear();
    conf_ = compact(defaultConf());
    reports_.clear();
}

std::vector<FrontPlayInfo::Report> FrontPlayInfo::reports() const {
    std::lock_guard<std::mutex> g(mutex_);
    return reports_;
}

bool FrontPlayInfo::waitForReports(size_t count, int timeoutMs) const {
    std::unique_lock<std::mutex> l(mutex_);
    return arrived_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return reports_.size() >= count; });
}

void FrontPlayInfo::answerPlayInfo(std::shared_ptr<Responder> responder) {
    Script s;
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!script_.empty()) {
            s = std::move(script_.front());
            script_.pop_front();
        }
        if (s.body.empty()) s.body = playInfo_;
    }
    // The default needs the HTTP port, which is known only once the service runs.
    if (s.body.empty()) s.body = compact(samplePlayInfo(service_.host() + ":" + std::to_string(service_.httpPort()) + "/live/"));
    if (s.silent) {
        held_.push_back(std::move(responder));
        return;
    }
    Reply reply = Reply::bytes(s.body, "application/json");
    reply.status = s.status;
    if (s.delayMs <= 0) {
        responder->reply(std::move(reply));
        return;
    }
    service_.callLater(s.delayMs, [responder, reply]() mutable { responder->reply(std::move(reply)); });
}

void FrontPlayInfo::install(Service& service) {
    auto info = std::make_shared<FrontPlayInfo>(service);
    service.addHttpAsyncHandler(kPlayInfoPath, [info](const Request&, std::shared_ptr<Responder> responder) {
        info->answerPlayInfo(std::move(responder));
    });
    auto conf = [info](const Request&) {
        std::lock_guard<std::mutex> g(info->mutex_);
        return Reply::bytes(info->conf_, "application/json");
    };
    service.addHttpHandler(kConfPath, conf);
    service.addHttpHandler(kFakeConfPath, conf);
    service.addHttpHandler(kReportPath, [info](const Request& request) {
        Report r;
        r.body = request.body;
        size_t pos = 0;
        while (pos <= r.body.size()) {
            size_t end = r.body.find('\0', pos);
            if (end == std::string::npos) end = r.body.size();
            r.documents.push_back(r.body.substr(pos, end - pos));
            r.parsed.push_back(parseJson(r.documents.back()));
            pos = end + 1;
        }
        {
            std::lock_guard<std::mutex> g(info->mutex_);
            info->reports_.push_back(std::move(r));
        }
        info->arrived_.notify_all();
        return Reply::text("ok");
    });
    service.onStop([info] { info->held_.clear(); });
    service.setFeatureState("frontplayinfo", info);
}

}  // namespace standin

STANDIN_FEATURE(frontplayinfo, standin::FrontPlayInfo::install)
