// Feature "livecdn": the P2P vendor's live CDN and its redirect service for the core engine's
// HTTP agent, on two loopback ports (two "hosts"). One channel's stream is cut from the test
// clip into 8084-byte pieces whose index runs over a window [start, max]; requests are answered
// the way the agent asks.
//
// The window is live by default: it starts at 1000..4199 and both ends advance at the clip's own
// byte rate, over the clip looped with continuing timestamps (piece i is bytes i * 8084 ... of
// that endless stream), so a channel sees new pieces appear as from a real live CDN. A fixed
// window (flag "livecdn.window" = "fixed", or any setWindow call) serves the clip as it is,
// piece i = the clip's piece i modulo its piece count, the last one zero-padded.
//
//
//   /live/hash/<B64>?nxcdn_pt=N          redirect: 302 to the second host (or 200, or a Location set by the test)
//   ...?enc=base64&gethead=true          stream header, with the tt/oft/idx/max/hl headers
//   ...?enc=base64&getkeyframe=true      "Code: 0", "KeyFrame: <first piece at or after the asked one holding a key frame>"
//   ...?enc=base64 + Range a-b           n records of 8084 bytes + 40 upper-case hex digits of their SHA-1
//   ...?enc=base64 + Range 0-1           the probe: two bytes and the window headers
//
// Connections are HTTP/1.1 keep-alive. Tests queue faults per request kind (status with or without
// window headers, silence, hang-up, truncated, slow or split replies, no Content-Length, a bad
// SHA-1) and read back every request with the port and connection it came on.
//
//     standin::Service service({.features = {"livecdn"}});
//     service.start();
//     auto cdn = service.feature<standin::LiveCdn>("livecdn");
//     std::string redirectUrl = "http://127.0.0.1:" + std::to_string(cdn->port()) + "/live/hash/" + b64;
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/standin/Standin.h"
#include "tools/standin/TcpConnections.h"

namespace standin {

class LiveCdn {
public:
    static constexpr int kPieceSize = 8084;
    static constexpr int kRecordSize = kPieceSize + 40;

    enum class Kind { Redirect, Head, KeyFrame, Range, Probe, Other };
    enum class RedirectMode { ToSecondHost, NoRedirect, Location };

    struct Fault {
        int status = 0;              // answer with this status instead (no body)
        bool windowHeaders = true;   // ... still carrying tt/oft/idx/max
        bool silent = false;         // read the request, never answer
        bool hangUp = false;         // close without answering
        long long truncateAfter = -1;  // close after this many body bytes
        size_t bodyChunk = 0;        // send the body in pieces of this size ...
        int bodyChunkDelayMs = 0;    // ... this far apart
        size_t headSplit = 0;        // send the head in two writes, split here ...
        int headSplitDelayMs = 0;    // ... this far apart
        bool noLength = false;       // no Content-Length; close after the body
        int badShaRecord = -1;       // this record's hex digits are wrong
        bool noCode = false;         // key-frame answer without "Code: 0"
        int delayMs = 0;             // before the first byte
    };

    struct Received {
        int port = 0;        // the host it came to
        int connection = 0;  // connection number on the stand-in, from 1
        Kind kind = Kind::Other;
        std::string target;  // as sent
        std::string path;
        std::string query;
        std::string range;  // the Range value, "" when none
        std::string head;   // the whole request head
        int pt = -1;        // nxcdn_pt of a redirect request
    };

    explicit LiveCdn(Service& service);

    int port() const { return port_; }              // redirect service and first CDN host
    int secondPort() const { return secondPort_; }  // where redirects point
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Any thread. setWindow fixes the window (the fixed form of the stream); setLive restarts
    // the advancing window at [start, max] from now.
    void setWindow(int32_t start, int32_t max, int64_t tt);
    void setLive(int32_t start, int32_t max, int64_t tt);
    bool live() const;
    // The window as served right now.
    void window(int32_t& start, int32_t& max, int64_t& tt) const;
    // Pieces the live window advances by per second (the clip's byte rate / 8084).
    double piecesPerSecond() const;
    // A live window advancing at `bytesPerSecond` instead of the clip's rate (benches); restarts
    // the window from where it stands now.
    void setLiveRate(double bytesPerSecond);
    // One loop of the live stream: its bytes and its length in ms.
    uint64_t loopBytes() const { return stream_.size(); }
    uint32_t loopMs() const { return loopMs_; }
    void setRedirect(RedirectMode mode, const std::string& location = "");
    // The next `times` requests of this kind get the fault.
    void pushFault(Kind kind, const Fault& fault, int times = 1);
    void clearFaults();
    std::vector<Received> received() const;
    size_t count(Kind kind) const;
    uint64_t bytesServed() const;
    int connections() const;

    // The stream as served.
    const std::string& header() const { return header_; }
    std::string piece(int64_t index) const;
    std::string record(int64_t index) const;
    // First piece at or after `index` (within the window) that holds a key-frame tag starting at
    // least 12 bytes before its end; -1 when none.
    int64_t keyFrameFrom(int64_t index) const;

    static void install(Service& service);
    struct Conn {
        bufferevent* bev = nullptr;
        int port = 0;
        int number = 0;
        std::string in;
        bool busy = false;    // a reply is being sent
        bool silent = false;  // never answers again
        std::vector<std::pair<std::string, int>> steps;  // bytes, delay before them
        size_t nextStep = 0;
        bool closeAfter = false;
    };

private:
    void load();
    void accept(bufferevent* bev, int port);
    void onRead(const std::shared_ptr<Conn>& conn);
    void onWrite(const std::shared_ptr<Conn>& conn);
    void process(const std::shared_ptr<Conn>& conn);
    void answer(const std::shared_ptr<Conn>& conn, const std::string& head);
    void sendSteps(const std::shared_ptr<Conn>& conn);
    void finish(const std::shared_ptr<Conn>& conn);
    void closeAll();
    std::string windowHeaders() const;  // mutex_ held
    void currentLocked(int32_t& start, int32_t& max) const;
    std::string livePiece(int64_t index) const;
    int64_t liveKeyFrameFrom(int64_t index, int32_t max) const;

    Service& service_;
    int port_ = 0;
    int secondPort_ = 0;
    std::string error_;
    std::string header_;
    std::string stream_;
    std::vector<uint32_t> keyFrames_;
    std::vector<uint32_t> tagOffsets_;  // each media tag's offset in stream_
    std::vector<uint32_t> tagTimes_;    // and its timestamp
    uint32_t loopMs_ = 0;
    double piecesPerSecond_ = 0;
    double rateOverride_ = 0;  // bytes per second set by setLiveRate (0: the clip's own)

    mutable std::mutex mutex_;
    int32_t start_ = 1000;
    int32_t max_ = 1000 + 3199;
    int64_t tt_ = 123456;
    bool live_ = true;
    int64_t liveSinceMs_ = 0;  // steady clock when the live window stood at [start_, max_]
    RedirectMode redirectMode_ = RedirectMode::ToSecondHost;
    std::string location_;
    std::map<Kind, std::deque<Fault>> faults_;
    std::vector<Received> received_;
    uint64_t served_ = 0;
    int connectionCount_ = 0;

    TcpConnections<Conn> conns_;  // loop thread only
};

}  // namespace standin
