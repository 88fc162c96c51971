#pragma once
// The live framing as an attacker speaks it to a playing engine: the engine's own framer and
// reader, the channel's handshake, reading until a message arrives, the run of pieces a heartbeat
// shows, and a newcomer's check that the victim's peer side still answers.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/hostile/HostileWorld.h"
#include "p2p/core/live/Channel.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/LivePeer.h"
#include "p2p/core/peers/LivePeerHandler.h"
#include "p2p/core/peers/ScrambledFrame.h"
#include "p2p/core/peers/TliveDispatch.h"

namespace hostile {

using Bytes = std::vector<uint8_t>;

inline Bytes liveFrame(const Bytes& message) {
    const uint32_t n = uint32_t(message.size());
    return BuildRandomScrambledFrame(message.data(), n, CTliveDispatch::MessageCrc(message.data(), n),
                                     ScrambleScheme100());
}

inline std::string asText(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Live messages out of the bytes a connection delivers, in order.
class LiveReader {
public:
    LiveReader() : dispatch_(&pool_) {}
    void feed(const uint8_t* bytes, size_t n) {
        record_.Append(bytes, uint32_t(n));
        dispatch_.OnRecv(key_, record_);
    }
    bool next(Bytes& out) {
        DataMsg m;
        int32_t length = 0;
        if (!pool_.PopMsg(&m, &length)) return false;
        out.assign(m.data, m.data + m.length);
        delete[] m.data;
        return true;
    }

private:
    CDataPool pool_;
    CTliveDispatch dispatch_;
    ConnRecord record_;
    KEY key_{0x0100007F, 1, 1};
};

inline HASH liveChannelHash() {
    const std::string url = coreswarm::SwarmWorld::kStreamUrl;
    HASH hash;
    CSHA1::HashBuffer(reinterpret_cast<const uint8_t*>(url.data()), url.size(), hash.data);
    return hash;
}

inline Bytes liveHandshakeOf(const char* id20) {
    Bytes b(kLiveHandshakeBytes);
    BuildLiveHandshake(b.data(), liveChannelHash(), reinterpret_cast<const uint8_t*>(id20));
    return b;
}

inline Bytes liveRequest(uint32_t first, uint32_t count) {
    Bytes request(kLiveRequestBytes);
    BuildLiveRun(request.data(), kLiveMsgRequest, first, count);
    return request;
}

// Reads a connection's messages until one with `id` arrives (false after `ms`, or when the
// connection ends).
inline bool readUntil(int fd, LiveReader& reader, uint8_t id, int ms, Bytes& out) {
    const int64_t deadline = coreswarm::steadyMs() + ms;
    for (;;) {
        while (reader.next(out))
            if (out.size() > 4 && out[4] == id) return true;
        const int64_t left = deadline - coreswarm::steadyMs();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::min<int64_t>(left, 100))) <= 0) continue;
        uint8_t chunk[16384];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n > 0) reader.feed(chunk, size_t(n));
    }
}

// The longest run of pieces the heartbeat's sender holds (at most `most`, the newest of it):
// first index and count.
inline std::pair<uint32_t, uint32_t> heldRun(const Bytes& beat, uint32_t most) {
    const uint32_t start = ReadBe32(beat.data() + 5), max = ReadBe32(beat.data() + 9);
    const uint8_t* map = beat.data() + 21;
    auto held = [&](uint32_t i) { return (map[(i % 3200) / 8] & (0x80 >> (i % 8))) != 0; };
    uint32_t bestFirst = start, best = 0, runFirst = start, run = 0;
    for (uint32_t i = start; i <= max && i < start + 3200; ++i) {
        if (!held(i)) {
            run = 0;
            continue;
        }
        if (run == 0) runFirst = i;
        if (++run > best) {
            best = run;
            bestFirst = runFirst;
        }
    }
    if (best > most) {
        bestFirst += best - most;
        best = most;
    }
    return {bestFirst, best};
}

// A new live peer connects to the victim's TCP listener and greets its channel: the
// milliseconds until the victim's handshake came back, or -1 when none came within `ms`.
inline int64_t newcomerAnsweredMs(uint16_t victimTcpPort, int ms, const char* id20 = "TAMM0057NEWC00000777") {
    const int64_t asked = coreswarm::steadyMs();
    int fd = tcpConnect(victimTcpPort, ms);
    if (fd < 0) return -1;
    const Bytes hs = liveFrame(liveHandshakeOf(id20));
    LiveReader reader;
    Bytes answer;
    const bool answered =
        sendAll(fd, asText(hs)) && readUntil(fd, reader, kLiveMsgHandShake, int(ms - (coreswarm::steadyMs() - asked)), answer);
    ::close(fd);
    return answered ? coreswarm::steadyMs() - asked : -1;
}

// The bound every burst case holds the victim to: a new peer's handshake answered within a
// second of the burst's end (scaled for a sanitized victim).
inline constexpr int kNewcomerDeadlineMs = 1000 * kTimeScale;

}  // namespace hostile
