#pragma once
// Values the engine used to build in (cipher seeds and key words, deployment hosts), kept in one
// settings object so a deployment can change them; the defaults are the engine's own values.
#include <cstdint>
#include <mutex>
#include <string>

struct CEngineSettings {
    // Seed of the immediate-statistics cipher; the statistics server shares it.
    uint32_t statisLogSeed = 0x5A3C96E1u;
    // Added to a cipher seed to form words 1..3 of the buffer cipher's 128-bit key.
    uint32_t teaKeyWords[3] = {0x1B873593u, 0xCC9E2D51u, 0x85EBCA6Bu};
    // Host name that ParseUrl answers from the tracker agent instead of the resolver (empty: none).
    std::string trackerHost;

    // Cloud configuration server: host name (resolved through the DNS cache), the address used
    // when it does not resolve, its TCP port and the send/receive time-out of each query socket.
    std::string cloudCfgHost = "127.0.0.1";
    std::string cloudCfgFallbackAddress = "127.0.0.1";
    uint16_t cloudCfgPort = 8054;
    int cloudCfgTimeoutMs = 5000;

    // Immediate-statistics log server ("/s.gif").
    std::string statisLogHost = "127.0.0.1";
    std::string statisLogFallbackAddress = "127.0.0.1";
    uint16_t statisLogPort = 80;
    // JSON statistics server ("/report/").
    std::string statisHost = "127.0.0.1";
    std::string statisFallbackAddress = "127.0.0.1";
    uint16_t statisPort = 80;
    // Connect, send and receive limit of every statistics socket, so no sender can hold up
    // the engine's shutdown for longer.
    int statisTimeoutMs = 5000;
    // Names this client in statistics records and in the log server's User-Agent.
    std::string clientDomain = "tablet.korvel";
    // Table the JSON report key is derived from (shared with the statistics server).
    uint8_t reportKeyTable[16] = {0x4B, 0x6F, 0x72, 0x76, 0x65, 0x6C, 0x53, 0x74,
                                  0x63, 0x9E, 0x37, 0x79, 0xB9, 0x1D, 0xE4, 0x58};
    // Most data bytes a receive queue (each fragment queue, the message queue) holds before it
    // refuses more; the producer then frees its copy and drops the connection.
    uint64_t receiveQueueMaxBytes = 64ull * 1024 * 1024;

    // The first live channel of a run restarts once, about 10 s after it was created (it drops
    // its metadata and tells the app with event 1000). Off: channels restart only when the
    // stream does.
    bool liveFirstChannelRestart = true;
    // How far behind the live edge a channel starts reading, in seconds (20..90); 0: drawn at
    // random in that range for each channel. The engine nearest the edge takes the newest
    // pieces from the CDN and the others take them from it, so a deployment whose swarm sits at
    // a known place (the demo's) puts its player behind it.
    uint32_t liveStartDelaySeconds = 0;

    // HTTP agent: follow redirects (and accept redirect targets) that name private or loopback
    // addresses. Off in a deployment; a test CDN on loopback needs it on.
    bool agentAllowPrivateTargets = false;
    // The live CDN's host name that a channel resolves when its redirect service gave no CDN
    // address, and the port its URL then names.
    std::string liveCdnHost = "127.0.0.1";
    uint16_t liveCdnDnsPort = 1928;

    // Host (with an optional ":port") of the vendor's live redirect service that a new channel
    // asks first for its CDN address.
    std::string liveRedirectHost = "127.0.0.1";
    // Key of the scrambler the stored peer id ([TERMINAL] UserID of the engine's INI file) is
    // kept under; the tracker login writes it with the same key.
    uint32_t engineScramblerKey = 0x3C6EF372u;

    // Address the peer listen sockets (TCP and UDP) bind to, network order; 0 is every interface,
    // which remote peers need. Tests bind loopback.
    uint32_t peerListenIp = 0;

