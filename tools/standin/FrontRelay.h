// Feature "frontrelay": the relay server of the front client's UDP peer protocol, on its own
// loopback UDP port. A client keeps its binding alive with 20-byte keep-alives (type 0xFF02);
// an introduction (type 0xFF04: requester's address, target's address) is forwarded as it came
// to the target, so the target can answer the requester. Only introductions whose requester is
// the address they came from, and whose target has a binding, are forwarded: the relay must not
// become a way to send packets to anyone on someone else's behalf.
//
//     auto relay = service.feature<standin::FrontRelay>("frontrelay");
//     int port = relay->port();       // the port of "httpxstun" in the FLV configuration
//     relay->setSilent(true);         // reads and drops everything
//
// Every method may be called from any thread.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "tools/standin/Standin.h"

namespace standin {

class FrontRelay {
public:
    explicit FrontRelay(Service& service);

    int port() const { return port_; }
    void setSilent(bool silent) { silent_.store(silent); }

    int keepAlives() const { return keepAlives_.load(); }
    int forwarded() const { return forwarded_.load(); }
    int refused() const { return refused_.load(); }

    static void install(Service& service);

private:
    void onReadable(int fd);

    int port_ = 0;
    std::atomic<bool> silent_{false};
    std::atomic<int> keepAlives_{0};
    std::atomic<int> forwarded_{0};
    std::atomic<int> refused_{0};
    mutable std::mutex lock_;
    std::map<uint64_t, int64_t> bindings_;  // address and port -> last keep-alive (steady ms)
};

}  // namespace standin
