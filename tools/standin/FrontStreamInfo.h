// Feature "frontstreaminfo": outside HLS streams for the front client's external playlist type,
// on the service's HTTP port.
//   "/xinfo/<mode>/<name>"        the stream-information answer, by mode:
//       media           the media playlist itself (absolute segment lines into "/xlive/<name>/")
//       master          a master playlist naming "http://localhost:<port>/xlive/<name>/index.m3u8"
//       redirect        HTTP 302 to "/xlive/<name>/index.m3u8"
//       streamredirect  "#EXT-X-STREAM-REDIRECT" and a line that 302s ("/xhop/<name>") there
//     every body carries the header lines a client must send ("#EXT-HEADER:X-Korvel-Pass: <pass>"
//     and a Referer); scrambled on request
//   "/xlive/<name>/index.m3u8"    the media playlist (relative "<seq>.ts" lines, same header lines)
//   "/xlive/<name>/<seq>.ts"      the segment (the "hls" feature's cut of the clip); 403 without the
//                                 pass header
// The live edge advances one segment every `segmentMs` (0: never); `endList` ends the playlist.
// Faults: hostile header lines in the answers (a CR inside a line, a name with a blank, no colon),
// failing segments.
//
//     auto xs = service.feature<standin::FrontStreamInfo>("frontstreaminfo");
//     std::string url = xs->infoUrl("m3u8://", "master", "live");   // m3u8://127.0.0.1:PORT/xinfo/master/live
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

class FrontStreamInfo {
public:
    static constexpr const char* kPassHeader = "X-Korvel-Pass";
    static constexpr const char* kPass = "let-me-in";
    static constexpr const char* kReferer = "http://korvel.test/room";

    struct Live {
        int64_t firstSequence = 100;
        int backlog = 4;        // segments there at the start
        int segmentMs = 0;      // one more this often (0: never)
        int window = 6;         // segments listed
        int targetDuration = 1;
        bool endList = false;
    };
    struct Seen {
        std::string path;
        std::map<std::string, std::string> headers;  // lower-case names
        int status = 0;
    };

    explicit FrontStreamInfo(Service& service);

    // "<scheme>127.0.0.1:PORT/xinfo/<mode>/<name>"; the scheme is "m3u8://", "http://", ...
    std::string infoUrl(const std::string& scheme, const std::string& mode, const std::string& name) const;
    std::string playlistUrl(const std::string& name) const;  // http://127.0.0.1:PORT/xlive/<name>/index.m3u8
    void setLive(Live live);  // restarts the live clock
    std::string segment(int64_t sequence) const;
    std::string playlist(const std::string& name) const;
    void setScrambled(bool scrambled);
    void setHostileHeaders(bool hostile);
    void setFailSegments(bool fail);  // 500 for every segment
    void reset();

    std::vector<Seen> requests() const;
    std::vector<Seen> segmentRequests() const;  // answered or not

    Reply handle(const Request& request);

private:
    int64_t newestLocked() const;
    std::string headerTagsLocked() const;
    std::string playlistLocked(const std::string& name, bool absolute) const;
    std::string segmentLocked(int64_t sequence) const;
    std::string base() const;

    Service& service_;
    mutable TsSegmentCache segments_;  // under mutex_
    mutable std::mutex mutex_;
    Live live_;
    std::chrono::steady_clock::time_point start_;
    bool scrambled_ = false;
    bool hostile_ = false;
    bool failSegments_ = false;
    std::vector<Seen> requests_;
};

}  // namespace standin
