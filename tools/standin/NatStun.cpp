/*
 * Answers STUN binding requests on four UDP sockets, two addresses by two ports, and pretends that
 * a NAT of a chosen behaviour stands between client and server. Each request passes through
 * parsing, the choice of reply socket, a filter fed by the endpoints the client has already sent
 * to, and a mapped address made up for the behaviour. Plain mode skips the filter and the made-up
 * mapping and reports the address it saw. A timer that re-arms itself can also send unsolicited
 * datagrams to recent clients. Installing binds the sockets before it registers events, and
 * stopping frees the events while the sockets stay open until destruction.
 */
#include "tools/standin/NatStun.h"

#include <arpa/inet.h>

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

#include <event2/event.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/standin/StunBytes.h"

namespace standin {
namespace {

constexpr uint32_t kNatPublic = 0x7F000003, kElsewhere = 0x7F000005;
// Clients remembered as flood targets; a public server must not grow without end.
constexpr size_t kMaxClients = 4096;

using stunbytes::addressAttribute;
using stunbytes::put16;

// Takes the address in host order; port 0 lets the kernel pick one, which boundPort then reads
// back. The socket must be non-blocking because onReadable reads until nothing is left.
int bindUdp(uint32_t ip, int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(uint16_t(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A cone NAT's port for a client; never the client's own.
uint16_t conePort(uint16_t client) { return uint16_t(20000 + (client * 7u + 1111u) % 40000u); }

}  // namespace

NatStun::~NatStun() {
    for (int fd : fds_)
        if (fd >= 0) close(fd);
}

// Forgets which endpoints clients have sent to, so the restricting behaviours filter from scratch.
// The flood targets in lastAsked_ stay.
void NatStun::reset() {
    std::lock_guard<std::mutex> g(lock_);
    sentTo_.clear();
}

bool NatStun::open() {
    // Both ports must be free on both addresses.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A failed attempt leaves some sockets bound; they are released here before new ports are
        // tried.
        for (int& fd : fds_) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
        // Fixed ports (flags natstun.port / natstun2.port) get one try.
        const int want0 = std::atoi(service_.flag("natstun.port", "0").c_str());
        const int want1 = std::atoi(service_.flag("natstun2.port", "0").c_str());
        fds_[0] = bindUdp(primaryIp_, want0);
        if (fds_[0] < 0) return false;
        ports_[0] = boundPort(fds_[0]);
        fds_[1] = bindUdp(primaryIp_, want1);
        if (fds_[1] < 0) return false;
        ports_[1] = boundPort(fds_[1]);
        // The kernel picked the ports on the primary address only, so either may be taken on the
        // alternate one. That is the case the retries are for.
        fds_[2] = bindUdp(alternateIp_, ports_[0]);
        fds_[3] = bindUdp(alternateIp_, ports_[1]);
        if (!plain_) fds_[4] = bindUdp(kElsewhere, 0);
        if (fds_[2] >= 0 && fds_[3] >= 0 && (plain_ || fds_[4] >= 0)) return true;
        if (want0 || want1) break;
    }
    return false;
}

// When the table is full, a new client first evicts those silent for 10 seconds and is skipped if
// that frees nothing. Known clients are refreshed even when it is full.
void NatStun::noteClient(const std::pair<uint32_t, uint16_t>& client) {
    std::lock_guard<std::mutex> g(lock_);
    const int64_t now = nowMs();
    if (lastAsked_.size() >= kMaxClients && !lastAsked_.count(client)) {
        for (auto it = lastAsked_.begin(); it != lastAsked_.end();)
            it = now - it->second >= 10000 ? lastAsked_.erase(it) : std::next(it);
        if (lastAsked_.size() >= kMaxClients) return;
    }
    lastAsked_[client] = now;
}

void NatStun::onReadable(int index) {
    // Socket layout: 0 and 1 are the primary address, 2 and 3 the alternate; an odd index means
    // the second port.
    const uint32_t localIp = index < 2 ? primaryIp_ : alternateIp_;
    const uint16_t localPort = uint16_t(ports_[index % 2]);
    for (;;) {
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fds_[index], buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) return;
        // Only binding requests (type 0x0001) with a full 20-byte header go on; others are dropped
        // without being counted.
        if (n < 20 || buf[0] != 0 || buf[1] != 1) continue;
        ++requests_;
        const auto client = std::make_pair(ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        uint32_t flags = 0;
        // The bound covers a 4-byte attribute header plus the 4 value bytes read below. Each pass
        // moves at least 4 bytes, so a zero length cannot stall the loop.
        for (ssize_t at = 20; at + 8 <= n;) {
            const uint16_t type = uint16_t(buf[at] << 8 | buf[at + 1]), alen = uint16_t(buf[at + 2] << 8 | buf[at + 3]);
            if (type == 3 && alen == 4) flags = uint32_t(buf[at + 4]) << 24 | buf[at + 5] << 16 | buf[at + 6] << 8 | buf[at + 7];
            at += 4 + alen;
        }
        noteClient(client);
        // Read once per request, so filter and mapping agree even if the behaviour is changed
        // meanwhile.
        const Behaviour b = plain_ ? Behaviour::Open : Behaviour(behaviour_.load());
        const bool otherIp = flags & 0x04, otherPort = flags & 0x02;
        // Each change flag flips one half of the index. A request on socket 0 with flags 0x06 is
        // answered from 3; one on socket 3 with 0x02 from 2.
        const int replyIndex = (int(index >= 2) ^ int(otherIp)) * 2 + ((index % 2) ^ int(otherPort));
        const uint32_t replyIp = replyIndex < 2 ? primaryIp_ : alternateIp_;
        const uint16_t replyPort = uint16_t(ports_[replyIndex % 2]);
        bool allowed = plain_;
        if (!plain_) {
            std::lock_guard<std::mutex> g(lock_);
            auto& sent = sentTo_[client];
            // Recorded before the filter runs, so a reply from the very endpoint asked passes in
            // every behaviour but Blocked.
            sent.insert({localIp, localPort});
            switch (b) {
            case Behaviour::Open:
            case Behaviour::FullCone: allowed = true; break;
            case Behaviour::Restricted:
                // The port is ignored: having sent to either port of the reply address is enough.
                for (const auto& s : sent) allowed = allowed || s.first == replyIp;
                break;
            case Behaviour::PortRestricted:
            case Behaviour::Symmetric:
            case Behaviour::Firewall: allowed = sent.count({replyIp, replyPort}) > 0; break;
            case Behaviour::Blocked: allowed = false; break;
            }
        }
        if (!allowed) continue;
        uint32_t mappedIp = client.first;
        uint16_t mappedPort = client.second;
        // Open and Firewall fall through with the client's real address; Firewall filters but does
        // not translate.
        if (b == Behaviour::FullCone || b == Behaviour::Restricted || b == Behaviour::PortRestricted) {
            mappedIp = kNatPublic;
            mappedPort = conePort(client.second);
        } else if (b == Behaviour::Symmetric) {
            // A new mapping for every destination.
            mappedIp = kNatPublic;
            // Sockets 0 to 3 add 0 to 3. Client port 50000 has cone port 51111, so it is seen as
            // 51111, 51112, 51113 or 51114.
            mappedPort = uint16_t(conePort(client.second) + (localIp == alternateIp_ ? 2 : 0) + (index % 2));
        }
        std::string out;
        put16(out, 0x0101);
        // Three address attributes of 12 bytes each; the length must change with the calls below.
        put16(out, 36);
        out.append(reinterpret_cast<const char*>(buf + 4), 16);
        const Fault fault = plain_ ? Fault::None : Fault(fault_.load());
        // Type and length take 4 bytes and the id 16, so byte 19 is the id's last.
        if (fault == Fault::WrongTransaction) out[19] = char(out[19] ^ 0x01);
        addressAttribute(out, 0x0001, mappedIp, mappedPort);
        addressAttribute(out, 0x0004, replyIp, replyPort);
        addressAttribute(out, 0x0005, alternateIp_, uint16_t(ports_[1]));
        // The source attribute still names the regular reply endpoint, so it disagrees with the
        // datagram's real sender. The reply goes to the client's real address, not the mapped one.
        const int sendFd = fault == Fault::FromElsewhere ? fds_[4] : fds_[replyIndex];
        sendto(sendFd, out.data(), out.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), len);
    }
}

// Re-arms itself even with no flood selected, so a flood switched on later starts at the next
// tick. At 50 per second the delay is 20 ms.
void NatStun::floodTick() {
    if (stopping_) return;
    const Flood f = Flood(flood_.load());
    const int perSecond = std::max(1, floodPerSecond_.load());
    if (f != Flood::None) {
        std::vector<std::pair<uint32_t, uint16_t>> targets;
        {
            // Targets are copied under the lock so that sending happens without it.
            std::lock_guard<std::mutex> g(lock_);
            const int64_t now = nowMs();
            for (const auto& [client, at] : lastAsked_)
                if (now - at < 10000) targets.push_back(client);
        }
        std::string out;
        if (f == Flood::Junk) {
            out.assign(24, char(0xEE));
        } else {
            // A binding success for probe 1 whose id is no request's.
            put16(out, 0x0101);
            put16(out, 12);
            out.push_back(char(1));
            for (int i = 1; i < 16; ++i) out.push_back(char(0xA0 + i));
            addressAttribute(out, 0x0001, plain_ ? primaryIp_ : kNatPublic, 40000);
        }
        for (const auto& [ip, port] : targets) {
            // Every target gets two datagrams per tick, one to its port and one to the port after
            // it.
            for (int next = 0; next < 2; ++next) {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = htonl(ip);
                to.sin_port = htons(uint16_t(port + next));
                const auto* at = reinterpret_cast<sockaddr*>(&to);
                if (sendto(fds_[0], out.data(), out.size(), MSG_NOSIGNAL, at, sizeof to) > 0) ++floodSent_;
            }
        }
    }
    floodTimer_ = service_.callLater(1000 / perSecond, [this] { floodTick(); });
}

void NatStun::install(Service& service) {
    auto server = std::make_shared<NatStun>(service);
    if (service.flag("natstun.plain") == "1") {
        in_addr primary{}, alternate{};
        const std::string alt = service.flag("natstun.altIp");
        // A wildcard cannot serve here, since this address is written into replies and must differ
        // from the alternate.
        if (inet_pton(AF_INET, service.bindIp().c_str(), &primary) != 1 || primary.s_addr == htonl(INADDR_ANY))
            throw std::runtime_error("plain STUN needs one bind address, not " + service.bindIp());
        if (inet_pton(AF_INET, alt.c_str(), &alternate) != 1 || alternate.s_addr == htonl(INADDR_ANY) ||
            alternate.s_addr == primary.s_addr)
            throw std::runtime_error("plain STUN needs a second address other than the bind address, not \"" + alt + "\"");
        server->plain_ = true;
        server->primaryIp_ = ntohl(primary.s_addr);
        server->alternateIp_ = ntohl(alternate.s_addr);
    }
    // Outside plain mode a failed bind is quiet: no ports are noted and no feature state is set.
    if (!server->open()) {
        if (server->plain_) throw std::runtime_error("cannot bind the STUN ports on both addresses");
        return;
    }
    service.notePort("natstun", server->ports_[0]);
    service.notePort("natstun2", server->ports_[1]);
    NatStun* raw = server.get();
    // Socket 4 gets no event because it only sends.
    for (int i = 0; i < 4; ++i) {
        // The event keeps a pointer to this pair, so it lives in the server object rather than on
        // the stack.
        raw->callbacks_[i] = {raw, i};
        event* ev = event_new(
            service.base(), raw->fds_[i], EV_READ | EV_PERSIST,
            [](evutil_socket_t, short, void* arg) {
                auto* c = static_cast<std::pair<NatStun*, int>*>(arg);
                c->first->onReadable(c->second);
            },
            &raw->callbacks_[i]);
        event_add(ev, nullptr);
        raw->events_[i] = ev;
    }
    raw->floodTimer_ = service.callLater(100, [raw] { raw->floodTick(); });
    service.onStop([raw]() {
        // Set first, so a tick that still runs returns without arming another timer.
        raw->stopping_ = true;
        if (raw->floodTimer_) raw->floodTimer_->cancel();
        for (void*& ev : raw->events_) {
            if (ev) event_free(static_cast<event*>(ev));
            ev = nullptr;
        }
    });
    service.setFeatureState("natstun", server);
}

STANDIN_FEATURE(natstun, NatStun::install)

}  // namespace standin
