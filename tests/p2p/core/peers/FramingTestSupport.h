/*
 * Builds wire bytes and runs them through a real dispatcher, so that framing tests need no
 * network. The builders make messages, handshakes and scrambled frames; a Feeder appends such
 * bytes to its connection record, calls OnRecv and later drains the queue into comparable Msg
 * values. Bytes that the dispatcher does not consume stay in the record for the next feed, so a
 * connection under test must keep to one Feeder.
 */
#pragma once
// Feeding bytes to one framing without sockets: a record, a dispatcher over its own message
// queue, and the messages it queued.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "p2p/core/net/DataPool.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/ScrambledFrame.h"

namespace framing {

using Bytes = std::vector<uint8_t>;

// Equality covers bytes and family only; a test that cares about the transport has to compare it
// itself.
struct Msg {
    std::string bytes;
    uint8_t family = 0;
    uint8_t transport = 0;
    bool operator==(const Msg& o) const { return bytes == o.bytes && family == o.family; }
};

inline Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline void append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }
inline std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A framed message: u32 length of what follows, the id, the payload.
inline Bytes message(uint8_t id, const Bytes& payload) {
    // The length counts the id but not itself: a 40-byte payload gives the length 41 and 45 bytes
    // in all.
    Bytes m = be32(uint32_t(payload.size() + 1));
    m.push_back(id);
    append(m, payload);
    return m;
}
inline Bytes filled(size_t n, uint8_t seed) {
    Bytes b(n);
    // As 7 is odd, the pattern repeats only after 256 bytes, so a lost or shifted byte shows up in
    // a comparison.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
    return b;
}
// The 68-byte peer-wire handshake with the given protocol text.
inline Bytes peerHandshake(const char* text) {
    Bytes h(68, 0);
    // The length byte stays 19 even for a shorter text such as "TAMM protocol", whose remaining
    // places are zeros.
    h[0] = 19;
    std::memcpy(h.data() + 1, text, std::strlen(text));
    for (int i = 28; i < 68; ++i) h[size_t(i)] = uint8_t(i);
    return h;
}
// The 72-byte live handshake; `byte64` 0x80 asks for CRC checks.
inline Bytes liveHandshake(uint8_t byte64) {
    Bytes h = be32(68);
    h.push_back(201);
    const char* text = "TLIVE protocol";
    h.insert(h.end(), text, text + 14);
    h.resize(72, 0);
    for (int i = 24; i < 64; ++i) h[size_t(i)] = uint8_t(3 * i);
    h[64] = byte64;
    return h;
}
inline Bytes frame(const Bytes& msg, uint32_t k1, uint32_t k2, uint8_t pad, const ScrambleScheme& scheme) {
    Bytes padBytes = filled(pad, 0x5A);
    return BuildScrambledFrame(msg.data(), uint32_t(msg.size()), k1, k2, pad, padBytes.data(), scheme);
}

class Feeder {
public:
    using Factory = std::function<std::unique_ptr<CDispatch>(CDataPool*)>;
    explicit Feeder(const Factory& make, int32_t transport = TRANSPORT_TCP) : m_dispatch(make(&m_pool)) {
        m_record.transport = transport;
        m_record.protocol = 1;
    }
    ConnRecord& record() { return m_record; }
    CDispatch& dispatch() { return *m_dispatch; }
    int feed(const uint8_t* bytes, size_t n) {
        m_record.Append(bytes, uint32_t(n));
        return m_dispatch->OnRecv(key, m_record);
    }
    int feed(const Bytes& b) { return feed(b.data(), b.size()); }
    // Feeds `bytes` in chunks of `chunk` and gives everything queued.
    std::vector<Msg> split(const Bytes& bytes, size_t chunk) {
        // Stops once the connection has failed. `chunk` must be at least 1, or `at` would not
        // advance.
        for (size_t at = 0; at < bytes.size() && !m_record.failed; at += chunk)
            feed(bytes.data() + at, std::min(chunk, bytes.size() - at));
        return take();
    }
    std::vector<Msg> take() {
        std::vector<Msg> out;
        DataMsg m;
        int32_t len = 0;
        while (m_pool.PopMsg(&m, &len)) {
            out.push_back({std::string(reinterpret_cast<char*>(m.data), size_t(m.length)), m.family, m.transport});
            // A popped message's buffer belongs to the caller, so it is freed once its bytes are
            // copied.
            delete[] m.data;
        }
        return out;
    }

    KEY key{0x0100007F, 0x3412, 77};

private:
    // Declared before m_dispatch, which is built with its address and so must be constructed after
    // it and destroyed before it.
    CDataPool m_pool;
    ConnRecord m_record;
    std::unique_ptr<CDispatch> m_dispatch;
};

inline Msg peerMsg(const Bytes& b) { return {str(b), DATAMSG_PEER_WIRE, 0}; }
inline Msg liveMsg(const Bytes& b) { return {str(b), DATAMSG_LIVE, 0}; }
inline Msg closedEvent(uint8_t family, uint8_t flag) {
    return {str({0, 0, 0, 2, CONN_EVENT_CLOSED, flag}), family, 0};
}

}  // namespace framing
