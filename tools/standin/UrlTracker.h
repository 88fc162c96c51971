// Feature "urltracker": the URL tracker new engine tasks ask for the content hash of a URL, on
// its own loopback port. A request is "POST /?opt=2" with the body <Acc url="..." keyurl="..."
// origin="..."/>; a known url is answered <Acc result="1" hash="<40 hex>" size="<n>" [cdn=".."]
// [orgcdn=".."]></Acc>, an unknown one <Acc result="0"></Acc>. It can stay silent (read, never
// answer) or send a scripted raw reply instead, for the engine's fallback.
//
//     auto tracker = service.feature<standin::UrlTracker>("urltracker");
//     tracker->setKnown("http://127.0.0.1:1/a.mp4", {hashHex, 67108864});
//
// Every method may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/standin/Standin.h"
#include "tools/standin/TcpConnections.h"

namespace standin {

class UrlTracker {
public:
    struct Answer {
        std::string hashHex;  // 40 hex digits
        int64_t size = 0;
        std::string cdn, orgcdn;  // left out when empty
    };
    struct Received {
        std::string url, keyUrl, origin;
        std::string raw;  // the whole request
    };

    explicit UrlTracker(Service& service);

    int port() const { return port_; }
    void setKnown(const std::string& url, Answer answer);
    void setSilent(bool silent);
    // Sent as it stands for every request while not empty.
    void setRawReply(std::string bytes);
    void reset();
    std::vector<Received> received() const;

    // The reply element for an answer (nullptr: the unknown answer), with its HTTP head.
    static std::string reply(const Answer* answer);

    static void install(Service& service);

private:
    struct Conn {
        bufferevent* bev = nullptr;
        std::string input;
    };
    void onRead(const std::shared_ptr<Conn>& conn);

    mutable std::mutex mutex_;
    std::map<std::string, Answer> known_;
    bool silent_ = false;
    std::string raw_;
    std::vector<Received> received_;
    int port_ = 0;
    TcpConnections<Conn> conns_;
};

}  // namespace standin
