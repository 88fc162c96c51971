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
#include <memory>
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
    // Every hash some peer shares (20 raw bytes each).
    std::vector<std::string> sharedHashes() const;
    int loggedInCount() const;
    // Stun notifications sent to a wanted peer.
    int notifies() const { return notifies_.load(); }

    // The reply to one request seen from ip:port (network order); empty: none. Public so tests
    // can read it byte by byte; `notify` gets a stun notification to send, with its target.
    std::string handle(const std::string& request, uint32_t ip, uint16_t port, std::string* notify,
                       sockaddr_in* notifyTo);

    static void install(Service& service);

    // --- The miner tracker and the TCP relay agent (VendorTrackerEdge.cpp) ---
    // Listener "miner" (UDP) answers scrambled miner queries with the miners set for a hash;
    // listener "trackerrelay" (TCP) takes tracker messages back to back, each led by its u16
    // length, hands them to this tracker and writes the replies on the same stream. The agent
    // list is served at "/app_agent.cfg" (404 while none is set).
    struct Miner {
        uint64_t position = 0;
        uint32_t length = 0;
        std::string tail;  // 12 bytes
        uint32_t ip = 0;   // network order
        uint16_t port = 0; // network order
        uint8_t natType = 0;
    };
    int minerPort() const { return minerPort_; }
    int relayPort() const { return relayPort_; }
    // Any thread.
    void setMinerKey(const uint32_t key[4]);
    void setMiners(const std::string& hash, const std::vector<Miner>& miners);
    void setMinerStatus(uint8_t status) { minerStatus_.store(status); }
    void setMinerDelayMs(int ms) { minerDelayMs_.store(ms); }
    int minerQueries() const { return minerQueries_.load(); }
    std::string lastMinerQuery() const;  // unscrambled
    uint16_t lastMinerQueryPort() const { return lastMinerPort_.load(); }  // its source port, host order
    void setAgentList(const std::string& iniText);
    int relayMessages() const { return relayMessages_.load(); }
    int relayConnections() const { return relayConnections_.load(); }
    struct RelayConn;

private:
    void onReadable(int fd);
    void installEdge(Service& service);
    void onMinerReadable(int fd);
    void onRelayRead(const std::shared_ptr<RelayConn>& conn);
    int minerPort_ = 0;
    int relayPort_ = 0;
    std::atomic<uint8_t> minerStatus_{0};
    std::atomic<int> minerDelayMs_{0};
    std::atomic<int> minerQueries_{0};
    std::atomic<uint16_t> lastMinerPort_{0};
    std::atomic<int> relayMessages_{0};
    std::atomic<int> relayConnections_{0};
    uint32_t minerKey_[4] = {};
    std::map<std::string, std::vector<Miner>> miners_;
    std::string lastMinerQuery_;
    std::string agentList_;
    std::shared_ptr<void> relayConns_;

    Service& service_;
    int port_ = 0;
    std::atomic<bool> drop_{false};
    std::atomic<int> delayMs_{0};
    std::atomic<bool> spoof_{false};
    std::atomic<uint8_t> versionFlag_{4};
    std::atomic<int> notifies_{0};
    mutable std::mutex lock_;
    std::map<std::string, Peer> peers_;                     // by id tail
    std::map<std::string, std::set<std::string>> shares_;   // hash -> tails
    std::map<uint16_t, int> counts_;
    std::map<std::string, sockaddr_in> sockets_;            // tail -> where its requests come from
};

}  // namespace standin
