// Feature "tracker": the core engine's vendor tracker on its own loopback UDP port (listener
// "tracker"). It keeps logged-in peers by the 12-byte tail of their id and, per hash, the peers
// that shared it; it answers login, heartbeat, logout, share, unshare, get peers, stun request
// (and notifies the wanted peer) and handshake flags. Tests can make it drop or delay replies,
// forget a peer (its next heartbeat gets status 2) and answer with wrong sequence numbers.
//
//     auto tracker = service.feature<standin::VendorTracker>("tracker");
//     tracker->setDropReplies(true);
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tools/standin/Standin.h"

namespace standin {

class VendorTracker {
public:
    struct Peer {
        std::string id;    // 20 bytes
        uint32_t ip = 0;   // network order, as seen
        uint16_t port = 0; // network order, the login's listen port
        uint8_t natType = 0;
    };

    explicit VendorTracker(Service& service) : service_(service) {}
    int port() const { return port_; }

    // Any thread.
    void setDropReplies(bool drop) { drop_.store(drop); }
    void setDelayMs(int ms) { delayMs_.store(ms); }
    void setSpoofSequence(bool spoof) { spoof_.store(spoof); }
    // Version flag written into each peer entry (4: the current engine).
    void setVersionFlag(uint8_t flag) { versionFlag_.store(flag); }
    // Forgets every peer (a tracker restart): each one's next heartbeat gets status 2.
    void forgetAll();
    // How many requests of a command arrived.
    int count(uint16_t command) const;
    // Peers that shared a hash (20 raw bytes).
    std::vector<Peer> sources(const std::string& hash) const;
    int loggedInCount() const;

    // The reply to one request seen from ip:port (network order); empty: none. Public so tests
    // can read it byte by byte; `notify` gets a stun notification to send, with its target.
    std::string handle(const std::string& request, uint32_t ip, uint16_t port, std::string* notify,
                       sockaddr_in* notifyTo);

    static void install(Service& service);

private:
    void onReadable(int fd);

    Service& service_;
    int port_ = 0;
    std::atomic<bool> drop_{false};
    std::atomic<int> delayMs_{0};
    std::atomic<bool> spoof_{false};
    std::atomic<uint8_t> versionFlag_{4};
    mutable std::mutex lock_;
    std::map<std::string, Peer> peers_;                     // by id tail
    std::map<std::string, std::set<std::string>> shares_;   // hash -> tails
    std::map<uint16_t, int> counts_;
    std::map<std::string, sockaddr_in> sockets_;            // tail -> where its requests come from
};

}  // namespace standin