    // The vendor tracker (UDP): host name or address, the address used when the name does not
    // resolve, and its port (80, the port vendor trackers serve on; tests give the stand-in's).
    std::string vendorTrackerHost = "127.0.0.1";
    std::string vendorTrackerFallbackAddress = "127.0.0.1";
    uint16_t vendorTrackerPort = 80;
    // A heartbeat is due this long after the tracker's last answer (tests shorten it).
    uint32_t vendorTrackerHeartBeatMs = 40000;

    // URL tracker that new tasks ask for the content hash of a URL: host name (resolved with
    // waiting), the address used when it does not resolve, and its TCP port.
    std::string urlTrackerHost = "127.0.0.1";
    std::string urlTrackerFallbackAddress = "127.0.0.1";
    uint16_t urlTrackerPort = 8081;
    // Key of the metainfo a task hands a peer when both speak a scrambling version.
    uint32_t metainfoScrambleKey = 0x3A6F1C5Du;
    // Tests only: download tasks plan no HTTP ranges, so their content comes from peers alone.
    bool taskRangesOff = false;
    // Edge services (UPnP, STUN, LAN search, miner tracker, tracker relay).
    // UPnP discovery: where the SSDP search goes and the SSDP port of each gateway; the interface
    // the multicast search leaves on (network order; 0: the system's choice); the gateways
    // ("a.b.c.d" comma-separated). Without listed gateways the routing table's private default
    // gateways are used, but only when the interface is not loopback: by default nothing leaves
    // this host, and a deployment sets the interface to 0.
    std::string upnpSearchAddress = "239.255.255.250";
    uint16_t upnpSearchPort = 1900;
    uint32_t upnpInterface = 0x0100007Fu;  // 127.0.0.1
    std::string upnpGateways;
    // STUN servers ("host[:port]") of the NAT-type test, primary then secondary; empty: no test
    // (the type stays unknown). The fallback address is used when a name does not resolve.
    std::string stunServers[2];
    std::string stunFallbackAddress = "127.0.0.1";
    // LAN search: the multicast group and port, the interface address the group is joined and
    // searched on (network order; loopback by default so that nothing leaves this host, 0 in a
    // deployment: the system's choice) and whether this host hears its own group traffic
    // (several engines on one device).
    std::string lanSearchGroup = "229.255.255.250";
    uint16_t lanSearchPort = 20113;
    uint32_t lanSearchInterface = 0x0100007Fu;  // 127.0.0.1
    bool lanSearchLoopback = false;
    // The interface address (network order) LAN search binds and joins on and UPnP searches and
    // maps from, for a host with several interfaces; 0: LAN search follows the peer listener and
    // UPnP takes upnpInterface, as above. It should be an address the peer listener takes (its
    // own, or any when it binds every interface): answers name it as where peers connect.
    uint32_t lanInterface = 0;
    // Miner tracker: host, the address used when it does not resolve, UDP port.
    std::string minerTrackerHost = "127.0.0.1";
    std::string minerTrackerFallbackAddress = "127.0.0.1";
    uint16_t minerTrackerPort = 80;
    // Added to the miner cipher's seed to form its key words 1..3 (word 0 is the seed).
    uint32_t minerKeyWords[3] = {0x9E3779B9u, 0x7F4A7C15u, 0xF39CC060u};
    // Tracker relay agents: the update host ("host[:port]") that serves "/app_agent.cfg", the agent
    // host used when no list is known, the address used when it does not resolve, and its port.
    std::string agentUpdateHost = "127.0.0.1";
    std::string agentHost = "127.0.0.1";
    std::string agentFallbackAddress = "127.0.0.1";
    uint16_t agentPort = 80;

    // A copy of the settings in force; safe from any thread.
    static CEngineSettings Get();
    // Replaces the settings in force (normally once, before the engine starts).
    static void Set(const CEngineSettings& settings);
    // One value of the settings in force, for paths that run per piece or per response and
    // need not copy the whole struct (its strings) to read a flag.
    template <class T>
    static T Value(T CEngineSettings::*member) {
        std::lock_guard<std::mutex> lock(Mutex());
        return Current().*member;
    }

private:
    static std::mutex& Mutex();
    static CEngineSettings& Current();
};
