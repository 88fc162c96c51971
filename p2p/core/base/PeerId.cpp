#include "p2p/core/base/PeerId.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "p2p/core/base/tamm_common.h"
#include "p2p/core/base/tamm_string.h"

namespace {
std::mutex g_ownIdMutex;
uint8_t g_ownId[kPeerIdBytes] = {};

uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

// Four MD5 steps on A only, one of each round, all with X as the message word.
uint16_t checkOf(uint32_t x) {
    uint32_t a = 0x67452301u;
    const uint32_t b = 0xEFCDAB89u, c = 0x98BADCFEu, d = 0x10325476u;
    a = b + rotl(a + ((b & c) | (~b & d)) + x + 0xD76AA478u, 7);
    a = b + rotl(a + ((b & d) | (c & ~d)) + x + 0xF61E2562u, 5);
    a = b + rotl(a + (b ^ c ^ d) + x + 0xFFFA3942u, 4);
    a = b + rotl(a + (c ^ (b | ~d)) + x + 0xF4292244u, 6);
    return uint16_t((a ^ (a >> 16)) & 0xFFFF);
}
}  // namespace

void MakePeerIdFrom(uint64_t clockUs, int version, uint8_t out[kPeerIdBytes]) {
    char text[32];
    snprintf(text, sizeof(text), "TAMM%04d%012llX", version % 10000,
             static_cast<unsigned long long>(clockUs & 0xFFFFFFFFFFFFull));
    const uint32_t x = uint32_t(clockUs & 0xFFFFFFFFu);
    const uint16_t h = checkOf(x);
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < 4; ++i) text[8 + i] = kHex[(h >> (12 - 4 * i)) & 0xF];
    std::memcpy(out, text, kPeerIdBytes);
}

void makePeerID() {
    timeval now{};
    gettimeofday(&now, nullptr);
    const uint64_t us = uint64_t(now.tv_sec) * 1000000u + uint64_t(now.tv_usec);
    uint8_t id[kPeerIdBytes];
    MakePeerIdFrom(us, ProtocolVersion, id);
    SetOwnPeerId(id);
}

void GetOwnPeerId(uint8_t out[kPeerIdBytes]) {
    std::lock_guard<std::mutex> guard(g_ownIdMutex);
    std::memcpy(out, g_ownId, kPeerIdBytes);
}

void SetOwnPeerId(const uint8_t id[kPeerIdBytes]) {
    std::lock_guard<std::mutex> guard(g_ownIdMutex);
    std::memcpy(g_ownId, id, kPeerIdBytes);
}

void ClearOwnPeerId() {
    std::lock_guard<std::mutex> guard(g_ownIdMutex);
    std::memset(g_ownId, 0, kPeerIdBytes);
}

int PeerIdVersion(const uint8_t id[kPeerIdBytes]) {
    int value = 0;
    for (int i = 4; i < 8; ++i) {
        if (id[i] < '0' || id[i] > '9') return 0;
        value = value * 10 + (id[i] - '0');
    }
    return value;
}

bool PeerIdTailEquals(const uint8_t id[kPeerIdBytes], const uint8_t tail[kPeerIdTailBytes]) {
    return std::memcmp(id + 8, tail, kPeerIdTailBytes) == 0;
}

void TrackerPeerId(const uint8_t tail[kPeerIdTailBytes], uint8_t versionFlag, uint8_t out[kPeerIdBytes]) {
    std::memcpy(out, "TAMM0000", 8);
    const char* digits = versionFlag == 1 ? "0054" : versionFlag == 2 ? "0057" : versionFlag == 3 ? "0058" : nullptr;
    if (digits) std::memcpy(out + 4, digits, 4);
    std::memcpy(out + 8, tail, kPeerIdTailBytes);
}

void BtTrackerPeerId(const uint8_t entry[6], uint8_t out[kPeerIdBytes]) {
    static const char kHex[] = "0123456789ABCDEF";
    std::memcpy(out, "-BT0000-", 8);
    for (int i = 0; i < 6; ++i) {
        out[8 + 2 * i] = uint8_t(kHex[entry[i] >> 4]);
        out[9 + 2 * i] = uint8_t(kHex[entry[i] & 15]);
    }
}

int TrackerFlagProtocol(uint8_t versionFlag) {
    switch (versionFlag) {
    case 0: case 1: return 3;
    case 2: return 1;
    case 3: return 2;
    case 4: return 10;
    default: return -1;
    }
}

int StunPeerClass(int peerVersion, int ownVersion) {
    if (peerVersion >= 45 && peerVersion <= 56) return 1;
    if (peerVersion == 57) return 2;
    if (IsEncryptVersion(peerVersion) && IsEncryptVersion(ownVersion)) return 4;
    return 3;
}

int StunClassProtocol(int peerClass) {
    switch (peerClass) {
    case 1: return 3;
    case 2: return 1;
    case 3: return 2;
    default: return 10;
    }
}

void ClassifyPeerId(const uint8_t id[20], int& vendorPeer, uint8_t& zeroVersion, int& version) {
    version = int(ParseDecimalRange(reinterpret_cast<const char*>(id), 4, 7));
    if (vendorPeer == 1 || std::memcmp(id, "TAMM", 4) == 0) {
        vendorPeer = 1;
        zeroVersion = std::memcmp(id + 4, "000", 3) == 0 ? 1 : 0;
    } else {
        vendorPeer = 2;
    }
}
