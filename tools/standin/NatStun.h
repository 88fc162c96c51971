// Feature "natstun": a classic STUN server (Binding Requests with CHANGE-REQUEST) on a primary
// and an alternate address, 127.0.0.1 and 127.0.0.2, each on two ports, with the NAT the client
// sits behind played by the server itself: it answers with the mapping that NAT type would give
// and drops the answers it would filter. Mapped addresses of the NAT types are on 127.0.0.3,
// which no interface of the device lists.
//
// Plain mode (flags "natstun.plain" = "1" and "natstun.altIp" = IP2; the program's --stun-plain
// --stun-alt-ip IP2) plays no NAT: it listens on the service's bind address and on IP2, two
// ports each, and answers what it observes (MAPPED-ADDRESS is the request's source), from the
// other address or port when asked, so a client behind a real NAT measures its type. Its ports
// are listed as "natstun" and "natstun2".
//
//     auto stun = service.feature<standin::NatStun>("natstun");
//     stun->setBehaviour(standin::NatStun::Behaviour::Symmetric);
//     std::string server = "127.0.0.1:" + std::to_string(stun->port());
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "tools/standin/Standin.h"

namespace standin {

class NatStun {
public:
    enum class Behaviour { Open, FullCone, Restricted, PortRestricted, Symmetric, Firewall, Blocked };
    enum class Fault {
        None,
        WrongTransaction,  // every answer's id has its last byte changed
        FromElsewhere,     // every answer comes from 127.0.0.5 instead
    };

    explicit NatStun(Service& service) : service_(service) {}
    ~NatStun();
    int port() const { return ports_[0]; }           // primary port
    int alternatePort() const { return ports_[1]; }
    bool plain() const { return plain_; }
    void setBehaviour(Behaviour b) { behaviour_.store(int(b)); }
    void setFault(Fault f) { fault_.store(int(f)); }
    // A hostile server: besides its answers it keeps sending every client that asked in the last
    // 10 s datagrams from its primary address, `perSecond` a second, to both the port the
    // client asked from and the one after it: well-formed answers whose ids are nobody's
    // (WrongIds) or bytes without meaning (Junk). None stops it.
    enum class Flood { None, WrongIds, Junk };
    void setFlood(Flood f, int perSecond) {
        floodPerSecond_.store(perSecond);
        flood_.store(int(f));
    }
    int floodSent() const { return floodSent_.load(); }
    // Forgets what each client sent to (between tests of one server).
    void reset();
    int requests() const { return requests_.load(); }

    static void install(Service& service);

private:
    void onReadable(int index);
    bool open();
    void noteClient(const std::pair<uint32_t, uint16_t>& client);
    void floodTick();

    Service& service_;
    bool plain_ = false;
    uint32_t primaryIp_ = 0x7F000001, alternateIp_ = 0x7F000002;  // host order
    int ports_[2] = {0, 0};
    int fds_[5] = {-1, -1, -1, -1, -1};  // [ip][port]: 0 = .1/p0, 1 = .1/p1, 2 = .2/p0, 3 = .2/p1; 4 = .5
    void* events_[4] = {};
    std::pair<NatStun*, int> callbacks_[4];
    std::atomic<int> behaviour_{int(Behaviour::Open)};
    std::atomic<int> fault_{int(Fault::None)};
    std::atomic<int> requests_{0};
    std::atomic<int> flood_{int(Flood::None)};
    std::atomic<int> floodPerSecond_{10};
    std::atomic<int> floodSent_{0};
    std::shared_ptr<LoopTimer> floodTimer_;  // loop thread only
    bool stopping_ = false;                  // loop thread only
    // Client (ip, port) -> when it last asked (steady ms); flood targets.
    std::map<std::pair<uint32_t, uint16_t>, int64_t> lastAsked_;
    std::mutex lock_;
    // Client (ip, port) -> the server (ip, port) pairs it sent to; host order.
    std::map<std::pair<uint32_t, uint16_t>, std::set<std::pair<uint32_t, uint16_t>>> sentTo_;
};

}  // namespace standin
