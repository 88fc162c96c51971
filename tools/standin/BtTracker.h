// Features "btudp" and "bthttp": BitTorrent trackers for download tasks, each keeping the peers
// that announced a hash. "btudp" speaks the UDP tracker protocol (connect, then announce) on its
// own loopback UDP port (listener "btudp"); a connection id it gave is good for 2 minutes and for
// the address it was given to only, and an announce with any other id gets an error reply.
// "bthttp" answers GET /announce on the HTTP port with a compact peer list. Tests preload peers
// and can make either answer wrong.
//
//     auto udp = service.feature<standin::BtTracker>("btudp");
//     udp->addPeer(hash, ip, port);
//     udp->setFault(standin::BtTracker::Fault::WrongTransaction);
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/standin/Standin.h"

namespace standin {

class BtTracker {
public:
    enum class Fault {
        None,
        WrongTransaction,  // answers carry another transaction id
        OddList,           // the peer list gets one byte more
        ErrorReply,        // announces get an error (UDP action 3; HTTP a failure reason)
        Refused,           // HTTP 403
        Garbled,           // HTTP: a length that is no number
    };
    struct Peer {
        uint32_t ip = 0;    // network order
        uint16_t port = 0;  // network order
    };

    int port() const { return port_; }
    void setFault(Fault fault) { fault_.store(fault); }
    // Adds a peer to a hash's swarm (20 raw bytes).
    void addPeer(const std::string& hash, uint32_t ip, uint16_t port);
    std::vector<Peer> peers(const std::string& hash) const;
    int announces() const { return announces_.load(); }
    int connects() const { return connects_.load(); }
    int badConnectionIds() const { return badConnectionIds_.load(); }

    // UDP: the answer to one datagram from ip:port (network order); empty: none.
    std::string handleUdp(const std::string& request, uint32_t ip, uint16_t port);
    // HTTP: the compact answer body for an announce.
    Reply handleHttp(const Request& request);

    static void installUdp(Service& service);
    static void installHttp(Service& service);

private:
    // Records the announcer and gives the others' entries (at most 200).
    std::string announce(const std::string& hash, uint32_t ip, uint16_t port);
    void onReadable(int fd);

    int port_ = 0;
    std::atomic<Fault> fault_{Fault::None};
    std::atomic<int> announces_{0}, connects_{0}, badConnectionIds_{0};
    mutable std::mutex lock_;
    std::map<std::string, std::vector<Peer>> swarms_;
    struct Issued {
        uint64_t id = 0;
        int64_t expiresMs = 0;
    };
    std::map<uint64_t, Issued> connections_;  // (ip << 16 | port) -> id
};

}  // namespace standin
