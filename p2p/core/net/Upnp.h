#pragma once
// Port mapping on the home gateway through UPnP IGD: SSDP discovery, the device description and
// SOAP control. The readers of what a gateway sends are free functions so that tests and the
// fuzz target reach them; every one keeps within the bytes it is given.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "p2p/core/net/NetServiceLinks.h"

namespace upnp {

constexpr size_t kSearchReplyMax = 1024;
constexpr size_t kDescriptionMax = 8192;
constexpr size_t kSoapReplyMax = 2048;

// What an SSDP answer names.
struct SearchReply {
    std::string host;      // LOCATION host (dotted text, at most 15 characters)
    uint16_t port = 0;     // LOCATION port
    std::string hostPort;  // "host:port"
    std::string path;      // from the first "/" on
    std::string st;        // service type (at most 254 characters)
};
// False for a reply without "200 OK", a WAN service type, a usable LOCATION or ST.
bool ParseSearchReply(const char* data, size_t length, SearchReply& out);
// The control URL of the WANIPConnection (else WANPPPConnection) service of a description reply
// (head and body); empty when there is none.
std::string ParseControlUrl(const char* data, size_t length);
// The request path to POST to for a control URL at the device `host:port`: a relative URL as it
// stands, an absolute one only when it names that device (its path then); empty to refuse.
std::string ControlPath(const std::string& controlUrl, const std::string& host, uint16_t port);
// Whether `data` holds "200 OK" within `length` bytes.
bool IsOk(const char* data, size_t length);
// The text between <tag> and </tag>: 1 found, 0 no opening tag, -1 opening without closing.
int TagValue(const char* data, size_t length, const char* tag, std::string& out);
// One HTTP exchange with the gateway (connect, request, whole reply) ends after this long, however
// slowly the reply comes.
constexpr int kExchangeMs = 5000;
// Reads an HTTP reply into buffer (capacity bytes, the last kept for a NUL): up to the head's end,
// then the Content-Length body (or until the peer closes), for at most `totalMs`. Bytes read.
size_t ReadHttpResponse(int socket, char* buffer, size_t capacity, int totalMs = kExchangeMs);

}  // namespace upnp

class CUpnp : public IUpnpClient {
public:
    static CUpnp* Instance();
    static void FreeInstance();
    CUpnp() = default;
    ~CUpnp() override;
    CUpnp(const CUpnp&) = delete;
    CUpnp& operator=(const CUpnp&) = delete;

    // IUpnpClient: MapPorts takes the internal, then the external port.
    void Init(uint32_t localIp, const char* description, bool strict) override { InitClient(localIp, description, strict); }
    int MapPorts(uint16_t internalPort, uint16_t externalPort) override;
    // False while a run is active.
    bool InitClient(uint32_t localIp, const char* description, bool strict);
    bool Close();
    // Ends a run in progress at its next step (the socket stays) and refuses later runs: for
    // shutdown, before the instance is freed.
    void Stop() {
        m_stopped.store(true);
        m_idle.store(1);
    }

    // The last run's results (for tests and logs).
    bool TcpMapped() const { return m_tcpMapped.load(); }
    bool UdpMapped() const { return m_udpMapped.load(); }
    // The external port the last run mapped; 0 when it mapped none.
    uint16_t MappedPort() const { return m_mappedPort.load(); }

    // The gateways the routing table names as private default gateways (dotted texts).
    static std::set<std::string> DefaultGateways();
    // The interface address the search leaves on (network order): the LAN interface when set,
    // else upnpInterface; 0 is the system's choice.
    static uint32_t SearchInterface();

private:
    enum SoapAction { kAdd, kDelete, kGetEntry, kGetExternal };
    static void* WorkerRoutine(void* self);
    void Worker();
    bool InitSearchSocket();
    bool LoadGateways();
    bool SendSearchPass();
    int ProcessSearchReply();
    // One SOAP exchange with the device; the reply in `reply`. False when it could not be sent.
    bool Soap(SoapAction action, uint32_t deviceIp, const upnp::SearchReply& where, const std::string& path,
              const char* protocol, std::string& reply);
    bool MapOne(uint32_t deviceIp, const upnp::SearchReply& where, const std::string& path, const char* protocol);
    bool GatewayKnown(const std::string& host);

    std::atomic<bool> m_tcpMapped{false};
    std::atomic<bool> m_udpMapped{false};
    std::atomic<uint16_t> m_mappedPort{0};
    std::atomic<bool> m_strict{false};
    std::atomic<int> m_socket{-1};
    std::atomic<int> m_idle{1};
    std::atomic<bool> m_keepRunning{false};
    std::mutex m_lock;  // the gateway set and the texts
    std::set<std::string> m_gateways;
    uint16_t m_internalPort = 0;
    uint16_t m_externalPort = 0;
    std::string m_localAddress;
    std::string m_description;
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_stopped{false};
};
