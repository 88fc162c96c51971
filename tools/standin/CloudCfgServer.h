// Feature "cloudcfg": the engine's configuration server on its own loopback port. Requests are
// 8 big-endian bytes (length 8, version 121, key, 0); replies carry the key's 32-bit value.
// Per key a script can drop the connection, stay silent, echo another key, send a value of
// another size or split the reply over two writes, for its next N requests or for good.
//
//     auto cfg = service.feature<standin::CloudCfgServer>("cloudcfg");
//     cfg->setValue(1101, 40);
//     cfg->script(1105, {.action = standin::CloudCfgServer::Action::Drop, .times = 1});
//
// Keys without a value drop the connection. Every method may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "tools/standin/Standin.h"
#include "tools/standin/TcpConnections.h"

namespace standin {

class CloudCfgServer {
public:
    enum class Action {
        Answer,     // the value, in one write
        Drop,       // close the connection without answering
        Silent,     // answer nothing, keep the connection
        WrongEcho,  // echo key + 1
        ValueSize,  // a value of `valueSize` bytes
        Split,      // the reply in two writes: `splitAt` bytes, then the rest `splitDelayMs` later
    };
    struct Script {
        Action action = Action::Answer;
        int times = -1;  // for the key's next N requests, then Answer; -1 for good
        int valueSize = 4;
        size_t splitAt = 10;
        int splitDelayMs = 30;
    };
    struct Received {
        int connection = 0;  // 1 for the first connection accepted
        uint16_t length = 0;
        uint16_t version = 0;
        uint16_t key = 0;
    };

    explicit CloudCfgServer(Service& service);

    int port() const { return port_; }
    void setValue(uint16_t key, int32_t value);
    void script(uint16_t key, Script script);
    void reset();  // values, scripts and records

    std::vector<Received> received() const;
    std::vector<uint16_t> keysOn(int connection) const;
    int accepted() const;

    // The reply bytes for a key: 8-byte header (total length, key, 4 zero bytes), then the value.
    static std::string reply(uint16_t echoedKey, int32_t value, int valueSize = 4);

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
    std::map<uint16_t, int32_t> values_;
    std::map<uint16_t, Script> scripts_;
    std::vector<Received> received_;
    int accepted_ = 0;
    TcpConnections<Conn> conns_;  // loop thread only
};

}  // namespace standin
