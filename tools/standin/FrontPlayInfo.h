// Feature "frontplayinfo": the front client's own servers on the service's HTTP port.
//   "/p2pcoop/playinfo"                    play information: a default reply (one "flv" stream on
//                                          this service's CDN) or scripted replies, one per request
//   "/FrontEndConfServer/Conf", "/fakeconf.json"   the front configuration (JSON)
//   "/ZivuvI2RUziroriRud/RealTimeReport"   the monitor: real-time report bodies, split at their NUL
//                                          bytes into documents and parsed
//
//     auto info = service.feature<standin::FrontPlayInfo>("frontplayinfo");
//     info->scriptNext({.silent = true});            // the first request never gets an answer
//     info->waitForReports(2, 5000);
//
// Requests themselves are in Service::requestsTo(...). Every method may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/standin/Standin.h"

namespace standin {

class FrontPlayInfo {
public:
    static constexpr const char* kPlayInfoPath = "/p2pcoop/playinfo";
    static constexpr const char* kConfPath = "/FrontEndConfServer/Conf";
    static constexpr const char* kFakeConfPath = "/fakeconf.json";
    static constexpr const char* kReportPath = "/ZivuvI2RUziroriRud/RealTimeReport";

    struct Script {
        std::string body;      // the reply bytes (empty: the default reply)
        int status = 200;
        int delayMs = 0;
        bool silent = false;   // never answer (the connection is freed when the service stops)
    };
    struct Report {
        std::string body;                    // as received
        std::vector<std::string> documents;  // split at NUL bytes
        std::vector<Json::Value> parsed;     // each document as JSON (null when it is not JSON)
    };

    explicit FrontPlayInfo(Service& service);

    // One "flv" stream `sid` whose CDN URLs are "http://" + cdnHost + sid.
    static Json::Value samplePlayInfo(const std::string& cdnHost, const std::string& sid = "korvel-live");

    void setPlayInfo(const Json::Value& reply);
    void setPlayInfoRaw(std::string bytes);
    // Replies for the next play-information requests, in order, before the default applies again.
    void scriptNext(Script script);
    void setConf(const Json::Value& conf);
    void reset();

    std::vector<Report> reports() const;
    bool waitForReports(size_t count, int timeoutMs) const;

    static void install(Service& service);

private:
    void answerPlayInfo(std::shared_ptr<Responder> responder);

    Service& service_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::string playInfo_;
    std::deque<Script> script_;
    std::string conf_;
    std::vector<Report> reports_;
    std::vector<std::shared_ptr<Responder>> held_;  // silent requests (loop thread)
};

}  // namespace standin
