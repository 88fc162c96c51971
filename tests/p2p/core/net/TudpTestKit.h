#pragma once
// Helpers of the reliable-UDP tests: packets written and read by hand (so the wire format is
// checked against the bytes, not against the product's own reader), a raw loopback peer, and a
// collector of a fragment queue.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "p2p/core/net/FragmentPool.h"

namespace tudptest {

inline const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// u32 length big-endian, u32 seq and u32 ack little-endian, u8 type, payload.
inline std::string Wire(uint32_t seq, uint32_t ack, uint8_t type, const std::string& payload = "",
                        int lengthField = -1) {
    const uint32_t len = lengthField >= 0 ? uint32_t(lengthField) : uint32_t(13 + payload.size());
    std::string s(13, '\0');
    s[0] = char(len >> 24), s[1] = char(len >> 16), s[2] = char(len >> 8), s[3] = char(len);
    for (int i = 0; i < 4; ++i) {
        s[4 + i] = char(seq >> (8 * i));
        s[8 + i] = char(ack >> (8 * i));
    }
    s[12] = char(type);
    return s + payload;
}

struct Packet {
    uint32_t length = 0, seq = 0, ack = 0;
    uint8_t type = 0;
    std::string payload;
    size_t size = 0;  // datagram bytes
};

inline Packet Parse(const std::string& d) {
    Packet p;
    p.size = d.size();
    if (d.size() < 13) return p;
    auto b = [&](size_t i) { return uint32_t(uint8_t(d[i])); };
    p.length = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    p.seq = b(4) | b(5) << 8 | b(6) << 16 | b(7) << 24;
    p.ack = b(8) | b(9) << 8 | b(10) << 16 | b(11) << 24;
    p.type = uint8_t(d[12]);
    p.payload = d.substr(13);
    return p;
}

// A plain UDP socket on 127.0.0.1 (or another loopback address) that plays the remote peer by
// hand. It counts what it sends and receives.
class RawPeer {
public:
    explicit RawPeer(uint32_t address = kLoopback) : m_address(address) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~RawPeer() { ::close(m_fd); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    uint16_t port() const { return m_port; }
    uint32_t address() const { return m_address; }
    int fd() const { return m_fd; }
    void sendTo(uint16_t port, const std::string& d) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = kLoopback;
        a.sin_port = htons(port);
        ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        sentBytes += d.size();
    }
    // The next datagram within `ms` (empty string when none); `from` gets the sender port.
    bool recv(std::string* out, int ms = 2000, uint16_t* from = nullptr) const {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        std::vector<char> buf(70000);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (n < 0) return false;
        if (from) *from = ntohs(a.sin_port);
        out->assign(buf.data(), size_t(n));
        receivedBytes += size_t(n);
        return true;
    }
    Packet next(int ms = 2000) const {
        std::string d;
        if (!recv(&d, ms)) return Packet{};
        return Parse(d);
    }
    // True when nothing is waiting now (sends on loopback arrive before sendto returns).
    bool quiet() const {
        std::string d;
        return !recv(&d, 0);
    }
    void drain() const {
        std::string d;
        while (recv(&d, 0)) {
        }
    }

    mutable size_t sentBytes = 0;
    mutable size_t receivedBytes = 0;

private:
    uint32_t m_address;
    int m_fd = -1;
    uint16_t m_port = 0;
};

// 127.0.0.n, network order.
inline uint32_t LoopbackAddress(int n) { return htonl(0x7F000000u | uint32_t(n)); }

struct Got {
    KEY key;
    uint8_t kind = 0;
    std::string data;
};

// Takes everything out of a fragment queue.
class FragmentLog {
public:
    explicit FragmentLog(CFragmentPool* pool) : m_pool(pool), m_buffer(1 << 20) {}
    void drain() {
        for (;;) {
            Fragment f;
            f.data = m_buffer.data();
            uint32_t capacity = uint32_t(m_buffer.size());
            if (!m_pool->GetFragment(f, capacity)) {
                if (capacity > m_buffer.size()) {
                    m_buffer.resize(capacity);
                    continue;
                }
                return;
            }
            got.push_back({f.key, f.kind, std::string(reinterpret_cast<char*>(m_buffer.data()), f.length)});
        }
    }
    bool waitFor(const std::function<bool()>& done, int ms = 3000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            m_pool->Wait(10);
        }
    }
    int count(uint8_t kind) const {
        int n = 0;
        for (auto& g : got) n += g.kind == kind;
        return n;
    }
    std::string data() const {
        std::string s;
        for (auto& g : got)
            if (g.kind == FRAGMENT_DATA) s += g.data;
        return s;
    }
    std::vector<Got> got;

private:
    CFragmentPool* m_pool;
    std::vector<uint8_t> m_buffer;
};

}  // namespace tudptest
