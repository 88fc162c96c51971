// Feature "stats": the statistics servers on their own loopback port. It takes HTTP/1.1
// requests (Content-Length bodies, keep-alive), records each with the connection it came on and
// answers with the next scripted reply, else the default one ({"ok":true} with 200 OK).
// The bodies are kept as received; tests decode them with the engine's own cipher functions.
//
//     auto sink = service.feature<standin::StatsSink>("stats");
//     sink->scriptNext(standin::StatsSink::Reply::NotOk);
//     sink->waitForRequests(3, 5000);
//
// Every method may be called from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/standin/Standin.h"
#include "tools/standin/TcpConnections.h"

namespace standin {

class StatsSink {
public:
    enum class Reply {
        Ok,       // 200 OK, {"ok":true}
        NotOk,    // 200 OK, {"ok":false}
        OneByte,  // a single byte, connection kept
        Silent,   // nothing, connection kept
        Close,    // close without answering
    };
    struct Received {
        int connection = 0;  // 1 for the first connection accepted
        std::string method;
        std::string target;
        StringMap headers;  // lower-case names
        std::string head;   // the request head as sent
        std::string body;
    };

    explicit StatsSink(Service& service);

    int port() const { return port_; }
    void setDefault(Reply reply);
    // Replies for the next requests, in order, before the default applies again.
    void scriptNext(Reply reply);
    void reset();

    std::vector<Received> received() const;
    std::vector<Received> receivedOn(const std::string& target) const;
    int accepted() const;
    // Waits until at least `count` requests arrived; false after `timeoutMs`.
    bool waitForRequests(size_t count, int timeoutMs) const;

    // On the loop thread.
    static void install(Service& service);
    void accept(bufferevent* bev);
    void closeAll();

    struct Conn {
        bufferevent* bev = nullptr;
        int index = 0;  // 1 for the first connection accepted
    };

private:
    void onRead(const std::shared_ptr<Conn>& conn);

    Service& service_;
    int port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    Reply default_ = Reply::Ok;
    std::deque<Reply> script_;
    std::vector<Received> received_;
    int accepted_ = 0;
    TcpConnections<Conn> conns_;  // loop thread only
};

}  // namespace standin
