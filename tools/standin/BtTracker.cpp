/*
 * Answers BitTorrent announces over UDP and HTTP; both ways end in announce(), which records the
 * caller in the hash's swarm and returns the other peers packed in six bytes each. UDP takes two
 * steps: a connect stores a random id for the sender's address and port, and the announce must
 * bring that id back before it expires. HTTP goes straight to the announce. Each installer makes
 * its own tracker, so swarms, counters and faults are separate. Addresses and ports are kept in
 * network order, so packing them is a plain copy.
 */
#include "tools/standin/BtTracker.h"
#include "tools/standin/Datagrams.h"

#include <arpa/inet.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

// The last byte is cast because 0x80 does not fit a signed char and braces reject the narrowing.
// There is no terminator, so the length 8 must be given wherever this becomes a string.
const char kProtocolId[8] = {0x00, 0x00, 0x04, 0x17, 0x27, 0x10, 0x19, char(0x80)};
// At six bytes a peer this is 1200 bytes, or 1220 with the 20 bytes in front of the list in a UDP
// answer.
constexpr size_t kMaxPeersAnswered = 200;

// The caller must make sure that four bytes exist from `at`. Without the uint8_t casts a byte of
// 0x80 or more would sign-extend where char is signed and overwrite the higher bits.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}
// Most significant byte first: 1800 is appended as 00 00 07 08.
void put32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += char(uint8_t(v >> shift));
}
// The steady clock keeps changes of the system time from shortening or stretching a connection
// id's life.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
uint64_t secureRandom64() {
    uint64_t v = 0;
    // An interrupted call returns -1 and is simply repeated.
    while (getrandom(&v, sizeof v, 0) != ssize_t(sizeof v)) {
    }
    return v;
}
std::string errorReply(const std::string& transaction, const std::string& message) {
    std::string out;
    put32(out, 3);
    out += transaction;
    out += message;
    return out;
}

}  // namespace

void BtTracker::addPeer(const std::string& hash, uint32_t ip, uint16_t port) {
    std::lock_guard<std::mutex> g(lock_);
    auto& swarm = swarms_[hash];
    for (const Peer& p : swarm)
        if (p.ip == ip && p.port == port) return;
    swarm.push_back({ip, port});
}

std::vector<BtTracker::Peer> BtTracker::peers(const std::string& hash) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = swarms_.find(hash);
    return it == swarms_.end() ? std::vector<Peer>() : it->second;
}

std::string BtTracker::announce(const std::string& hash, uint32_t ip, uint16_t port) {
    ++announces_;
    std::string list;
    std::lock_guard<std::mutex> g(lock_);
    auto& swarm = swarms_[hash];
    bool known = false;
    for (const Peer& p : swarm) {
        if (p.ip == ip && p.port == port) {
            known = true;
            continue;
        }
        // Skips instead of leaving the loop: the rest of the swarm must still be searched for the
        // caller, or a known peer beyond the limit would be added twice.
        if (list.size() / 6 >= kMaxPeersAnswered) continue;
        list.append(reinterpret_cast<const char*>(&p.ip), 4);
        list.append(reinterpret_cast<const char*>(&p.port), 2);
    }
    if (!known) swarm.push_back({ip, port});
    // The length becomes 6n + 1. The UDP peer count, a division by 6, still says n, while the HTTP
    // length prefix includes the extra byte.
    if (fault_.load() == Fault::OddList) list += 'x';
    return list;
}

