/*
 * Builds the tracker's request messages, tells what an incoming datagram is and cuts a get-peers
 * reply into entries. Each builder takes a zeroed buffer from head, which fills in length, command
 * and sender id, and adds its own fields behind them. Nothing here keeps state, so the functions
 * can run on several threads at once.
 */
#include "p2p/core/peers/TrackerWire.h"

#include <cstring>

#include "p2p/core/peers/PeerLinks.h"

const char kVendorTrackerUrl[] = "http://tracker.tamm/announce";

uint16_t TrkGet16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t TrkGet32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void TrkPut16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
void TrkPut32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A 32-bit length below 65536 starts with two zero bytes, so it cannot pass the 16-bit test: 36
// bytes starting 00 24 are Tracker, 36 bytes starting 00 00 00 24 are ReliableUdp. The minimum of
// 8 lets callers read command and sequence of a Tracker result.
TrkDatagram ClassifyTrackerDatagram(const uint8_t* data, uint32_t length) {
    if (length >= kTrkHeadBytes && TrkGet16(data) == length) return TrkDatagram::Tracker;
    if (length >= 4 && TrkGet32(data) == length) return TrkDatagram::ReliableUdp;
    return TrkDatagram::Other;
}

namespace {
std::vector<uint8_t> head(uint32_t length, uint16_t command, const uint8_t peerId[20]) {
    std::vector<uint8_t> m(length, 0);
    TrkPut16(m.data(), uint16_t(length));
    TrkPut16(m.data() + 2, command);
    std::memcpy(m.data() + 8, peerId, 20);
    return m;
}
}  // namespace

std::vector<uint8_t> BuildTrkLogin(const uint8_t peerId[20], uint32_t localIp, uint16_t localPort, uint8_t natType) {
    auto m = head(kTrkLoginBytes, kTrkLogin, peerId);
    // The address is already in network order and is copied as it lies; the port is a number that
    // TrkPut16 turns big-endian.
    std::memcpy(m.data() + 28, &localIp, 4);
    TrkPut16(m.data() + 32, localPort);
    m[34] = natType;
    return m;
}

std::vector<uint8_t> BuildTrkIdOnly(uint16_t command, const uint8_t peerId[20]) {
    return head(kTrkIdOnlyBytes, command, peerId);
}

std::vector<uint8_t> BuildTrkHashMsg(uint16_t command, const uint8_t peerId[20], const HASH& hash) {
    auto m = head(kTrkHashBytes, command, peerId);
    std::memcpy(m.data() + 28, hash.data, 20);
    return m;
}

std::vector<uint8_t> BuildTrkStunRequest(const uint8_t peerId[20], const HASH& hash, const uint8_t wanted[20]) {
    auto m = head(kTrkStunRequestBytes, kTrkStunRequest, peerId);
    std::memcpy(m.data() + 28, hash.data, 20);
    std::memcpy(m.data() + 48, wanted, 20);
    return m;
}

std::vector<uint8_t> BuildTrkFlagsRequest(const uint8_t peerId[20], uint32_t publicIp) {
    auto m = head(kTrkFlagsRequestBytes, kTrkHandshakeFlags, peerId);
    std::memcpy(m.data() + 28, &publicIp, 4);
    return m;
}

std::vector<TrkPeerEntry> ReadTrkPeerEntries(const uint8_t* reply, uint32_t length) {
    std::vector<TrkPeerEntry> out;
    if (length < kTrkPeersReplyBytes) return out;
    // A cut-off entry at the end is skipped: 72 bytes give entries at 32 and 52, 71 bytes only the
    // first.
    for (uint32_t at = kTrkPeersReplyBytes; at + kTrkPeerEntryBytes <= length; at += kTrkPeerEntryBytes) {
        TrkPeerEntry e;
        std::memcpy(e.tail, reply + at, 12);
        std::memcpy(&e.ip, reply + at + 12, 4);
        std::memcpy(&e.port, reply + at + 16, 2);
        e.natType = reply[at + 18];
        e.versionFlag = reply[at + 19];
        out.push_back(e);
    }
    return out;
}
