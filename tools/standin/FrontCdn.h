// Feature "frontcdn": the FLV configuration server and the CDN hosts of the front client's FLV
// live source, on the service's HTTP port.
//   "/flvconf"                         the FLV configuration (JSON), scripted status or silence
//   "/flvcdn<tag>/<sid>/flv.head"      the head: newest id, id list, the 13-byte FLV header
//   "/flvcdn<tag>/<sid>/<hex>.data"    piece <hex>: a 4-byte big-endian content length, then one
//                                      second of FLV tags (script tag and sequence headers first);
//                                      Range "N-" gives 206 with the bytes from N
// Each <tag> ("", "b", ...) is one CDN host of the play information (hostKey(tag)). Pieces are
// cut from the stand-in's test clip, looped with continuous timestamps; the live edge advances
// one piece every `pieceMs` (0: never) from `firstId + backlog - 1`.
//
//     auto cdn = service.feature<standin::FrontCdn>("frontcdn");
//     cdn->setLive({.firstId = 0x2000, .backlog = 40, .pieceMs = 0});
//     cdn->failPiece(0x2003, 404);          // the next request of that piece gets 404
//     Json::Value info = FrontPlayInfo::samplePlayInfo(cdn->hostKey(), "korvel-live");
//
// Every method may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/standin/FlvTag.h"
#include "tools/standin/Standin.h"

namespace standin {

class FrontCdn {
public:
    static constexpr const char* kConfPath = "/flvconf";
    static constexpr const char* kCdnPrefix = "/flvcdn";

    struct Live {
        uint32_t firstId = 0x2000;  // the oldest piece the CDN has
        int backlog = 40;           // pieces there at the start
        int pieceMs = 1000;         // one more piece this often (0: never)
    };
    struct PieceRequest {
        std::string host;   // the tag
        uint32_t id = 0;
        std::string range;  // the Range header as sent ("" without)
        int status = 0;     // what was answered (0: nothing)
    };
    struct ConfScript {
        std::string body;   // empty: the configuration set with setConf
        int status = 200;
        bool silent = false;
    };

    explicit FrontCdn(Service& service);

    // Reads the clip (made on first use); false with lastError() when that fails.
    bool prepare();
    std::string lastError() const;

    // "127.0.0.1:PORT/flvcdn<tag>/": a CDN host for the play information (prefix "http://").
    std::string hostKey(const std::string& tag = "") const;
    std::string confUrl() const;

    void setLive(Live live);  // restarts the live clock
    uint32_t newestId() const;
    // The piece as served: empty outside firstId .. newest-at-any-time.
    std::string piece(uint32_t id) const;
    // Its tags in order (script tag, sequence headers, then one second of media).
    std::vector<flv::Tag> pieceTags(uint32_t id) const;
    std::string flvHeader() const;  // the 9-byte file header and the first previous-tag size
    // The head reply of this moment (or the raw override).
    std::string headReply() const;

    // --- configuration ---
    void setConf(const Json::Value& conf);
    void scriptConf(ConfScript script);  // for the next request only
    std::vector<std::string> confKeys() const;  // the "key" of every configuration request

    // --- faults ---
    void failPiece(uint32_t id, int status, int times = 1);
    // The next `times` requests of the piece get only its first `bytes` bytes (an honest
    // Content-Length for a short piece).
    void truncatePiece(uint32_t id, size_t bytes, int times = 1);
    void setHostDown(const std::string& tag, bool down);    // 404 for everything
    void setHostSilent(const std::string& tag, bool silent);  // never answers
    void setHeadRaw(std::string bytes);                     // every head reply; empty: back to normal
    void setHeadIds(std::vector<uint32_t> ids);             // the id list of the head; empty: default
    void reset();

    // --- observations ---
    std::vector<PieceRequest> pieceRequests() const;
    std::vector<std::string> headRequests() const;  // tags, in order
    size_t pieceRequestCount(uint32_t id) const;

    static void install(Service& service);
    void handle(const Request& request, std::shared_ptr<Responder> responder);

private:
    int64_t elapsedMs() const;
    std::string pieceLocked(uint32_t id) const;
    std::vector<flv::Tag> pieceTagsLocked(uint32_t id) const;
    uint32_t newestLocked() const;

    Service& service_;
    mutable std::mutex mutex_;
    bool prepared_ = false;
    std::string error_;
    std::vector<flv::Tag> headerTags_;
    std::vector<flv::Tag> mediaTags_;
    uint32_t loopMs_ = 0;
    bool hasAudio_ = true, hasVideo_ = true;

    Live live_;
    std::chrono::steady_clock::time_point liveStart_;
    std::string conf_;
    std::vector<ConfScript> confScripts_;
    std::vector<std::string> confKeys_;
    std::map<uint32_t, std::vector<int>> failures_;  // id -> statuses still to give
    std::map<uint32_t, std::pair<size_t, int>> truncations_;
    std::set<std::string> down_, silent_;
    std::string headRaw_;
    std::vector<uint32_t> headIds_;
    std::vector<PieceRequest> pieceRequests_;
    std::vector<std::string> headRequests_;
    std::vector<std::shared_ptr<Responder>> held_;  // loop thread
};

}  // namespace standin
