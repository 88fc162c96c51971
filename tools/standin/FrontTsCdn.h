// Feature "frontts": the own CDN of the front client's TS live source, on the service's HTTP port.
//   "/tscdn<tag>/<sid>/playlist3.m3u8"   the playlist: standard tags, the stream's extension tags
//                                        (pieces per segment, windows), and per segment its byte
//                                        size, the MD5 of its first 4096 bytes, its name line and
//                                        its absolute line; plain or scrambled
//   "/tscdn<tag>/<sid>/<seq>.ts"         the segment (the "hls" feature's MPEG-TS cut of the test
//                                        clip); Range "a-b" or "a-" gives 206
// Each <tag> ("", "b", ...) is one CDN host of the play information (hostKey(tag)). The live edge
// advances one segment every `segmentMs` (0: never). Faults: a host whose playlist stops moving,
// a failing host, a segment whose listed hash is wrong.
//
//     auto ts = service.feature<standin::FrontTsCdn>("frontts");
//     ts->setLive({.firstSequence = 200, .backlog = 4, .segmentMs = 0});
//     Json::Value info = FrontPlayInfo::samplePlayInfo(ts->hostKey(), "live");
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/standin/Standin.h"
#include "tools/standin/TsSegments.h"

namespace standin {

class FrontTsCdn {
public:
    static constexpr const char* kPrefix = "/tscdn";

    struct Live {
        int64_t firstSequence = 200;  // the oldest segment
        int backlog = 4;              // segments there at the start
        int segmentMs = 1000;         // one more segment this often (0: never)
        int window = 4;               // segments listed
        int piecesPerSegment = 5;
        int targetDuration = 1;
        int sourceWindow = 2;
        int ownWindow = 3;
    };
    struct Seen {
        std::string host;   // the tag
        std::string file;   // "playlist3.m3u8" or "<seq>.ts"
        std::string range;  // as sent
        int status = 0;
    };

    explicit FrontTsCdn(Service& service);

    std::string hostKey(const std::string& tag = "") const;  // "127.0.0.1:PORT/tscdn<tag>/"
    void setLive(Live live);  // restarts the live clock
    int64_t newestSequence() const;
    // The segment's bytes ("" when it cannot be made).
    std::string segment(int64_t sequence) const;
    // The playlist as a host would serve it now, plain.
    std::string playlist(const std::string& tag, const std::string& sid) const;

    void setScrambled(bool scrambled);
    void setHostDown(const std::string& tag, bool down);      // 404 for everything
    void setHostStuck(const std::string& tag, bool stuck);    // its playlist stops moving now
    void setBadHash(int64_t sequence);                        // its listed hash is wrong
    void reset();

    std::vector<Seen> requests() const;
    size_t segmentRequests(const std::string& tag) const;
    size_t wholeSegmentRequests() const;  // segment requests without a range or from byte 0 to the end

    static std::string scramble(const std::string& plain);
    Reply handle(const standin::Request& request);

private:
    int64_t newestLocked() const;
    std::string playlistLocked(const std::string& tag, const std::string& sid, int64_t newest) const;
    std::string segmentLocked(int64_t sequence) const;

    Service& service_;
    mutable TsSegmentCache segments_;  // under mutex_
    mutable std::mutex mutex_;
    Live live_;
    std::chrono::steady_clock::time_point start_;
    bool scrambled_ = false;
    std::set<std::string> down_;
    std::map<std::string, int64_t> stuck_;  // tag -> frozen newest sequence
    std::set<int64_t> badHash_;
    std::vector<Seen> requests_;
};

}  // namespace standin
