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

#include "tools/standin/RecordingTcpServer.h"
#include "tools/standin/Standin.h"

namespace standin {

struct StatsRequest {
    int connection = 0;  // 1 for the first connection accepted
    std::string method;
    std::string target;
    StringMap headers;  // lower-case names
    std::string head;   // the request head as sent
    std::string body;
};

class StatsSink : public RecordingTcpServer<StatsRequest> {
public:
    enum class Reply {
        Ok,       // 200 OK, {"ok":true}
        NotOk,    // 200 OK, {"ok":false}
        OneByte,  // a single byte, connection kept
        Silent,   // nothing, connection kept
        Close,    // close without answering
    };
    using Received = StatsRequest;

    explicit StatsSink(Service& service) : RecordingTcpServer(service) {}

    void setDefault(Reply reply);
    // Replies for the next requests, in order, before the default applies again.
    void scriptNext(Reply reply);
    void reset();

    std::vector<Received> receivedOn(const std::string& target) const;
    // Waits until at least `count` requests arrived; false after `timeoutMs`.
    bool waitForRequests(size_t count, int timeoutMs) const;

    static void install(Service& service);

private:
    void onRead(const std::shared_ptr<Conn>& conn) override;

    mutable std::condition_variable arrived_;
    Reply default_ = Reply::Ok;  // under mutex_
    std::deque<Reply> script_;
};

}  // namespace standin
