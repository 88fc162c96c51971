// The stand-in service: local HTTP and TCP servers that play the roles of the outside
// services (web API, CDN, chat, trackers, ...) for tests and the demo. On 127.0.0.1 unless
// `Options::bindIp` names another address (an emulated network's host).
//
// Extending it — a feature lives in its own file and registers itself:
//
//     // tools/standin/Chat.cpp
//     #include "tools/standin/Standin.h"
//     namespace {
//     void installChat(standin::Service& service) {
//         auto server = std::make_shared<ChatServer>(service);
//         server->port = service.addTcpListener("chat", [server](bufferevent* bev) {
//             server->accept(bev);                      // runs on the service's loop thread
//         });
//         service.setFeatureState("chat", server);      // tests reach it: service.feature<ChatServer>("chat")
//     }
//     }
//     STANDIN_FEATURE(chat, installChat)
//
// Every feature linked into the program is installed by `Service::start()` (in name order)
// unless `Options::features` names a subset. The whole `standin` archive is linked, so a new
// feature file needs no other edit. Install functions run on the caller's thread before the
// loop starts; everything after that (handlers, accept callbacks, timers) runs on the
// service's own loop thread. Touch feature state from other threads through `runOnLoop` /
// `runOnLoopSync`, or guard it with a mutex.
//
// HTTP: `addHttpHandler(prefix, fn)` answers requests whose path starts with `prefix`
// (longest prefix wins). `fn` returns a `Reply` (optionally delayed), or, with
// `addHttpAsyncHandler`, gets a `Responder` to answer later or to stream a chunked reply
// (paced live streams), with a hook when the client goes away.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

struct event_base;
struct bufferevent;

namespace standin {

class Service;
class Api;
class Cdn;

// Case-sensitive keys; header names are stored lower-case.
using StringMap = std::map<std::string, std::string>;

// One received HTTP request, already decoded.
struct Request {
    std::string method;   // "GET", "POST", ...
    std::string uri;      // as sent, e.g. "/api/touch/search?q=a%20b"
    std::string path;     // percent-decoded, no query: "/api/touch/search"
    StringMap query;      // decoded query parameters (last one wins)
    StringMap headers;    // lower-case names
    std::string body;
    std::string peer;     // "IP:PORT" of the client

    std::string header(const std::string& name) const;  // any case; "" when absent
    // Fields of an application/x-www-form-urlencoded body (empty map for other bodies).
    StringMap form() const;
    // Query parameters and form fields together (form wins), as a server would read them.
    StringMap params() const;
    // The body parsed as JSON (null when it is not JSON).
    Json::Value json() const;
};

// A whole reply.
struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delayMs = 0;  // wait this long on the loop before answering (time-out tests)

    Reply& header(std::string name, std::string value);
    Reply withStatus(int status) &&;

    static Reply json(const Json::Value& value, int status = 200);
    static Reply text(std::string body, int status = 200, std::string contentType = "text/plain; charset=utf-8");
    static Reply bytes(std::string body, std::string contentType);
    // {"code": code, "message": message, "data": data} — the web API's envelope.
    static Reply envelope(int code, const std::string& message, const Json::Value& data = Json::Value(), int status = 200);
};

// A chunked reply being sent over time. Use only on the loop thread.
class Stream {
public:
    virtual ~Stream() = default;
    // Queues bytes; false once the client is gone (nothing is queued then).
    virtual bool write(const void* data, size_t size) = 0;
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    // Queues bytes and calls `flushed` on the loop once they have left for the socket.
    virtual bool write(const std::string& bytes, std::function<void()> flushed) = 0;
    virtual void end() = 0;    // the last chunk; the connection may be reused
    virtual void abort() = 0;  // drops the connection now (queued bytes may be lost)
    virtual bool isOpen() const = 0;
    virtual size_t pendingBytes() const = 0;  // queued, not yet taken by the socket
    virtual uint64_t bytesWritten() const = 0;  // body bytes queued so far
    // Called once when the stream closes for any reason other than end() (client went
    // away, abort(), service stopped).
    virtual void onClose(std::function<void()> fn) = 0;
};

// Answers one request later or as a stream. Copyable handle; use only on the loop thread.
class Responder {
public:
    virtual ~Responder() = default;
    virtual const Request& request() const = 0;
    virtual void reply(Reply reply) = 0;  // once; ignored after the client left
    // Starts a chunked reply with this status and headers; null when the client already left.
    virtual std::shared_ptr<Stream> startStream(int status, const std::vector<std::pair<std::string, std::string>>& headers) = 0;
    virtual bool isGone() const = 0;
};

