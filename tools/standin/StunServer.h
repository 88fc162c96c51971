// Feature "stun": a STUN responder on its own loopback UDP port. It answers Binding Requests
// with the address it saw them come from, and can be told to stay silent, to answer only from
// the Nth request, or to send answers the client must refuse.
//
//     standin::Service service({.features = {"stun"}});
//     service.start();
//     auto stun = service.feature<standin::StunServer>("stun");
//     stun->setMode(standin::StunServer::Mode::MappedOnly);
//     int port = stun->port();
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tools/standin/Standin.h"

namespace standin {

class StunServer {
public:
    enum class Mode {
        XorAndMapped,      // XOR-MAPPED-ADDRESS then MAPPED-ADDRESS (both true)
        XorWithDecoy,      // a true XOR-MAPPED-ADDRESS and a false MAPPED-ADDRESS
        OldXorType,        // the address only in the older XOR type 0x8020
        MappedOnly,        // only MAPPED-ADDRESS
        Silent,            // read and never answer
        BadAttributeLength,  // an attribute value length of 781
        WrongTransaction,  // the transaction id's last byte changed
        NoAddress,         // a valid success answer without any address
    };

    explicit StunServer(Service& service);

    int port() const { return port_; }
    // Any thread.
    void setMode(Mode mode) { mode_.store(int(mode)); }
    // Requests before the Nth go unanswered (1: answer the first).
    void answerFrom(int n) { answerFrom_.store(n); }
    int requestCount() const { return requests_.load(); }
    // The last request's bytes.
    std::string lastRequest() const;

    // The answer this server would send for `request` seen from ip:port (host order); empty for
    // no answer. Public so tests can look at it byte by byte.
    static std::string buildAnswer(Mode mode, const std::string& request, uint32_t ip, uint16_t port);

    static void install(Service& service);

private:
    void onReadable(int fd);

    int port_ = 0;
    std::atomic<int> mode_{int(Mode::XorAndMapped)};
    std::atomic<int> answerFrom_{1};
    std::atomic<int> requests_{0};
    mutable std::mutex lock_;
    std::string lastRequest_;
};

}  // namespace standin
