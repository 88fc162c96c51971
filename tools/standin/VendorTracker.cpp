/*
 * Answers the vendor tracker's UDP requests and keeps the login and share tables behind them.
 * onReadable() reads each datagram and passes it to handle(), which checks the length, updates the
 * tables and builds the reply; onReadable() then sends any notification and applies the drop,
 * spoof and delay settings to the reply. The TCP relay calls handle() as well. The maps are
 * guarded by lock_, a plain mutex that handle() takes itself, so no caller may hold it.
 */
#include "tools/standin/VendorTracker.h"
#include "tools/standin/Datagrams.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace standin {
namespace {
// Big-endian. The uint8_t casts stop a byte of 0x80 or more from being sign-extended into the
// result. Both bytes must exist, so callers check the size first.
uint16_t get16(const std::string& s, size_t at) { return uint16_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1])); }
void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}

// The rest of the reply stays zero, so a case only writes the fields that differ from 0. Needs a
// length and a request of at least 8 bytes.
std::string reply(const std::string& request, uint16_t length) {
    std::string out(length, '\0');
    put16(out, 0, length);
    out.replace(2, 6, request.substr(2, 6));  // command and sequence echoed
    return out;
}
}  // namespace

// counts_ and sockets_ stay. A kept socket address has no effect until its peer logs in again,
// because a notification also needs an entry in peers_.
void VendorTracker::forgetAll() {
    std::lock_guard<std::mutex> g(lock_);
    peers_.clear();
    shares_.clear();
}

int VendorTracker::count(uint16_t command) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = counts_.find(command);
    return it == counts_.end() ? 0 : it->second;
}

std::vector<VendorTracker::Peer> VendorTracker::sources(const std::string& hash) const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Peer> out;
    auto it = shares_.find(hash);
    if (it == shares_.end()) return out;
    // The set holds only tails; the address comes from peers_, so a peer that logged in again
    // shows its newest port.
    for (const auto& tail : it->second) {
        auto p = peers_.find(tail);
        if (p != peers_.end()) out.push_back(p->second);
    }
    return out;
}

std::vector<std::string> VendorTracker::sharedHashes() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<std::string> out;
    // Unshare and logout leave an empty set under the hash, which must not count as shared.
    for (const auto& [hash, tails] : shares_)
        if (!tails.empty()) out.push_back(hash);
    return out;
}

int VendorTracker::loggedInCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return int(peers_.size());
}

