// The part the raw TCP servers that record what they receive share: one listener, the
// accepted connections numbered from 1, the records kept under a lock, and every connection
// closed when the service stops. A server derives from it with its record type and reads its
// connections in onRead.
//
//     class MyServer : public RecordingTcpServer<MyRecord> {
//         void onRead(const std::shared_ptr<Conn>& conn) override;   // loop thread
//     };
//     RecordingTcpServer<MyRecord>::install(service, "name", std::make_shared<MyServer>(service));
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/standin/Standin.h"
#include "tools/standin/TcpConnections.h"

namespace standin {

template <class Record>
class RecordingTcpServer {
public:
    struct Conn {
        bufferevent* bev = nullptr;
        int index = 0;  // 1 for the first connection accepted
    };

    virtual ~RecordingTcpServer() = default;
    RecordingTcpServer(const RecordingTcpServer&) = delete;
    RecordingTcpServer& operator=(const RecordingTcpServer&) = delete;

    int port() const { return port_; }
    // Any thread.
    std::vector<Record> received() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    int accepted() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return accepted_;
    }

    // On the loop thread.
    void accept(bufferevent* bev) {
        auto conn = std::make_shared<Conn>();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            conn->index = ++accepted_;
        }
        conns_.add(bev, conn);
    }
    void closeAll() { conns_.closeAll(); }

    // Listens on `name`, closes the connections at stop and makes `server` the feature `name`.
    template <class Server>
    static void install(Service& service, const std::string& name, std::shared_ptr<Server> server) {
        static_cast<RecordingTcpServer&>(*server).port_ =
            service.addTcpListener(name, [server](bufferevent* bev) { server->accept(bev); });
        service.onStop([server] { server->closeAll(); });
        service.setFeatureState(name, server);
    }

protected:
    explicit RecordingTcpServer(Service& service)
        : service_(service), conns_([this](const std::shared_ptr<Conn>& conn) { onRead(conn); }) {}

    virtual void onRead(const std::shared_ptr<Conn>& conn) = 0;
    // Forgets the records and the connection count (mutex_ held).
    void clearRecordsLocked() {
        received_.clear();
        accepted_ = 0;
    }

    Service& service_;
    mutable std::mutex mutex_;
    std::vector<Record> received_;  // under mutex_
    TcpConnections<Conn> conns_;    // loop thread only

private:
    int port_ = 0;
    int accepted_ = 0;  // under mutex_
};

}  // namespace standin
