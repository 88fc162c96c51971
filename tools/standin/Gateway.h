// Feature "gateway": a home gateway's UPnP side. SSDP on its own loopback UDP port (listener
// "gateway": a search names it as address and port) answers M-SEARCH with a LOCATION on the
// service's HTTP port; "/igd/desc.xml" is the device description and "/igd/control" takes the
// SOAP actions, whose port mappings it records. It can refuse mappings, answer garbage, name a
// private external address, point its LOCATION or control URL elsewhere, or stay silent.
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
    int ssdpPort() const { return ssdpPort_; }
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
    void onSearch(int fd);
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
};

}  // namespace standin
