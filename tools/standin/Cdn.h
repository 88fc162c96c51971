// Feature "cdn": live HTTP-FLV at /live/<name>.flv. Every viewer gets the FLV header,
// onMetaData and the sequence headers, then the test clip's tags paced by their timestamps
// in real time, looped with continuous timestamps. Any stream name is live unless marked
// missing. Controls work from any thread and act on the named stream's viewers.
//
// Flags: "cdn.clipSeconds" (4), "cdn.leadMs" (how far ahead of real time tags are sent, 300).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/standin/FlvTag.h"
#include "tools/standin/Standin.h"

struct event;

namespace standin {

class Cdn {
public:
    explicit Cdn(Service& service);
    ~Cdn();

    // Makes (or finds in the cache) the clip and reads it; false with lastError() when it fails.
    // Called on the first request otherwise.
    bool prepare();
    std::string lastError() const;
    std::string liveUrl(const std::string& name) const;  // http://127.0.0.1:PORT/live/<name>.flv

    void pause(const std::string& name);   // stops sending; the stream's clock stops too
    void resume(const std::string& name);
    // Viewers (current and later) get at most this many body bytes, then the connection closes.
    // 0 removes the limit.
    void truncateAfter(const std::string& name, uint64_t bytes);
    void drop(const std::string& name);  // closes the current viewers' connections
    void setMissing(const std::string& name, bool missing);  // 404 for new viewers
    void reset();                                            // clears every control above

    int viewerCount(const std::string& name) const;
    int totalViewers(const std::string& name) const;  // connections ever served
    uint64_t bytesSent(const std::string& name) const;

    // The clip as served (after prepare()).
    const std::vector<flv::Tag>& headerTags() const { return headerTags_; }
    const std::vector<flv::Tag>& mediaTags() const { return mediaTags_; }
    uint32_t loopDurationMs() const { return loopMs_; }

    void handle(const Request& request, std::shared_ptr<Responder> responder);
    void shutdown();  // on the loop, as the service stops: no more pacing

private:
    struct Controls {
        bool paused = false;
        bool missing = false;
        uint64_t truncateAt = 0;
        int viewers = 0;
        int total = 0;
        uint64_t bytes = 0;
    };
    struct Viewer;

    void tick();
    void pump(Viewer& viewer, const Controls& controls, int64_t elapsedMs);
    bool send(Viewer& viewer, const std::string& bytes, uint64_t truncateAt);
    void removeClosed();

    Service& service_;
    mutable std::mutex mutex_;
    std::map<std::string, Controls> controls_;
    std::string error_;
    bool prepared_ = false;
    bool hasAudio_ = true, hasVideo_ = true;
    std::vector<flv::Tag> headerTags_;
    std::vector<flv::Tag> mediaTags_;
    uint32_t loopMs_ = 0;
    int leadMs_ = 300;
    std::vector<std::shared_ptr<Viewer>> viewers_;  // loop thread only
    event* ticker_ = nullptr;
    int64_t lastTickMs_ = 0;
};

}  // namespace standin
