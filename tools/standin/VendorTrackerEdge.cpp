// The vendor tracker's miner tracker and TCP relay agent.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include <cstring>

#include "tools/standin/TcpConnections.h"
#include "tools/standin/VendorTracker.h"

namespace standin {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

// Put together byte by byte, so the result does not depend on the host's byte order.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Fills from the last byte backwards: 110 in two bytes becomes 00 6E. Higher bits that do not fit
// are cut off.
void putBe(std::string& s, size_t at, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) s[at + size_t(i)] = char(uint8_t(v));
}

// The miner cipher: 16 TEA cycles per 8-byte block, the rest inverted.
void teaBlocks(uint8_t* d, size_t n, const uint32_t k[4], bool forward) {
    // Each block stands alone, with no chaining between blocks.
    for (size_t at = 0; at + 8 <= n; at += 8) {
        uint32_t v0 = le32(d + at), v1 = le32(d + at + 4);
        // Decryption starts from the sum that encryption ends with, 16 times kDelta modulo 2^32,
        // or 0xE3779B90. The factor must match the number of cycles in the loop below.
        uint32_t sum = forward ? 0 : kDelta * 16u;
        for (int i = 0; i < 16; ++i) {
            if (forward) {
                sum += kDelta;
                v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
                v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
            } else {
                // The forward steps in reverse order: v1 was changed last, using the new v0, so it
                // has to be restored first.
                v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
                v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
                sum -= kDelta;
            }
        }
        putLe32(d + at, v0);
        putLe32(d + at + 4, v1);
    }
    // Inverting twice gives the byte back, so both directions share this line. Of the 68 scrambled
    // bytes in a query, 64 go through the blocks and the last 4 are inverted.
    for (size_t i = n / 8 * 8; i < n; ++i) d[i] = uint8_t(~d[i]);
}

}  // namespace

// Defined only here; the header just declares it, which is why relayConns_ is a shared_ptr<void>
// there and is cast back to RelaySet when used.
struct VendorTracker::RelayConn {
    bufferevent* bev = nullptr;
};

using RelaySet = TcpConnections<VendorTracker::RelayConn>;

// onMinerReadable() holds the same lock from unscrambling a query to scrambling its reply, so a
// key change cannot fall between the two.
void VendorTracker::setMinerKey(const uint32_t key[4]) {
    std::lock_guard<std::mutex> g(lock_);
    std::memcpy(minerKey_, key, sizeof minerKey_);
}

// Replaces the whole list for the hash. An empty list is answered like an unknown hash, with a
// reply that has no entries.
void VendorTracker::setMiners(const std::string& hash, const std::vector<Miner>& miners) {
    std::lock_guard<std::mutex> g(lock_);
    miners_[hash] = miners;
}

std::string VendorTracker::lastMinerQuery() const {
    std::lock_guard<std::mutex> g(lock_);
    return lastMinerQuery_;
}

void VendorTracker::setAgentList(const std::string& iniText) {
    std::lock_guard<std::mutex> g(lock_);
    agentList_ = iniText;
}