std::string BtTracker::handleUdp(const std::string& request, uint32_t ip, uint16_t port) {
    // The common header is 16 bytes: id at 0, action at 8, transaction at 12. A shorter datagram
    // has no whole transaction to echo.
    if (request.size() < 16) return std::string();
    const Fault fault = fault_.load();
    std::string transaction = request.substr(12, 4);
    std::string answerTransaction = transaction;
    if (fault == Fault::WrongTransaction) answerTransaction[0] = char(answerTransaction[0] ^ 0x5a);
    // The address takes bits 16 to 47 and the port the low 16, so two senders cannot share a key.
    // Widening before the shift keeps the address's upper bits.
    const uint64_t peerKey = uint64_t(ip) << 16 | port;
    const uint32_t action = be32(request, 8);
    if (action == 0) {
        if (request.compare(0, 8, std::string(kProtocolId, 8)) != 0) return std::string();
        ++connects_;
        const uint64_t id = secureRandom64();
        {
            std::lock_guard<std::mutex> g(lock_);
            // A second connect from the same address and port replaces the id, and the earlier one
            // is refused from then on.
            connections_[peerKey] = {id, nowMs() + 120000};
        }
        std::string out;
        put32(out, 0);
        out += answerTransaction;
        // Sent in host byte order and read back the same way below; the client just echoes it, so
        // the order does not matter.
        out.append(reinterpret_cast<const char*>(&id), 8);
        return out;
    }
    // 98 bytes reach to the end of the port field at 96, so the fixed offsets read below stay
    // inside the request.
    if (action != 1 || request.size() < 98) return errorReply(answerTransaction, "bad request");
    uint64_t id;
    std::memcpy(&id, request.data(), 8);
    bool good;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = connections_.find(peerKey);
        good = it != connections_.end() && it->second.id == id && it->second.expiresMs > nowMs();
    }
    if (!good) {
        ++badConnectionIds_;
        return errorReply(answerTransaction, "Connection ID mismatch");
    }
    if (fault == Fault::ErrorReply) return errorReply(answerTransaction, "tracker closed");
    uint16_t announcedPort;
    std::memcpy(&announcedPort, request.data() + 96, 2);
    // An announced port of 0 falls back to the datagram's source port; both are in network order.
    const std::string list = announce(request.substr(16, 20), ip, announcedPort ? announcedPort : port);
    std::string out;
    put32(out, 1);
    out += answerTransaction;
    put32(out, 1800);  // interval
    put32(out, 0);     // leechers
    // Counts the peers in this answer, not the whole swarm.
    put32(out, uint32_t(list.size() / 6));
    out += list;
    return out;
}

Reply BtTracker::handleHttp(const Request& request) {
    const Fault fault = fault_.load();
    if (fault == Fault::Refused) return Reply::text("no", 403);
    auto hash = request.query.find("info_hash");
    auto portText = request.query.find("port");
    if (hash == request.query.end() || hash->second.size() != 20 || portText == request.query.end())
        return Reply::bytes("d14:failure reason11:bad requeste", "text/plain");
    if (fault == Fault::ErrorReply) return Reply::bytes("d14:failure reason14:tracker closede", "text/plain");
    const std::string peer = request.peer.substr(0, request.peer.find(':'));
    const uint32_t ip = inet_addr(peer.c_str());
    const long number = std::strtol(portText->second.c_str(), nullptr, 10);
    if (number <= 0 || number > 65535) return Reply::bytes("d14:failure reason8:bad porte", "text/plain");
    // The range check above makes the cast lossless, and htons gives the order announce() stores.
    const uint16_t port = htons(uint16_t(number));
    const std::string list = announce(hash->second, ip, port);
    std::string body = "d8:intervali1800e5:peers";
    // A bencoded string is its byte count, a colon and the raw bytes, so two peers start with
    // "12:".
    body += fault == Fault::Garbled ? std::string("1x") : std::to_string(list.size());
    body += ':';
    body += list;
    body += 'e';
    return Reply::bytes(body, "text/plain");
}

void BtTracker::onReadable(int fd) {
    readDatagrams(fd, [&](const std::string& request, const sockaddr_in& from) {
        sendDatagram(fd, handleUdp(request, from.sin_addr.s_addr, from.sin_port), from);
    });
}

void BtTracker::installUdp(Service& service) {
    auto tracker = std::make_shared<BtTracker>();
    BtTracker* raw = tracker.get();
    tracker->port_ = service.addUdpSocket("btudp", [raw](int fd) { raw->onReadable(fd); });
    service.setFeatureState("btudp", tracker);
}

void BtTracker::installHttp(Service& service) {
    auto tracker = std::make_shared<BtTracker>();
    BtTracker* raw = tracker.get();
    tracker->port_ = service.httpPort();
    service.addHttpHandler("/announce", [raw](const Request& r) { return raw->handleHttp(r); });
    service.setFeatureState("bthttp", tracker);
}

}  // namespace standin

STANDIN_FEATURE(btudp, standin::BtTracker::installUdp)
STANDIN_FEATURE(bthttp, standin::BtTracker::installHttp)
