// Feature "http10": a scriptable HTTP/1.0 server on its own loopback port for the front
// client's small-request client and transfer engine. Each path gets a script that can delay,
// split the head, send the body slowly, cut it short, gzip it, redirect, stay silent or hang up.
//
//     standin::Service service({.features = {"http10"}});
//     service.start();
//     auto http10 = service.feature<standin::Http10Server>("http10");
//     http10->route("/info.json", standin::Http10Server::Script::ok("{}"));
//     std::string url = http10->url("/info.json");
//
// Paths without a script get 404. Replies close the connection unless `keepOpen` is set.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/standin/Standin.h"
#include "tools/standin/TcpConnections.h"

namespace standin {

class Http10Server {
public:
    struct Script {
        int status = 200;
        std::string reason = "OK";
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        bool gzip = false;            // send the body as one gzip member with Content-Encoding: gzip
        bool sendLength = true;       // Content-Length of the bytes on the wire
        long long lengthOverride = -1;  // announce this Content-Length instead
        int delayMs = 0;              // before the first byte
        size_t headSplit = 0;         // send the head in pieces of this many bytes ...
        int headSplitDelayMs = 0;     // ... this far apart
        size_t bodyChunk = 0;         // send the body in pieces of this many bytes ...
        int bodyChunkDelayMs = 0;     // ... this far apart
        long long truncateAfter = -1; // hang up after this many body bytes
        bool silent = false;          // read the request and never answer
        bool hangUp = false;          // close right after the request, no reply
        bool keepOpen = false;        // keep the connection open after the reply
        std::string raw;              // when set, these bytes are the whole reply (head and body)

        static Script ok(std::string body);
        static Script reply(int code, std::string reason, std::string body = "");
        static Script redirect(std::string location, int code = 302);
    };

    struct Received {
        std::string method;
        std::string target;  // as sent, with the query
        std::string path;    // without the query
        std::string head;    // the whole request head
        std::string body;
    };

    explicit Http10Server(Service& service);

    int port() const { return port_; }
    std::string url(const std::string& path) const;  // "http://127.0.0.1:PORT" + path

    // Any thread. The script answers requests whose path (without query) equals `path`.
    void route(const std::string& path, Script script);
    void clearRoutes();
    std::vector<Received> received() const;
    size_t count(const std::string& path) const;

    // Internal: on the loop thread.
    static void install(Service& service);
    void accept(bufferevent* bev);
    void closeAll();

    struct Conn {
        bufferevent* bev = nullptr;
        std::string in;
        bool answered = false;
        bool closeWhenFlushed = false;
        // (bytes, delay before them) pieces of the reply
        std::vector<std::pair<std::string, int>> steps;
        size_t nextStep = 0;
        bool hangUpAfterSteps = false;
    };

private:
    void onRead(const std::shared_ptr<Conn>& conn);
    void onWrite(const std::shared_ptr<Conn>& conn);
    void answer(const std::shared_ptr<Conn>& conn);
    void sendSteps(const std::shared_ptr<Conn>& conn, size_t index);
    void finish(const std::shared_ptr<Conn>& conn);

    Service& service_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Script> routes_;
    std::vector<Received> received_;
    TcpConnections<Conn> conns_;  // loop thread only
};

}  // namespace standin
