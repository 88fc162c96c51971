// Shared parts of the live-peer handler tests: the pool's binding table, a CDN side that records
// its calls, a channel table whose mode a test sets, pieces with their digests, and builders of
// the live messages.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "p2p/core/base/SHA1.h"
#include "p2p/core/live/ChannelMgr.h"
#include "p2p/core/peers/Dispatch.h"
#include "p2p/core/peers/LivePeer.h"
#include "p2p/core/peers/LivePeerHandler.h"

namespace livetest {

using Bytes = std::vector<uint8_t>;

class FakePool : public ILivePeerPool {
public:
    bool IsKeyExist(const KEY& key) override {
        std::lock_guard<std::mutex> g(m);
        return bound.count(key) != 0;
    }
    // For an unbound KEY `out` keeps its old value, so callers must check the result first.
    bool GetHashByKey(const KEY& key, HASH& out) override {
        std::lock_guard<std::mutex> g(m);
        auto it = bound.find(key);
        if (it == bound.end()) return false;
        out = it->second;
        return true;
    }
    bool InsertKeyHash(const KEY& key, const HASH& hash) override {
        std::lock_guard<std::mutex> g(m);
        // emplace keeps an existing binding: a second insert for the same KEY returns false and
        // the first hash stays.
        return bound.emplace(key, hash).second;
    }
    void DelKeyHash(const KEY& key) override {
        std::lock_guard<std::mutex> g(m);
        bound.erase(key);
    }
    // Neither limit is ever reported as reached, so a refusal seen in a test has another cause.
    bool IsUpLimit(const HASH&) override { return false; }
    bool IsDownLimit(const HASH&) override { return false; }
    bool IsFirstState255() override { return false; }
    void AddDownBytes(int32_t n) override { down += n; }
    void AddUpBytes(int32_t n) override { up += n; }

    std::mutex m;
    std::map<KEY, HASH> bound;
    std::atomic<int64_t> down{0}, up{0};
};

class FakeCdn : public ILiveCdnSide {
public:
    CLock* GetLock() override { return &lock; }
    // Records the call and fetches nothing, so no piece reaches a channel through this side. The
    // hash is not kept.
    void HttpDownNextPiece(const HASH&, int count, bool probe) override {
        std::lock_guard<std::mutex> g(m);
        calls.push_back({count, probe});
    }
    struct Call {
        int count;
        bool probe;
        bool operator==(const Call& o) const { return count == o.count && probe == o.probe; }
    };
    CLock lock;
    std::mutex m;
    std::vector<Call> calls;
};

// The real channel table; a test may fix the download mode.
class ModeChannels : public CChannelMgr {
public:
    // A mode of 0 or more overrides the table. A negative one, as at the start, leaves the answer
    // to the real channel.
    int32_t GetMode(const HASH& hash) override { return mode >= 0 ? mode.load() : CChannelMgr::GetMode(hash); }
    std::atomic<int> mode{-1};
};

inline Bytes piece(int32_t index) {
    Bytes p(kLivePieceSize);
    // The content depends on the index, so a piece stored in the wrong place shows: 1001 * 31 =
    // 31031 makes piece 1001 begin with 55 (modulo 256), and piece 1002 begins with 86. Contents
    // repeat every 256 indexes.
    for (int i = 0; i < kLivePieceSize; ++i) p[size_t(i)] = uint8_t(index * 31 + i * 7);
    return p;
}
// `data` may be null when n is 0, which gives the digest of no bytes.
inline Bytes sha1(const uint8_t* data, size_t n) {
    Bytes d(20);
    CSHA1::HashBuffer(data, n, d.data());
    return d;
}

inline Bytes run(uint8_t id, uint32_t first, uint32_t count) {
    Bytes b(kLiveRequestBytes);
    BuildLiveRun(b.data(), id, first, count);
    return b;
}
// A piece message for `count` pieces from `first`, its digest over the data.
inline Bytes pieceMsg(uint32_t first, uint32_t count) {
    Bytes data;
    for (uint32_t i = 0; i < count; ++i) {
        Bytes p = piece(int32_t(first + i));
        data.insert(data.end(), p.begin(), p.end());
    }
    Bytes m(kLivePieceHead);
    // The length leaves out its own 4 bytes: with count 0 the message is the 33-byte head alone
    // and the field says 29.
    WriteBe32(m.data(), uint32_t(kLivePieceHead - 4 + data.size()));
    m[4] = kLiveMsgPiece;
    WriteBe32(m.data() + 5, first);
    WriteBe32(m.data() + 9, count);
    // One digest covers all pieces joined together, so only for a single piece does it equal that
    // piece's own digest.
    Bytes d = sha1(data.data(), data.size());
    std::memcpy(m.data() + 13, d.data(), 20);
    m.insert(m.end(), data.begin(), data.end());
    return m;
}
inline Bytes heartbeat(const uint8_t* map, int32_t start, int32_t max, int32_t startup) {
    Bytes b(kLiveHeartBeatSize);
    BuildLiveHeartBeat(b.data(), map, start, max, startup);
    return b;
}
// `id20` must point to at least 20 characters, as no length goes with it.
inline Bytes handshake(const HASH& hash, const char* id20) {
    Bytes b(kLiveHandshakeBytes);
    BuildLiveHandshake(b.data(), hash, reinterpret_cast<const uint8_t*>(id20));
    return b;
}
inline uint32_t be32(const Bytes& b, size_t at) { return ReadBe32(b.data() + at); }
// The first piece of a byte is its highest bit: index 1001 sets 0x40 in byte 125, as 1001 % 8 is
// 1. Indexes beyond the slots wrap round to the front. The index must not be negative, and bits
// already set stay set.
inline void setBit(uint8_t* map, int32_t index) { map[(index % kChannelSlots) / 8] |= uint8_t(0x80 >> (index % 8)); }

constexpr int32_t kStartup = 123456;
constexpr int32_t kStart = 1000;
constexpr int32_t kMax = 4199;

// A channel in state 1 with the window [1000, 4199] of start-up time 123456; its read position
// comes back.
inline int32_t openChannel(CChannelMgrInterface& channels, const HASH& hash) {
    channels.CreateChannel(hash, "http://live.example/a.flv", "tag");
    channels.SetChannelState(hash, 1);
    channels.UpdateBitField(hash, 0, kStartup, kStart, kMax, true, true);
    AutoPtr<CChannel> channel;
    if (!channels.FindChannel(hash, channel)) return -1;
    // This position can lie above kStart, so tests count their pieces from the returned value. The
    // -1 above means the channel was not found.
    return channel->GetLastReadIndex();
}
inline bool writePiece(CChannelMgrInterface& channels, const HASH& hash, int32_t index) {
    // Data and digest always match here, so a false result has a cause other than a bad digest.
    Bytes p = piece(index);
    Bytes d = sha1(p.data(), p.size());
    return channels.WritePiece(hash, index, d.data(), p.data());
}
inline bool holds(CChannelMgrInterface& channels, const HASH& hash, int32_t index, Bytes* out = nullptr) {
    uint8_t d[20];
    Bytes p(kLivePieceSize);
    bool held = channels.ReadPieceForUpload(hash, index, d, p.data());
    // `out` is overwritten even when the piece is not held, so its content counts only if the
    // result is true.
    if (out) *out = p;
    return held;
}

}  // namespace livetest