void VendorTracker::onMinerReadable(int fd) {
    for (;;) {
        uint8_t buf[4096];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) return;
        // Datagrams of another size are skipped without being counted or recorded.
        if (n != 72) continue;
        std::string reply;
        {
            std::lock_guard<std::mutex> g(lock_);
            // The first 4 bytes travel unscrambled and are copied back into the reply.
            teaBlocks(buf + 4, size_t(n) - 4, minerKey_, false);
            lastMinerQuery_.assign(reinterpret_cast<char*>(buf), size_t(n));
            lastMinerPort_.store(ntohs(from.sin_port));
            ++minerQueries_;
            // Checked after the query is counted and stored, so other commands still show up in
            // minerQueries() and lastMinerQuery(). It also drops a query scrambled with a
            // different key, unless these two bytes happen to match.
            if (buf[6] != 0x08 || buf[7] != 0x08) continue;
            const std::string hash(reinterpret_cast<char*>(buf + 32), 20);
            const auto& list = miners_[hash];
            // 36 bytes of head and 39 per miner. The length field leaves out the 4 clear bytes:
            // two miners make 114 bytes and a field of 110.
            reply.assign(36 + 39 * list.size(), '\0');
            std::memcpy(&reply[0], buf, 4);
            putBe(reply, 4, 32 + 39 * list.size(), 2);
            putBe(reply, 6, 0x0808, 2);
            std::memcpy(&reply[8], buf + 8, 4);
            reply[12] = char(minerStatus_.load());
            reply.replace(16, 20, hash);
            for (size_t i = 0; i < list.size(); ++i) {
                const size_t at = 36 + 39 * i;
                putBe(reply, at, list[i].position, 8);
                putBe(reply, at + 8, list[i].length, 4);
                // The tail must be 12 bytes long: replace() with a shorter one would shrink the
                // reply and shift what follows. Entry bytes 24 to 31 stay zero, and address and
                // port are copied as they are, already in network order.
                reply.replace(at + 12, 12, list[i].tail.substr(0, 12));
                std::memcpy(&reply[at + 32], &list[i].ip, 4);
                std::memcpy(&reply[at + 36], &list[i].port, 2);
                reply[at + 38] = char(list[i].natType);
            }
            teaBlocks(reinterpret_cast<uint8_t*>(&reply[4]), reply.size() - 4, minerKey_, true);
        }
        // The lock is released by now, so sending does not hold up the setters.
        const int delay = minerDelayMs_.load();
        if (delay < 0) continue;  // silent
        if (delay == 0) {
            sendto(fd, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), len);
        } else {
            // The reply and address are copied into the callback because both are locals of this
            // loop pass.
            service_.callLater(delay, [fd, reply, from]() {
                sendto(fd, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from), sizeof from);
            });
        }
    }
}

void VendorTracker::onRelayRead(const std::shared_ptr<RelayConn>& conn) {
    evbuffer* in = bufferevent_get_input(conn->bev);
    for (;;) {
        uint8_t head[2];
        // Only peeks at the length, so an incomplete message stays in the buffer whole and the
        // next read starts again at its head.
        if (evbuffer_copyout(in, head, 2) < 2) return;
        const size_t length = size_t(head[0]) << 8 | head[1];
        // The length includes its own two bytes. A length of 0 would remove nothing and keep this
        // loop running forever, so the connection is dropped and not touched again.
        if (length < 2) {
            static_cast<RelaySet*>(relayConns_.get())->drop(conn);
            return;
        }
        if (evbuffer_get_length(in) < length) return;
        std::string msg(length, '\0');
        evbuffer_remove(in, &msg[0], length);
        ++relayMessages_;
        std::string notify;
        sockaddr_in notifyTo{};
        // The relayed peer is seen from its connection's address.
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        if (getpeername(bufferevent_getfd(conn->bev), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
            peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The drop, delay and spoof settings are applied in onReadable(), so they do not affect
        // replies sent here. The port is passed as 0 because handle() takes a peer's port from the
        // login itself.
        const std::string out = handle(msg, peer.sin_addr.s_addr, 0, &notify, &notifyTo);
        if (!out.empty()) bufferevent_write(conn->bev, out.data(), out.size());
    }
}

void VendorTracker::installEdge(Service& service) {
    minerPort_ = service.addUdpSocket("miner", [this](int fd) { onMinerReadable(fd); });
    // The set is shared by the listener, the stop handler and relayConns_, so it lives as long as
    // any of them still needs it.
    auto conns = std::make_shared<RelaySet>([this](const std::shared_ptr<RelayConn>& c) { onRelayRead(c); });
    relayConns_ = conns;
    relayPort_ = service.addTcpListener("trackerrelay", [this, conns](bufferevent* bev) {
        ++relayConnections_;
        conns->add(bev);
    });
    service.onStop([conns]() { conns->closeAll(); });
    // The list is read on each request, so a later setAgentList() shows at once.
    service.addHttpHandler("/app_agent.cfg", [this](const Request&) {
        std::lock_guard<std::mutex> g(lock_);
        if (agentList_.empty()) return Reply::text("no list", 404);
        return Reply::text(agentList_);
    });
}

}  // namespace standin
