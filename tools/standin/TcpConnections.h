// The accepted connections of a TCP feature: each bufferevent calls the feature back while its
// connection is kept, and is freed with it (end of file or an error, drop(), closeAll(), or the
// set going away). Loop thread only.
//
//     struct Conn { bufferevent* bev = nullptr; int index = 0; };   // any type with a `bev`
//     TcpConnections<Conn> conns_{[this](const std::shared_ptr<Conn>& c) { onRead(c); }};
//     auto conn = conns_.add(bev);   // in the listener's accept callback
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <event2/bufferevent.h>
#include <event2/event.h>

namespace standin {

template <class Conn>
class TcpConnections {
public:
    using Handler = std::function<void(const std::shared_ptr<Conn>&)>;

    // onWrite runs when the output has drained (may be empty).
    explicit TcpConnections(Handler onRead, Handler onWrite = {})
        : onRead_(std::move(onRead)), onWrite_(std::move(onWrite)) {}
    ~TcpConnections() {
        for (auto& [raw, entry] : entries_)
            if (raw->bev) bufferevent_free(raw->bev);
    }
    TcpConnections(const TcpConnections&) = delete;
    TcpConnections& operator=(const TcpConnections&) = delete;

    // Takes the accepted bufferevent (into conn->bev) and starts reading and writing it.
    std::shared_ptr<Conn> add(bufferevent* bev, std::shared_ptr<Conn> conn = std::make_shared<Conn>()) {
        conn->bev = bev;
        auto entry = std::make_unique<Entry>(Entry{this, conn});
        Entry* arg = entry.get();
        entries_[conn.get()] = std::move(entry);
        bufferevent_setcb(bev, &TcpConnections::readCb, onWrite_ ? &TcpConnections::writeCb : nullptr,
                          &TcpConnections::eventCb, arg);
        bufferevent_enable(bev, EV_READ | EV_WRITE);
        return conn;
    }

    // Frees the bufferevent (conn->bev becomes null); harmless for a connection already dropped.
    void drop(const std::shared_ptr<Conn>& conn) {
        std::shared_ptr<Conn> keep = conn;  // `conn` may be the entry's own pointer
        if (keep->bev) bufferevent_free(keep->bev);
        keep->bev = nullptr;
        entries_.erase(keep.get());
    }

    void closeAll() {
        std::vector<std::shared_ptr<Conn>> all;
        for (auto& [raw, entry] : entries_) all.push_back(entry->conn);
        for (auto& c : all) drop(c);
    }

    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        TcpConnections* owner;
        std::shared_ptr<Conn> conn;
    };

    // The entry lives until drop() frees its bufferevent, so no callback outlives it; the
    // handler gets its own reference, as it may drop the connection.
    static void readCb(bufferevent*, void* arg) {
        auto* entry = static_cast<Entry*>(arg);
        std::shared_ptr<Conn> conn = entry->conn;
        entry->owner->onRead_(conn);
    }
    static void writeCb(bufferevent*, void* arg) {
        auto* entry = static_cast<Entry*>(arg);
        std::shared_ptr<Conn> conn = entry->conn;
        entry->owner->onWrite_(conn);
    }
    static void eventCb(bufferevent*, short events, void* arg) {
        if (!(events & (BEV_EVENT_EOF | BEV_EVENT_ERROR))) return;
        auto* entry = static_cast<Entry*>(arg);
        std::shared_ptr<Conn> conn = entry->conn;
        entry->owner->drop(conn);
    }

    Handler onRead_;
    Handler onWrite_;
    std::map<Conn*, std::unique_ptr<Entry>> entries_;
};

}  // namespace standin
