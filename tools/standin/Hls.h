// Feature "hls": live HLS cut from the same test clip as the live FLV. For any stream name,
// /hls/<name>.m3u8 is a sliding playlist of the newest segments and /hls/<name>/<seq>.ts
// the MPEG-TS segments (cut at key frames, looped with continuous timestamps). Each stream's
// clock starts on its first request, already a few segments in, and runs in real time: a
// segment is listed once its end time has passed. Pausing a stream stops its clock, so the
// playlist stops growing until it resumes. Controls work from any thread.
//
// Flags: "cdn.clipSeconds" (4, shared with the FLV feature), "hls.segmentMs" (1000),
// "hls.window" (segments listed, 4).
//
// On demand ("hlsvod.segments", 6): the first N segments of the clip as a finished programme.
// /hlsvod/<name>.m3u8 is the VOD playlist (segment URIs "<name>/<i>.ts"), /hlsvod/<name>/<i>.ts
// the segments, /hlsvod/<name>.ts all segments in one file, /hlsvod/<name>.offsets.m3u8 the
// playlist with "#nxstart=" / "#nxend=" lines (each segment's byte range in that file) and
// /hlsvod/<name>.byterange.m3u8 the same ranges as EXT-X-BYTERANGE over the one file. Every
// segment and the one file answer byte ranges.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/standin/FlvTag.h"
#include "tools/standin/Standin.h"

namespace standin {

class Hls {
public:
    explicit Hls(Service& service);

    // Reads (or makes) the clip and plans the segments; false with lastError() on failure.
    bool prepare();
    std::string lastError() const;
    std::string playlistUrl(const std::string& name) const;  // http://127.0.0.1:PORT/hls/<name>.m3u8

    void pause(const std::string& name);
    void resume(const std::string& name);
    void setMissing(const std::string& name, bool missing);  // 404 for playlist and segments
    void reset();

    // Sequence number of the newest listed segment (-1 before the stream's first request).
    int64_t latestSequence(const std::string& name) const;
    int playlistRequests(const std::string& name) const;
    int segmentRequests(const std::string& name) const;

    // The playlist of stream name at a clock position (no I/O; exposed for tests).
    std::string playlistAt(int64_t clockMs, const std::string& name) const;
    // One segment as MPEG-TS bytes; "" with error when it cannot be made.
    std::string segment(int64_t sequence, std::string& error) const;

    Reply handle(const Request& request);
    Reply handleVod(const Request& request);

    // The on-demand programme: its segments (made once) and playlists.
    struct Vod {
        std::vector<std::string> segments;
        std::vector<double> seconds;
        std::string joined;  // every segment, in order
    };
    // Null with error when the clip cannot be cut.
    std::shared_ptr<const Vod> vod(std::string& error);
    std::string vodPlaylist(const std::string& name, const Vod& vod, bool offsets, bool byteRange) const;
    int vodRequests(const std::string& path) const;

private:
    struct Piece {
        size_t begin = 0, end = 0;  // media tag range
        uint32_t startMs = 0, endMs = 0;
    };
    struct Stream {
        bool started = false;
        bool paused = false;
        bool missing = false;
        int64_t clockMs = 0;     // stream time at sinceMs
        int64_t sinceMs = 0;     // wall time the clock last moved from
        int playlistRequests = 0;
        int segmentRequests = 0;
    };

    int64_t clockOf(Stream& stream, int64_t nowMs) const;
    int64_t segmentEndMs(int64_t sequence) const;
    int64_t segmentStartMs(int64_t sequence) const;
    int64_t lastCompleteSequence(int64_t clockMs) const;

    Service& service_;
    mutable std::mutex mutex_;
    bool prepared_ = false;
    std::string error_;
    std::vector<flv::Tag> headerTags_, mediaTags_;
    std::string avcConfig_, aacConfig_;
    int width_ = 320, height_ = 240;
    std::vector<Piece> pieces_;
    uint32_t loopMs_ = 0;
    int segmentMs_ = 1000;
    int window_ = 4;
    std::map<std::string, Stream> streams_;
    std::shared_ptr<const Vod> vod_;
    std::map<std::string, int> vodRequests_;
};

}  // namespace standin