std::string VendorTracker::handle(const std::string& request, uint32_t ip, uint16_t port, std::string* notify,
                                  sockaddr_in* notifyTo) {
    // The length field must equal the real size. 28 bytes cover the 8-byte head and the 20-byte
    // id, so the reads below stay in range for every command.
    if (request.size() < 28 || get16(request, 0) != request.size()) return {};
    const uint16_t command = get16(request, 2);
    const std::string id = request.substr(8, 20);
    const std::string tail = id.substr(8, 12);
    std::lock_guard<std::mutex> g(lock_);
    // Counted before the command is looked at, so unknown commands and ones too short for their
    // case count too.
    ++counts_[command];
    const bool known = peers_.count(tail) > 0;
    switch (command) {
    case 0x0301: {  // login
        // The fields read here end at byte 34. The address is the one the request was seen from,
        // but the port is the one in the request, copied as it is to keep network order.
        if (request.size() < 36) return {};
        Peer peer;
        peer.id = id;
        peer.ip = ip;
        std::memcpy(&peer.port, request.data() + 32, 2);
        peer.natType = uint8_t(request[34]);
        (void)port;
        peers_[tail] = peer;
        std::string out = reply(request, 16);
        std::memcpy(&out[8], &ip, 4);
        out[14] = 0;
        return out;
    }
    case 0x0302:  // logout
        peers_.erase(tail);
        // Without this a peer that logs out and in again would be listed for hashes it has not
        // shared since.
        for (auto& s : shares_) s.second.erase(tail);
        return {};
    case 0x0303: {
        std::string out = reply(request, 12);
        out[8] = known ? 0 : 2;
        return out;
    }
    case 0x0304:
    case 0x0305: {
        // 28 bytes of head and id plus the 20-byte hash. Only the share reply has a status, at
        // byte 28: 0 for a new share, 1 for a repeated one, 2 when the peer is not logged in, in
        // which case nothing is stored. The unshare reply ends right after the hash.
        if (request.size() < 48) return {};
        const std::string hash = request.substr(28, 20);
        std::string out = reply(request, command == 0x0304 ? 32 : 28);
        out.replace(8, 20, hash);
        if (command == 0x0305) {
            shares_[hash].erase(tail);
            return out;
        }
        if (!known) out[28] = 2;
        else out[28] = shares_[hash].insert(tail).second ? 0 : 1;
        return out;
    }
    case 0x0306: {
        if (request.size() < 48) return {};
        const std::string hash = request.substr(28, 20);
        std::string entries;
        auto it = shares_.find(hash);
        if (it != shares_.end()) {
            for (const auto& t : it->second) {
                // The asker is left out of its own list. Each entry is 12 + 4 + 2 + 1 + 1 = 20
                // bytes, so the list stops growing at 50 entries, or 1000 bytes.
                if (t == tail || entries.size() >= 20 * 50) continue;
                auto p = peers_.find(t);
                if (p == peers_.end()) continue;
                std::string e = t;
                e.append(reinterpret_cast<const char*>(&p->second.ip), 4);
                e.append(reinterpret_cast<const char*>(&p->second.port), 2);
                e.push_back(char(p->second.natType));
                e.push_back(char(versionFlag_.load()));
                entries += e;
            }
        }
        // Two entries give 32 + 40 = 72 bytes. An asker that is not logged in still gets the list,
        // but with status 1.
        std::string out = reply(request, uint16_t(32 + entries.size()));
        out.replace(8, 20, hash);
        out[28] = known ? 0 : 1;
        out.replace(32, entries.size(), entries);
        return out;
    }
    case 0x0311: {
        if (request.size() < 68) return {};
        // Two layouts name the wanted peer: at 28 with the hash at 48 (the engine's connection
        // manager), or at 48 with the hash at 28. Whichever field names a logged-in peer is it.
        size_t wantedAt = 48, hashAt = 28;
        // A tail starts 8 bytes into its id, so the id at 28 has its tail at 36.
        if (peers_.count(request.substr(36, 12))) wantedAt = 28, hashAt = 48;
        auto wanted = peers_.find(request.substr(wantedAt + 8, 12));
        auto self = peers_.find(tail);
        // Both peers must be logged in, since the notification carries the asker's stored address,
        // port and NAT type. The asker gets the same bare 8-byte reply whether or not a
        // notification results.
        if (wanted != peers_.end() && self != peers_.end() && notify && notifyTo) {
            std::string n(56, '\0');
            put16(n, 0, 56);
            put16(n, 2, 0x0312);
            n.replace(8, 20, request.substr(hashAt, 20));
            n.replace(28, 20, id);
            std::memcpy(&n[48], &self->second.ip, 4);
            std::memcpy(&n[52], &self->second.port, 2);
            n[54] = char(self->second.natType);
            // Notifies go where the wanted peer's own requests come from: its tracker socket.
            auto to = sockets_.find(wanted->first);
            // sockets_ is filled only by onReadable(), so a peer that came only through the TCP
            // relay has no entry and is not notified.
            if (to != sockets_.end()) {
                *notify = n;
                *notifyTo = to->second;
            }
        }
        return reply(request, 8);
    }
    case 0x0501: {
        std::string out = reply(request, 16);
        out[12] = 1, out[13] = 2, out[14] = 3, out[15] = 4;
        return out;
    }
    default:
        return {};
    }
}

void VendorTracker::onReadable(int fd) {
    readDatagrams(fd, [&](const std::string& request, const sockaddr_in& from) {
        std::string notify;
        sockaddr_in notifyTo{};
        // handle() locks and unlocks by itself, so the lock below is a second, separate one.
        std::string out = handle(request, from.sin_addr.s_addr, from.sin_port, &notify, &notifyTo);
        {
            // A peer's tracker socket is where its queued requests come from; a stun request may
            // also come straight from one of its connection sockets, which is not it.
            std::lock_guard<std::mutex> g(lock_);
            // Bytes 16 to 27 are the same tail that handle() cuts out of the id.
            if (request.size() >= 28 && get16(request, 2) != 0x0311) sockets_[request.substr(16, 12)] = from;
        }
        if (!notify.empty()) {
            // Counted before it leaves: a peer that has it may read the count at once.
            ++notifies_;
            if (sendto(fd, notify.data(), notify.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&notifyTo),
                       sizeof notifyTo) <= 0)
                --notifies_;
        }
        // Dropping comes after handle(), so a dropped request is still counted and still changes
        // the tables, and its notification has already left.
        if (out.empty() || drop_.load()) return;
        // Byte 7 is the last of the echoed sequence bytes. XOR with a non-zero value changes it
        // every time: 0x01 becomes 0x5B.
        if (spoof_.load()) out[7] = char(out[7] ^ 0x5A);
        const int delay = delayMs_.load();
        if (delay <= 0)
            sendDatagram(fd, out, from);
        else
            service_.callLater(delay, [fd, out, from]() { sendDatagram(fd, out, from); });
    });
}

void VendorTracker::install(Service& service) {
    auto tracker = std::make_shared<VendorTracker>(service);
    // The handler captures a plain pointer, so the tracker must outlive the socket; the shared
    // pointer handed over at the end is what keeps it alive after this function.
    VendorTracker* raw = tracker.get();
    tracker->port_ = service.addUdpSocket("tracker", [raw](int fd) { raw->onReadable(fd); });
    tracker->installEdge(service);
    service.setFeatureState("tracker", tracker);
}

}  // namespace standin

STANDIN_FEATURE(tracker, standin::VendorTracker::install)
