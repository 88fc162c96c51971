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

#include "tools/standin/RecordingTcpServer.h"
#include "tools/standin/Standin.h"

namespace standin {

struct CloudCfgRequest {
    int connection = 0;  // 1 for the first connection accepted
    uint16_t length = 0;
    uint16_t version = 0;
    uint16_t key = 0;
};

class CloudCfgServer : public RecordingTcpServer<CloudCfgRequest> {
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
    using Received = CloudCfgRequest;

    explicit CloudCfgServer(Service& service) : RecordingTcpServer(service) {}

    void setValue(uint16_t key, int32_t value);
    void script(uint16_t key, Script script);
    void reset();  // values, scripts and records

    std::vector<uint16_t> keysOn(int connection) const;

    // The reply bytes for a key: 8-byte header (total length, key, 4 zero bytes), then the value.
    static std::string reply(uint16_t echoedKey, int32_t value, int valueSize = 4);

    static void install(Service& service);

private:
    void onRead(const std::shared_ptr<Conn>& conn) override;

    std::map<uint16_t, int32_t> values_;  // under mutex_
    std::map<uint16_t, Script> scripts_;
};

}  // namespace standin