using HttpHandler = std::function<Reply(const Request&)>;
using HttpAsyncHandler = std::function<void(const Request&, std::shared_ptr<Responder>)>;
// Owns the accepted connection (BEV_OPT_CLOSE_ON_FREE); free it with bufferevent_free.
using TcpAcceptHandler = std::function<void(bufferevent* connection)>;
// The UDP socket became readable; read it with recvfrom (it is non-blocking).
using UdpReadHandler = std::function<void(int fd)>;

using InstallFn = std::function<void(Service&)>;

class LoopTimer {
public:
    virtual ~LoopTimer() = default;
    virtual void cancel() = 0;  // on the loop thread; harmless after it fired
};

// Registers a feature under a name (done by STANDIN_FEATURE at static-initialisation time).
bool registerFeature(const std::string& name, InstallFn install);
std::vector<std::string> registeredFeatures();

#define STANDIN_FEATURE(name, installFn) \
    static const bool standinFeatureRegistered_##name = ::standin::registerFeature(#name, installFn);

class Service {
public:
    struct Options {
        int httpPort = 0;  // 0: a free port
        // Fixture root (api/, ...). Default: $KORVEL_STANDIN_FIXTURES, else the source tree's
        // tools/standin/fixtures, else an install's <prefix>/share/korvel/standin/fixtures.
        std::string fixtureDir;
        // Where generated media (the test clip) is cached. Default: $KORVEL_STANDIN_CACHE,
        // else $KORVEL_BINARY_DIR/standin-cache, else /tmp/korvel-standin-<uid>.
        std::string cacheDir;
        std::vector<std::string> features;  // empty: every registered feature
        StringMap flags;                    // free-form switches for features ("cdn.clipSeconds" = "4", ...)
        // Every listener binds this IPv4 address; "0.0.0.0" binds all (URLs then name 127.0.0.1).
        std::string bindIp = "127.0.0.1";
    };

    Service();
    explicit Service(Options options);
    ~Service();  // stops
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Installs the features, binds the bind address and starts the loop thread. False (and a
    // reason in lastError()) when the address is no IPv4 literal or a port cannot be bound.
    bool start();
    // Runs the onStop hooks on the loop, joins it, then frees connections and feature state.
    // Call from any thread but the loop's own.
    void stop();
    bool isRunning() const;
    const std::string& lastError() const { return lastError_; }

    const Options& options() const { return options_; }
    std::string flag(const std::string& name, const std::string& fallback = "") const;
    std::string fixturePath(const std::string& relative) const;  // fixtureDir + "/" + relative
    const std::string& cacheDir() const { return options_.cacheDir; }

    int httpPort() const { return httpPort_; }
    const std::string& bindIp() const { return options_.bindIp; }
    // The address URLs and answers name: the bind address, or 127.0.0.1 when bound to all.
    std::string host() const;
    std::string baseUrl() const;  // "http://HOST:PORT/" (with the slash)
    // Port of a named listener ("http" is the HTTP port); 0 when unknown.
    int port(const std::string& name) const;
    StringMap ports() const;                 // name -> port, as printed by the executable
    // {"http":PORT,...} on one line; with another bind address also "bind":"IP".
    std::string portsJson() const;

    // --- for features (during install or on the loop thread) ---
    void addHttpHandler(const std::string& pathPrefix, HttpHandler handler);
    void addHttpAsyncHandler(const std::string& pathPrefix, HttpAsyncHandler handler);
    // Listens on the bind address (port 0 unless flag "<name>.port" is set); returns the port or 0.
    int addTcpListener(const std::string& name, TcpAcceptHandler onAccept);
    int addUdpSocket(const std::string& name, UdpReadHandler onReadable);
    // Lists a port a feature bound itself under `name` (in ports() and the port line).
    void notePort(const std::string& name, int port);
    event_base* base() const { return base_; }
    // Runs fn on the loop after ms (once). Keep the handle only to cancel it (on the loop).
    std::shared_ptr<LoopTimer> callLater(int ms, std::function<void()> fn);
    // Hook run on the loop thread just before the loop stops (close connections here).
    void onStop(std::function<void()> fn);

    void setFeatureState(const std::string& name, std::shared_ptr<void> state);
    template <class T> std::shared_ptr<T> feature(const std::string& name) const {
        return std::static_pointer_cast<T>(featureState(name));
    }

    // --- from any thread ---
    void runOnLoop(std::function<void()> fn);
    void runOnLoopSync(const std::function<void()>& fn);  // direct when already on the loop
    bool isLoopThread() const;

    // Every HTTP request received (the last 1000), oldest first.
    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string& path) const;  // exact path, with or without leading "/"
    void clearRequests();

    // The built-in features; aborts when the feature was not installed.
    Api& api();
    Cdn& cdn();

    struct Impl;  // internal

private:
    std::shared_ptr<void> featureState(const std::string& name) const;

    Options options_;
    std::string lastError_;
    event_base* base_ = nullptr;
    int httpPort_ = 0;
    std::unique_ptr<Impl> impl_;
};

}  // namespace standin
