// Feature "gateway": a home gateway's UPnP side. SSDP on its own loopback UDP port (listener
// "gateway": a search names it as address and port) answers M-SEARCH with a LOCATION on the
// service's HTTP port; "/igd/desc.xml" is the device description and "/igd/control" takes the
// SOAP actions, whose port mappings it records. It can refuse mappings, answer garbage, name a
// private external address, point its LOCATION or control URL elsewhere, or stay silent.
//
// On a real network (bind address outside 127/8) it also answers searches from the bind
// address's network sent to port 1900, the SSDP group 239.255.255.250 joined on its interface. With flags "gateway.nftTable" and
// "gateway.wanIp" (the program's --gateway-nft-table T --gateway-wan-ip IP) it is a router's
// forwarding: GetExternalIPAddress names IP, and every mapping (checked: TCP/UDP, ports
// 1..65535, a client inside the bind address's LAN) becomes a DNAT rule in chain
// "upnp_prerouting" of nft table "ip T", which it empties at start, on each change (then
// writes the rules again, in one nft transaction) and at stop. See GatewayNft.h.
//
//     auto gw = service.feature<standin::Gateway>("gateway");
//     gw->setMode(standin::Gateway::Mode::RefuseAdd);
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/standin/GatewayNft.h"
#include "tools/standin/Standin.h"
#include "tools/standin/TcpConnections.h"

namespace standin {

class Gateway {
public:
    enum class Mode {
        Normal,
        Silent,            // SSDP read, never answered
        RefuseAdd,         // AddPortMapping answered 500
        Garbage,           // every SOAP answer is bytes without meaning
        PrivateExternal,   // GetExternalIPAddress gives 192.168.1.1
        ForeignLocation,   // LOCATION names 127.0.0.9
        ControlElsewhere,  // the control URL is absolute on 127.0.0.9
        HugeDescription,   // the description is 64 KiB
        TrickleDescription,  // LOCATION names listener "gatewaytrickle", which sends one byte of a
                             // description every trickleMs (default 4000) for 30 s, then closes
    };
    struct Mapping {
        std::string client;
        std::string description;
        int internalPort = 0;
    };

    explicit Gateway(Service& service) : service_(service) {}
    ~Gateway();
    int ssdpPort() const { return ssdpPort_; }
    bool forwarding() const { return !nftTable_.empty(); }
    // The last nft run that failed: its command output (empty when none failed).
    std::string lastNftError() const;
    void setMode(Mode mode) { mode_.store(int(mode)); }
    // Any thread. Key: "TCP:port" / "UDP:port".
    std::map<std::string, Mapping> mappings() const;
    void setMapping(const std::string& key, const Mapping& m);
    // SOAP actions received, in order ("AddPortMapping", ...); M-SEARCH datagrams received.
    std::vector<std::string> actions() const;
    int searches() const { return searches_.load(); }
    void setTrickleMs(int ms) { trickleMs_.store(ms); }
    int trickleConnections() const { return trickleConnections_.load(); }

    static void install(Service& service);

private:
    void onSearch(int fd, int replyFd);
    void configure();  // throws on a bad forwarding setup
    bool joinSsdpGroup();
    // Writes mappings_ as the chain's rules (lock_ held); false with lastNftError_ set.
    bool applyRules();
    Reply addMapping(const Request& request);
    Reply control(const Request& request);
    struct TrickleConn {
        bufferevent* bev = nullptr;
        size_t sent = 0;
    };
    void trickle(const std::shared_ptr<TrickleConn>& conn, int64_t endMs);

    Service& service_;
    int ssdpPort_ = 0;
    std::atomic<int> mode_{int(Mode::Normal)};
    std::atomic<int> searches_{0};
    std::atomic<int> trickleMs_{4000};
    std::atomic<int> trickleConnections_{0};
    int tricklePort_ = 0;
    std::unique_ptr<TcpConnections<TrickleConn>> trickles_;  // loop thread only
    mutable std::mutex lock_;
    std::map<std::string, Mapping> mappings_;
    std::vector<std::string> actions_;
    // Forwarding (set at install).
    std::string nft_, nftTable_, wanIp_;
    gatewaynft::Lan lan_;
    std::map<std::string, gatewaynft::Rule> rules_;  // key as mappings_; under lock_
    std::string lastNftError_;                       // under lock_
    int ssdpGroupFd_ = -1, ssdpReplyFd_ = -1;
    gatewaynft::Lan ssdpLan_;  // searches on port 1900 from elsewhere go unanswered
    void* ssdpGroupEvent_ = nullptr;
};

}  // namespace standin
